// The tree view as a contact list uses it (groups with children, bold labels, state images, item
// data, sorting, expanding, hit testing and the notifications of taps), the topmost band of
// top-level windows, owner-drawn menu items and property sheets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/Resources.h"
#include "platform/ui/framework/Framework.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using platform::Testing::TestWindow;

namespace {

// Joins the labels of the parent's direct children in sibling order, with a comma after each one,
// so three children give "carol,Bob,alice," and a childless parent gives an empty string. Deeper
// levels are not visited. Expected strings in the tests need the trailing comma.
std::string Labels(CTreeCtrl& tree, HTREEITEM parent) {
  std::string out;
  for (HTREEITEM i = tree.GetChildItem(parent); i != nullptr; i = tree.GetNextSiblingItem(i))
    out += tree.GetItemText(i) + ",";
  return out;
}

}  // namespace

// A label wider than the tree scrolls into view sideways: the tree shows a horizontal scroll bar
// unless its style says TVS_NOHSCROLL, and scrolling to the bar's end brings the label's end
// inside the tree. Labels that fit need no bar.
TEST(TreeView, RowsWiderThanTheTreeScrollSideways) {
  TestWindow parent(WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200});
  const struct {
    const char* what;
    const char* label;
    DWORD style;
    bool bar;
  } cases[] = {
      {"long label", "Catherine-Alexandra Montgomery-Whitfield", 0, true},
      {"short label", "carol", 0, false},
      {"long label, no sideways scrolling", "Catherine-Alexandra Montgomery-Whitfield", TVS_NOHSCROLL, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The tree is 120 pixels wide inside a parent of 300, so it is the tree's own width that the
    // long label overruns, not the parent's.
    HWND tree = CreateWindowEx(0, WC_TREEVIEW, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT | c.style,
                               0, 0, 120, 150, parent.hwnd, reinterpret_cast<HMENU>(1000), nullptr, nullptr);
    TVINSERTSTRUCT group{};
    group.hParent = TVI_ROOT;
    group.hInsertAfter = TVI_LAST;
    group.item.mask = TVIF_TEXT;
    group.item.pszText = const_cast<char*>("Online");
    const auto online = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&group)));
    // The copy keeps the mask and the insert position. The parent and the text are what differ for
    // the contact.
    TVINSERTSTRUCT contact = group;
    contact.hParent = online;
    contact.item.pszText = const_cast<char*>(c.label);
    auto item = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&contact)));
    // A contact has a row only while its group is open, so the group is expanded before the scroll
    // bar is looked at.
    SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(online));
    EXPECT_EQ((GetWindowLongPtr(tree, GWL_STYLE) & WS_HSCROLL) != 0, c.bar);
    if (c.bar) {
      SCROLLINFO si{};
      si.fMask = SIF_RANGE | SIF_PAGE;
      ASSERT_TRUE(GetScrollInfo(tree, SB_HORZ, &si));
      // The range's end is inclusive, so the last useful position is nMax - nPage + 1. With nMax
      // 199 and a page of 120 that is 80, which shows 80 to 199. The position travels in the high
      // word of wParam.
      SendMessage(tree, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, si.nMax - static_cast<int>(si.nPage) + 1), 0);
      RECT client, label;
      GetClientRect(tree, &client);
      // TVM_GETITEMRECT reads the item's handle from the start of the RECT and then overwrites it
      // with the answer. Copying the bytes avoids writing a handle through a pointer to a RECT.
      std::memcpy(static_cast<void*>(&label), &item, sizeof item);  // the item goes in the rectangle
      ASSERT_TRUE(SendMessage(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label)));
      EXPECT_LE(label.right, client.right);
      // Together the two bounds pin the label's right edge to the last 8 pixels of the client
      // area. With a client width of 120, edges from 113 to 120 pass, so scrolling too far fails
      // as well as scrolling too little.
      EXPECT_GT(label.right, client.right - 8);
    }
    DestroyWindow(tree);
  }
}

// Runs as one sequence on a single tree: fill, sort, hit test, tap, collapse, delete. Later checks
// rely on the state that earlier ones leave, so moving a step changes what the following ones see.
TEST(TreeView, GroupsSortExpandAndForgetDeletedItems) {
  ScriptedUser user;
  TestWindow parent(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT{0, 0, 200, 300});
  std::vector<UINT> notices;
  // Records the notification code and returns nullopt, so the message still goes on to the
  // window's normal handling.
  parent.hook = [&](UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_NOTIFY) notices.push_back(reinterpret_cast<const NMHDR*>(l)->code);
    return std::nullopt;
  };
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Attach(CreateWindowEx(0, WC_TREEVIEW, "",
                                         WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0, 200,
                                         300, parent.hwnd, reinterpret_cast<HMENU>(1000), nullptr, nullptr)));
  HTREEITEM online = tree.InsertItem("Online");
  HTREEITEM offline = tree.InsertItem("Offline");
  tree.SetItemState(online, TVIS_BOLD, TVIS_BOLD);
  // The names mix upper and lower case. A plain byte comparison would put "Bob" before "alice", so
  // the sorted order below shows that case is ignored.
  for (const char* name : {"carol", "Bob", "alice"}) tree.InsertItem(name, online);
  HTREEITEM dave = tree.InsertItem("dave", offline);
  tree.SetItemData(dave, 4);
  // The state image's index sits in bits 12 to 15 of the item state, so index 3 becomes 0x3000.
  // The mask limits the change to those bits and leaves the others as they were.
  tree.SetItemState(dave, INDEXTOSTATEIMAGEMASK(3), TVIS_STATEIMAGEMASK);
  EXPECT_EQ(Labels(tree, online), "carol,Bob,alice,");
  tree.SortChildren(online);
  EXPECT_EQ(Labels(tree, online), "alice,Bob,carol,");  // case does not count
  // TVI_SORT places one new item among children already in order: alice, Ben, Bob, carol. Ben is
  // therefore the sibling right after the first child.
  HTREEITEM ben = tree.InsertItem("Ben", online, TVI_SORT);
  EXPECT_EQ(ben, tree.GetNextSiblingItem(tree.GetChildItem(online)));
  EXPECT_EQ(tree.GetItemData(dave), 4u);
  EXPECT_EQ(tree.GetItemState(dave, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(3));
  EXPECT_EQ(tree.GetItemState(online, TVIS_BOLD), TVIS_BOLD);
  // The count takes in items inside closed groups: 2 groups, 4 contacts under Online and 1 under
  // Offline.
  EXPECT_EQ(tree.GetCount(), 7u);

  // Only expanded groups show their children: a hit below the groups finds nothing until then.
  RECT r;
  EXPECT_FALSE(tree.GetItemRect(dave, &r, TRUE));
  // Opens dave's group on the way, which is why the same rectangle query that has just failed now
  // succeeds.
  tree.EnsureVisible(dave);
  ASSERT_TRUE(tree.GetItemRect(dave, &r, TRUE));
  UINT flags = 0;
  EXPECT_EQ(tree.HitTest(POINT{r.left + 2, (r.top + r.bottom) / 2}, &flags), dave);
  EXPECT_EQ(flags, TVHT_ONITEMLABEL);
  // Five pixels past the label's end is still dave's row, so the item is returned and the flag
  // alone tells that the label was missed.
  EXPECT_EQ(tree.HitTest(POINT{r.right + 5, (r.top + r.bottom) / 2}, &flags), dave);
  EXPECT_EQ(flags, TVHT_ONITEMRIGHT);
  EXPECT_EQ(tree.HitTest(POINT{5, 290}, &flags), nullptr);
  EXPECT_EQ(flags, TVHT_NOWHERE);

  // A tap selects and notifies; a double tap on a group toggles it.
  user.ClickScreen(POINT{r.left + 2, (r.top + r.bottom) / 2});
  EXPECT_EQ(tree.GetSelectedItem(), dave);
  // The list is never cleared, so this also shows that filling, sorting and opening the group
  // above sent no notifications. The selection change comes before the click.
  EXPECT_EQ(notices, (std::vector<UINT>{TVN_SELCHANGED, NM_CLICK}));
  RECT group;
  ASSERT_TRUE(tree.GetItemRect(offline, &group, TRUE));
  // Puts a second between the tap above and the next clicks, so that the tap is not taken as the
  // first half of a double click.
  user.AdvanceClock(1000);
  user.DoubleClick(tree.m_hWnd);  // the middle of the tree: no item there
  EXPECT_EQ(notices.back(), NM_DBLCLK);
  tree.Expand(offline, TVE_COLLAPSE);
  EXPECT_EQ(tree.GetSelectedItem(), offline);  // the selection moves up out of a collapsed group
  EXPECT_FALSE(tree.GetItemRect(dave, &r, TRUE));

  // A deleted item's handle finds nothing, and deleting all leaves an empty tree.
  tree.DeleteItem(dave);
  EXPECT_FALSE(tree.SetItemText(dave, "x"));
  // The value 4 stored earlier is gone with the item; a dead handle reads as 0.
  EXPECT_EQ(tree.GetItemData(dave), 0u);
  tree.DeleteAllItems();
  EXPECT_EQ(tree.GetRootItem(), nullptr);
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_FALSE(tree.SetItemText(online, "x"));
  // Locals are destroyed in reverse order, so the tree object goes before the parent. Detaching
  // leaves the tree's window to be destroyed together with its parent window.
  tree.Detach();
}

// Both windows cover the top 20 rows. The page is newer, is activated and is then raised with
// HWND_TOP, yet (50,10) must still show the strip's blue; (50,50) lies below the strip and shows
// the page's red.
TEST(TopLevelWindows, TopmostOnesStayAboveWhateverIsActivated) {
  ScriptedUser user;
  TestWindow strip(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 20}, nullptr, 0, platform::Testing::kPlainClass,
                   WS_EX_TOPMOST);
  strip.fill = RGB(0, 0, 255);
  TestWindow page(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
  page.fill = RGB(255, 0, 0);
  SetActiveWindow(page.hwnd);
  SetWindowPos(page.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // The fills are drawn on WM_PAINT, so waiting messages are run before the screen is read.
  user.Pump();
  std::shared_ptr<Surface> screen = CaptureScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->Pixel(50, 10), RGB(0, 0, 255));
  EXPECT_EQ(screen->Pixel(50, 50), RGB(255, 0, 0));
}

namespace {

// Answers for its own items: it gives each one a fixed size of 90 by 18 and records the ids it is
// asked to draw, without help from the owner window.
class SizedMenu : public CMenu {
 public:
  int measured = 0;
  std::vector<UINT> drawn;
  void MeasureItem(MEASUREITEMSTRUCT* m) override {
    ++measured;
    m->itemWidth = 90;
    m->itemHeight = 18;
  }
  void DrawItem(DRAWITEMSTRUCT* d) override {
    drawn.push_back(d->itemID);
    FillRect(d->hDC, &d->rcItem,
             GetSysColorBrush((d->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  }
};

class MenuOwner : public CWnd {
 public:
  std::vector<UINT> commands;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    // The command's id is the low word of wParam. The base class still gets the message
    // afterwards.
    commands.push_back(LOWORD(wParam));
    return CWnd::OnCommand(wParam, lParam);
  }
};

}  // namespace

TEST(OwnerDrawnMenus, TheObjectHoldingTheMenuMeasuresAndDrawsItsItems) {
  ScriptedUser user;
  MenuOwner owner;
  ASSERT_TRUE(owner.CreateEx(0, WC_STATIC, "", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 300}, nullptr, 0));
  SizedMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_OWNERDRAW, 7);
  menu.AppendMenu(MF_OWNERDRAW, 8);
  RECT second{};
  // TrackPopupMenu does not return until the menu closes, so the tap has to be arranged beforehand
  // and is made from inside the call. Position 1 is the second item, whose id is 8.
  user.WhenIdle([&] {
    ASSERT_TRUE(GetMenuItemRect(owner.m_hWnd, menu.m_hMenu, 1, &second));
    user.ClickScreen(POINT{(second.left + second.right) / 2, (second.top + second.bottom) / 2});
  });
  menu.TrackPopupMenu(TPM_LEFTALIGN, 20, 20, owner.m_hWnd);
  user.Pump();
  // Two items, each measured once. Drawing may happen more often, so for it the test looks just
  // for id 8 among the recorded ones.
  EXPECT_EQ(menu.measured, 2);
  EXPECT_EQ(second.right - second.left, 90);
  EXPECT_EQ(second.bottom - second.top, 18);
  EXPECT_NE(std::find(menu.drawn.begin(), menu.drawn.end(), 8u), menu.drawn.end());
  EXPECT_EQ(owner.commands, std::vector<UINT>{8});
}

namespace {

// A page whose edit control 100 is tied to name by the data exchange. An empty name makes OnApply
// refuse, and the refusal is not counted in applied.
class NamePage : public CPropertyPage {
 public:
  explicit NamePage(UINT id) : CPropertyPage(id) {}
  std::string name = "start";
  int applied = 0;
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, 100, name); }
  BOOL OnApply() override {
    if (name.empty()) return FALSE;
    ++applied;
    return CPropertyPage::OnApply();
  }
};

}  // namespace

TEST(PropertySheet, PagesAreMadeWhenShownAndOkAsksEachMadePage) {
  // The address of this static serves as a module handle that no other object shares, so the
  // dialog ids registered under it cannot clash with another module's.
  static char module;
  HINSTANCE pages = reinterpret_cast<HINSTANCE>(&module);
  ASSERT_TRUE(RegisterResources(pages,
                                "dialog 300 0 0 100 60\n  caption \"First\"\n  style WS_CHILD | DS_SETFONT\n"
                                "  edit 100 \"\" 5, 5, 80, 12\nend\n"
                                "dialog 301 0 0 100 60\n  caption \"Second\"\n  style WS_CHILD | DS_SETFONT\n"
                                "  edit 100 \"\" 5, 5, 80, 12\nend\n"));
  ScriptedUser user;
  NamePage first(300), second(301);
  first.m_hResource = second.m_hResource = pages;
  CPropertySheet sheet("Settings");
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  // The caption is read from the dialog resource: the page has no window before DoModal runs. The
  // module must therefore be set on the pages first.
  EXPECT_EQ(first.Title(), "First");
  user.WhenIdle([&] {
    EXPECT_NE(first.m_hWnd, nullptr);
    EXPECT_EQ(second.m_hWnd, nullptr);  // never shown yet
    char text[32] = "";
    GetWindowText(sheet.m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "Settings");
    // An empty name is refused by the first page, which stays shown.
    SetDlgItemText(first.m_hWnd, 100, "");
    // Leaving the first page succeeds although its name is empty, because the refusal comes from
    // OnApply. The switch also makes the second page's window, which the next line writes to.
    EXPECT_TRUE(sheet.SetActivePage(1));
    SetDlgItemText(second.m_hWnd, 100, "two");
    // The first OK is refused, so the sheet stays open and goes back to page 0. The second OK
    // finds both names filled and ends DoModal.
    sheet.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    SetDlgItemText(first.m_hWnd, 100, "one");
    sheet.SendMessage(WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(first.name, "one");
  EXPECT_EQ(second.name, "two");
  EXPECT_EQ(first.applied, 1);
  // One, although OK was pressed twice: the first page's refusal stopped the first round before
  // this page was applied.
  EXPECT_EQ(second.applied, 1);
}
