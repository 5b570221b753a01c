// Tracking menus: popup windows, the loop that follows the mouse and the keyboard while menus
// are open, and the ways into it.
#include "platform/ui/MenuTracking.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/MenuCalls.h"
#include "platform/ui/MenuObjects.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/Mnemonics.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// Shows popup menus as windows and runs a private message loop that follows mouse and keyboard
// until something is chosen or the menus close. Each entry point builds a MenuTracker on the
// stack, opens the first bar item or popup, and then calls Run, which turns messages into
// selections, submenus or a choice. The open popups form a stack whose deeper levels are submenus
// of the shallower ones, and keyboard input goes to the deepest. The tracker only records the
// chosen id; the entry point posts the command or returns the id once the loop has cleaned up.
constexpr const char* kPopupClass = kMenuPopupClass;

// What a popup window shows: a menu and its selected item.
struct PopupView {
  // PopupProc reads this record through a raw pointer kept in the window's extra bytes, so it must
  // outlive the window and keep its address.
  HMENU menu = nullptr;
  // -1 means that no item is selected.
  int selected = -1;
  HWND owner = nullptr;  // draws the owner-drawn items
};

LRESULT PopupProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      // The creation parameter is the PopupView that OpenPopup passed; storing it this early makes
      // it available to every later paint.
      SetWindowLongPtr(
          w, 0, reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCT*>(lParam)->lpCreateParams));
      return DefWindowProc(w, message, wParam, lParam);
    // A click on a popup must not take activation away from the owner.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    // Reports the background as erased, which leaves all drawing to WM_PAINT.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      if (const auto* view = reinterpret_cast<const PopupView*>(GetWindowLongPtr(w, 0)))
        PaintPopupMenu(dc, view->menu, view->selected, view->owner);
      EndPaint(w, &ps);
      return 0;
    }
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

// State of one menu session, either of a window's bar (bar_ set) or of a free popup (bar_ null).
// The session has something to show while popups_ is not empty or barHot_ is not negative. UseBar
// or OpenAt must come before Run, because Run leaves at once when neither holds.
class MenuTracker {
 public:
  MenuTracker(HWND owner, UINT flags) : owner_(owner), flags_(flags) {}

  // The menu bar of the owner, tracked with item hot open (or just selected, without a popup).
  void UseBar(int hot, bool openPopup) {
    RECT bar;
    // Without a bar nothing gets selected, so a following Run ends immediately with 0.
    if (!MenuBarOnScreen(owner_, &bar_, &bar)) return;
    barItems_ = MenuBarItemRects(bar_, bar);
    barRect_ = bar;
    SelectBarItem(hot, openPopup);
  }

  // The anchor is an empty rectangle at the point, placed by the TPM_ alignment flags instead of
  // below a bar item.
  void OpenAt(HMENU menu, POINT at, bool system) {
    system_ = system;
    OpenPopup(menu, RECT{at.x, at.y, at.x, at.y}, true);
  }

  // Runs until an item is chosen or the menus are closed; the chosen id, 0 for none.
  UINT Run() {
    // The previous tracker is restored at the end, so Active() answers a tracker only while its
    // Run is executing on this thread.
    MenuTracker* outer = active_;
    active_ = this;
    // With the capture, mouse messages keep coming to this thread when the pointer leaves the
    // menus, so a press elsewhere in the owner's reach can close them. Losing the capture ends the
    // loop below.
    SetCapture(owner_);
    MSG msg;
    ModalLoopScope loop;
    while (!done_) {
      if (popups_.empty() && barHot_ < 0) break;
      if (loop.Ended()) break;  // closed with no choice
      if (!GetMessage(&msg, nullptr, 0, 0)) {
        // GetMessage has consumed the quit message; it is posted again with its exit code so that
        // the enclosing message loop ends as well.
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      // Messages that are not menu input are dispatched normally, so painting and timers go on
      // while a menu is open.
      if (!Handle(msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      // Any handler run above may have destroyed the owner or moved the capture; either one closes
      // the menus.
      if (!IsWindow(owner_) || GetCapture() != owner_) break;
    }
    // Popups are closed before the id is returned, so callers send their command with no menu left
    // on the screen.
    Finish();
    active_ = outer;
    return chosen_;
  }

  bool ChoseFromSystemMenu() const { return chosenSystem_; }
  void Cancel() { done_ = true; }

  // The screen rectangle of an item of a menu shown now.
  bool ItemRect(HMENU menu, UINT position, RECT* r) const {
    for (const Popup& p : popups_) {
      if (p.view->menu != menu) continue;
      const std::vector<RECT> rects = PopupItemRects(menu);
      if (position >= rects.size()) return false;
      RECT w;
      GetWindowRect(p.window, &w);
      *r = rects[position];
      OffsetRect(r, w.left, w.top);
      return true;
    }
    return false;
  }

  static MenuTracker* Active() { return active_; }

 private:
  // The view is held by pointer so that its address stays the same when popups_ grows and moves
  // its elements; the window keeps that address.
  struct Popup {
    std::unique_ptr<PopupView> view;
    HWND window = nullptr;
  };

  // The bar's items on the screen where the owner stands now: the display may move the window
  // while its menus are open, and the bar goes with it (the popups already open stay put).
  std::vector<RECT> BarItems() const {
    std::vector<RECT> items = barItems_;
    HMENU bar;
    RECT now;
    if (!MenuBarOnScreen(owner_, &bar, &now)) return items;
    // The cached rectangles move by as much as the bar did: with the bar first at x = 100 and now
    // at 130, each item shifts 30 to the right.
    for (RECT& r : items) OffsetRect(&r, now.left - barRect_.left, now.top - barRect_.top);
    return items;
  }

  // The hot item is stored in the window's state, where the frame's painting can find it, as well
  // as here. -1 clears it.
  void SetBarHot(int hot) {
    barHot_ = hot;
    WithWindow(owner_, 0, [hot](Desktop&, WindowState& w) {
      w.menuBarHot = hot;
      return 0;
    });
    // A wParam of 1 asks for the whole frame to be repainted, which brings the bar up to date.
    SendMessage(owner_, WM_NCPAINT, 1, 0);
  }

  void SelectBarItem(int hot, bool openPopup) {
    std::shared_ptr<MenuObject> m = FindMenu(bar_);
    if (!m || m->items.empty()) return;
    // Wraps one step past either end: with 4 items, -1 becomes 3 and 4 becomes 0. The arrow keys
    // rely on this when they pass barHot_ - 1 or barHot_ + 1.
    hot = (hot + static_cast<int>(m->items.size())) % static_cast<int>(m->items.size());
    // Has to come before OpenPopup, which takes an empty stack to mean a popup hanging from the
    // bar and a filled one to mean a submenu.
    ClosePopupsFrom(0);
    SetBarHot(hot);
    const MenuItem& item = m->items[static_cast<size_t>(hot)];
    // The low word carries the position for an item with a popup and the command id for other
    // items; Select follows the same convention.
    SendMessage(owner_, WM_MENUSELECT,
                MAKEWPARAM(static_cast<WORD>(item.Popup() ? hot : item.id), static_cast<WORD>(item.flags)),
                reinterpret_cast<LPARAM>(bar_));
    if (openPopup && item.Popup() && item.Enabled())
      OpenPopup(item.popup, BarItems()[static_cast<size_t>(hot)], false);
  }

  // Opens menu as the new deepest level. The anchor is a point, a bar item or the parent's item,
  // all in screen coordinates. If the window cannot be created, the stack stays as it was.
  void OpenPopup(HMENU menu, const RECT& anchor, bool atPoint) {
    // The position of the item that opens this popup: the hot bar item for the first level (0 for
    // a free popup), otherwise the parent's selected item.
    const int index = popups_.empty() ? std::max(barHot_, 0) : popups_.back().view->selected;
    // Sent before measuring, since the owner may change the items in response and the size must
    // reflect the result.
    SendMessage(owner_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                MAKELPARAM(static_cast<WORD>(index), system_ ? 1 : 0));
    MeasureOwnerDrawnItems(menu, owner_);
    const SIZE size = PopupMenuSize(menu);
    const RECT screen = KeepWithinArea(owner_);
    POINT at;
    if (atPoint) {
      at = POINT{anchor.left, anchor.top};
      if (flags_ & TPM_CENTERALIGN)
        at.x -= size.cx / 2;
      else if (flags_ & TPM_RIGHTALIGN)
        at.x -= size.cx;
      if (flags_ & TPM_VCENTERALIGN)
        at.y -= size.cy / 2;
      else if (flags_ & TPM_BOTTOMALIGN)
        at.y -= size.cy;
    } else if (popups_.empty()) {
      at = POINT{anchor.left, anchor.bottom};
      // A popup that would pass the bottom of the area opens upward from the top of the bar item.
      if (at.y + size.cy > screen.bottom) at.y = anchor.top - size.cy;
    } else {
      RECT parent;
      GetWindowRect(popups_.back().window, &parent);
      // A submenu overlaps its parent by 3 pixels and opens to the left when the right side lacks
      // room. For a parent from 180 to 300, a width of 150 and a screen ending at 400, x = 297
      // would reach 447, so x becomes 180 - 150 + 3 = 33.
      at = POINT{parent.right - 3, anchor.top - 3};
      if (at.x + size.cx > screen.right) at.x = parent.left - size.cx + 3;
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; a popup larger than the area is aligned with its left or top edge.
    at.x = std::clamp<LONG>(at.x, screen.left, std::max(screen.left, screen.right - size.cx));
    at.y = std::clamp<LONG>(at.y, screen.top, std::max(screen.top, screen.bottom - size.cy));
    Popup p;
    p.view = std::make_unique<PopupView>();
    p.view->menu = menu;
    p.view->owner = owner_;
    p.window = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPopupClass, "", WS_POPUP, at.x, at.y,
                              size.cx, size.cy, owner_, nullptr, nullptr, p.view.get());
    if (p.window == nullptr) return;
    // Shown without activation, so the owner stays the active window.
    ShowWindow(p.window, SW_SHOWNA);
    UpdateWindow(p.window);
    popups_.push_back(std::move(p));
  }

  // Closes level and everything deeper, deepest first; ClosePopupsFrom(0) closes all. Each window
  // is destroyed before its PopupView is freed, because painting uses the view.
  void ClosePopupsFrom(size_t level) {
    while (popups_.size() > level) {
      DestroyWindow(popups_.back().window);
      popups_.pop_back();
    }
  }

  // Changes the selection of one open level, where -1 clears it. Repeating the current item does
  // nothing, so small mouse moves cause no redraw and no WM_MENUSELECT. Clearing redraws but sends
  // no message.
  void Select(size_t level, int item) {
    PopupView& view = *popups_[level].view;
    if (view.selected == item) return;
    view.selected = item;
    RedrawWindow(popups_[level].window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    std::shared_ptr<MenuObject> m = FindMenu(view.menu);
    if (m && item >= 0 && static_cast<size_t>(item) < m->items.size()) {
      const MenuItem& it = m->items[static_cast<size_t>(item)];
      SendMessage(owner_, WM_MENUSELECT,
                  MAKEWPARAM(static_cast<WORD>(it.Popup() ? item : it.id), static_cast<WORD>(it.flags)),
                  reinterpret_cast<LPARAM>(view.menu));
    }
  }

  // Opens the submenu of the selected item of level, when it has one.
  void OpenSubmenu(size_t level, bool selectFirst) {
    std::shared_ptr<MenuObject> m = FindMenu(popups_[level].view->menu);
    const int selected = popups_[level].view->selected;
    if (!m || selected < 0) return;
    const MenuItem& item = m->items[static_cast<size_t>(selected)];
    if (!item.Popup() || !item.Enabled()) return;
    // The submenu is already open, as when the mouse moves within its parent item; reopening would
    // make it flicker and lose its selection.
    if (popups_.size() > level + 1 && popups_[level + 1].view->menu == item.popup) return;
    // Leaves level as the deepest popup, because OpenPopup places the new one beside the last on
    // the stack.
    ClosePopupsFrom(level + 1);
    RECT anchor;
    ItemRect(popups_[level].view->menu, static_cast<UINT>(selected), &anchor);
    OpenPopup(item.popup, anchor, false);
    if (selectFirst) Step(popups_.size() - 1, 1);
  }

  // Moves the selection of level to the next (or previous) item that can be selected.
  void Step(size_t level, int direction) {
    std::shared_ptr<MenuObject> m = FindMenu(popups_[level].view->menu);
    if (!m || m->items.empty()) return;
    const int n = static_cast<int>(m->items.size());
    int i = popups_[level].view->selected;
    for (int k = 0; k < n; ++k) {
      // With nothing selected, the search starts at the first item going down and at the last
      // going up. Otherwise it wraps: with n = 5, down from 4 gives (4 + 1 + 5) % 5 = 0 and up
      // from 0 gives 4.
      i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
      // Only separators are skipped; a grayed item can be selected, but Choose refuses it. A menu
      // of separators alone leaves the selection unchanged, as the loop tries n items at most.
      if (!m->items[static_cast<size_t>(i)].Separator()) {
        Select(level, i);
        return;
      }
    }
  }

  // Records the choice and lets Run end after the current message. A disabled item is ignored and
  // the menus stay open.
  void Choose(HMENU menu, const MenuItem& item) {
    if (!item.Enabled()) return;
    chosen_ = item.id;
    chosenSystem_ = system_ || menu == systemMenu_;
    done_ = true;
  }

  // Where a screen point lies: a popup level and item, or a bar item.
  struct Spot {
    int level = -1;
    int item = -1;
    int barItem = -1;
  };

  Spot At(POINT p) const {
    Spot s;
    // Deepest level first, because a submenu overlaps the edge of its parent and must win there. A
    // point on a popup outside its items gives a level with item -1, which counts as inside the
    // menus.
    for (int level = static_cast<int>(popups_.size()) - 1; level >= 0; --level) {
      RECT w;
      GetWindowRect(popups_[static_cast<size_t>(level)].window, &w);
      if (!PtInRect(&w, p)) continue;
      s.level = level;
      const std::vector<RECT> rects = PopupItemRects(popups_[static_cast<size_t>(level)].view->menu);
      const POINT local{p.x - w.left, p.y - w.top};
      for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], local)) s.item = static_cast<int>(i);
      return s;
    }
    const std::vector<RECT> barItems = BarItems();
    for (size_t i = 0; i < barItems.size(); ++i)
      if (PtInRect(&barItems[i], p)) s.barItem = static_cast<int>(i);
    return s;
  }

  // Null for an index outside the menu, including -1; menu is set in either case. The pointer
  // refers into the menu's item vector, so it is valid only while that menu exists and its items
  // are not added or removed.
  const MenuItem* ItemOf(size_t level, int index, HMENU* menu) const {
    *menu = popups_[level].view->menu;
    std::shared_ptr<MenuObject> m = FindMenu(*menu);
    if (!m || index < 0 || static_cast<size_t>(index) >= m->items.size()) return nullptr;
    return &m->items[static_cast<size_t>(index)];
  }

  // True means the message was used up and must not be dispatched. Positions come from msg.pt,
  // which is in screen coordinates for client and non-client messages alike.
  bool Handle(const MSG& msg) {
    switch (msg.message) {
      case WM_MOUSEMOVE:
      case WM_NCMOUSEMOVE: OnMove(msg.pt); return true;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_NCLBUTTONDOWN:
      case WM_NCRBUTTONDOWN:
      case WM_NCLBUTTONDBLCLK: OnPress(msg.pt); return true;
      case WM_LBUTTONUP:
      case WM_NCLBUTTONUP: OnRelease(msg.pt); return true;
      case WM_RBUTTONUP:
      case WM_NCRBUTTONUP:
        // The right button chooses items only when the caller asked for it; its release is
        // swallowed either way.
        if (flags_ & TPM_RIGHTBUTTON) OnRelease(msg.pt);
        return true;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (OnKey(msg)) return true;
        TranslateMessage(&msg);  // letters come back as characters for their mnemonics
        return true;
      case WM_CHAR:
      case WM_SYSCHAR: OnCharacter(static_cast<char32_t>(msg.wParam)); return true;
      case WM_KEYUP:
      // Swallowed so that the owner does not see key releases, such as that of Alt, while its
      // menus are open.
      case WM_SYSKEYUP: return true;
      default: return false;
    }
  }

  void OnMove(POINT p) {
    const Spot s = At(p);
    if (s.level >= 0) {
      // Keeps the direct submenu of the level under the pointer for now and closes anything
      // deeper; the code below then decides whether that submenu stays.
      ClosePopupsFrom(static_cast<size_t>(s.level) + 2);
      HMENU menu;
      const MenuItem* item = ItemOf(static_cast<size_t>(s.level), s.item, &menu);
      Select(static_cast<size_t>(s.level), item != nullptr && !item->Separator() ? s.item : -1);
      if (item != nullptr && item->Popup())
        OpenSubmenu(static_cast<size_t>(s.level), false);
      else
        ClosePopupsFrom(static_cast<size_t>(s.level) + 1);
      return;
    }
    // Moving over the bar switches items only when a popup is open or the bar was pressed before;
    // a bar merely selected by keyboard does not react to the pointer.
    if (s.barItem >= 0 && s.barItem != barHot_ && (!popups_.empty() || mouse_))
      SelectBarItem(s.barItem, true);
  }

  void OnPress(POINT p) {
    const Spot s = At(p);
    if (s.level >= 0) {
      // As a move there: the item is selected and its submenu opens, also when no move came
      // first (a touch, or a pointer warped onto the item).
      OnMove(p);
      return;
    }
    if (s.barItem >= 0) {
      if (s.barItem == barHot_ && !popups_.empty()) {
        done_ = true;  // a second press on the open item closes the menus
      } else {
        mouse_ = true;
        SelectBarItem(s.barItem, true);
      }
      return;
    }
    done_ = true;  // a press outside the menus closes them
  }

  // Chooses the item under the pointer unless it has a popup. A release outside the menus does
  // nothing, so the click that opened them may end anywhere.
  void OnRelease(POINT p) {
    const Spot s = At(p);
    if (s.level >= 0) {
      HMENU menu;
      const MenuItem* item = ItemOf(static_cast<size_t>(s.level), s.item, &menu);
      if (item != nullptr && !item->Popup()) Choose(menu, *item);
      return;
    }
    // A bar item without a popup acts like a button: the press makes it hot and the release on the
    // same item chooses it.
    if (s.barItem >= 0 && s.barItem == barHot_ && popups_.empty()) {
      std::shared_ptr<MenuObject> m = FindMenu(bar_);
      if (m && !m->items[static_cast<size_t>(s.barItem)].Popup())
        Choose(bar_, m->items[static_cast<size_t>(s.barItem)]);
    }
  }

  bool OnKey(const MSG& msg) {
    const WPARAM key = msg.wParam;
    if (key == VK_MENU || key == VK_F10) {
      // Bit 30 of lParam is set when the key was already down, so auto-repeat of a held Alt does
      // not close the menus.
      if (!(msg.lParam & (1 << 30))) done_ = true;  // pressing Alt again leaves the menus
      return true;
    }
    const size_t depth = popups_.size();
    switch (key) {
      case VK_ESCAPE:
        // Closes one level. When the last popup hangs from a bar, the bar item stays selected and
        // the loop goes on; a free popup or a bar without popups ends the tracking.
        if (depth > 1 || (depth == 1 && bar_ != nullptr))
          ClosePopupsFrom(depth - 1);
        else
          done_ = true;
        return true;
      case VK_UP:
      case VK_DOWN:
        if (depth == 0) {
          if (bar_ != nullptr) OpenBarPopup(true);
        } else {
          Step(depth - 1, key == VK_DOWN ? 1 : -1);
        }
        return true;
      case VK_RIGHT: {
        if (depth > 0) {
          const size_t before = popups_.size();
          OpenSubmenu(depth - 1, true);
          // The stack grew, so Right opened a submenu. Otherwise it moves on to the next bar item,
          // with its popup open if one was open before.
          if (popups_.size() > before) return true;
        }
        if (bar_ != nullptr) SelectBarItem(barHot_ + 1, depth > 0);
        return true;
      }
      case VK_LEFT:
        if (depth > 1)
          ClosePopupsFrom(depth - 1);
        else if (bar_ != nullptr)
          SelectBarItem(barHot_ - 1, depth > 0);
        return true;
      case VK_RETURN:
        if (depth == 0) {
          if (bar_ != nullptr) OpenBarPopup(true);
          return true;
        }
        ActivateSelected(depth - 1);
        return true;
      default: return false;
    }
  }

  void OpenBarPopup(bool selectFirst) {
    std::shared_ptr<MenuObject> m = FindMenu(bar_);
    if (!m || barHot_ < 0) return;
    const MenuItem& item = m->items[static_cast<size_t>(barHot_)];
    if (!item.Popup()) {
      Choose(bar_, item);
      return;
    }
    // Reopens the hot item's popup from an empty stack, so its selection starts at -1 and Step
    // picks the first item that is no separator.
    SelectBarItem(barHot_, true);
    if (selectFirst && !popups_.empty()) Step(0, 1);
  }

  void ActivateSelected(size_t level) {
    HMENU menu;
    const MenuItem* item = ItemOf(level, popups_[level].view->selected, &menu);
    if (item == nullptr) return;
    if (item->Popup())
      OpenSubmenu(level, true);
    else
      Choose(menu, *item);
  }

  void OnCharacter(char32_t c) {
    c = MnemonicKey(c);
    if (popups_.empty()) {
      std::shared_ptr<MenuObject> m = FindMenu(bar_);
      for (size_t i = 0; m && i < m->items.size(); ++i)
        if (MnemonicOf(m->items[i].text) == c) {
          // Selected without its popup first, since OpenBarPopup works on barHot_ and either opens
          // the popup or chooses a plain item.
          SelectBarItem(static_cast<int>(i), false);
          OpenBarPopup(true);
          return;
        }
      return;
    }
    const size_t level = popups_.size() - 1;
    std::shared_ptr<MenuObject> m = FindMenu(popups_[level].view->menu);
    if (!m) return;
    std::vector<int> matches;
    for (size_t i = 0; i < m->items.size(); ++i)
      if (!m->items[i].Separator() && MnemonicOf(m->items[i].text) == c)
        matches.push_back(static_cast<int>(i));
    if (matches.empty()) return;
    if (matches.size() == 1) {
      Select(level, matches[0]);
      ActivateSelected(level);
      return;
    }
    // Several items share the letter: each press selects the next of them.
    const int current = popups_[level].view->selected;
    // The matches are in ascending order, so upper_bound finds the first one after the selection.
    // For matches 1, 4 and 6, a selection of 4 leads to 6, 6 wraps to 1, and -1 leads to 1.
    const auto next = std::upper_bound(matches.begin(), matches.end(), current);
    Select(level, next != matches.end() ? *next : matches.front());
  }

  // Undoes what tracking set up, whichever way the loop ended. The owner may be gone by now, so it
  // is checked before being used, and the capture is released only if the owner still holds it.
  void Finish() {
    ClosePopupsFrom(0);
    if (barHot_ >= 0 && IsWindow(owner_)) SetBarHot(-1);
    if (GetCapture() == owner_) ReleaseCapture();
    if (!IsWindow(owner_)) return;
    SendMessage(owner_, WM_MENUSELECT, MAKEWPARAM(0, kMenuClosed), 0);
  }

 public:
  // Set by TrackSystemMenu before opening; a choice from this menu is reported as a system
  // command.
  HMENU systemMenu_ = nullptr;

 private:
  HWND owner_;
  UINT flags_;
  HMENU bar_ = nullptr;
  RECT barRect_{};
  std::vector<RECT> barItems_;
  int barHot_ = -1;
  bool system_ = false;
  // Set by a press on the bar during tracking; it lets later moves open bar items even when no
  // popup is open.
  bool mouse_ = false;
  std::vector<Popup> popups_;
  bool done_ = false;
  UINT chosen_ = 0;
  bool chosenSystem_ = false;
  static thread_local MenuTracker* active_;
};

thread_local MenuTracker* MenuTracker::active_ = nullptr;

// Runs a tracker and sends what was chosen: WM_COMMAND, or WM_SYSCOMMAND from the system menu.
void RunAndSend(MenuTracker& tracker, HWND window, bool trackPopup) {
  SendMessage(window, WM_ENTERMENULOOP, trackPopup ? TRUE : FALSE, 0);
  const UINT chosen = tracker.Run();
  if (!IsWindow(window)) return;
  SendMessage(window, WM_EXITMENULOOP, trackPopup ? TRUE : FALSE, 0);
  if (chosen == 0) return;
  PostMessage(window, tracker.ChoseFromSystemMenu() ? WM_SYSCOMMAND : WM_COMMAND, chosen, 0);
}

HWND Root(HWND window) { return GetAncestor(window, GA_ROOT); }

// The screen rectangle the system menu hangs from: the system menu button, or the caption when the
// frame has no such button. False for a window without WS_SYSMENU. The desktop lock is held while
// the window's state is read.
bool SystemMenuAnchor(HWND window, RECT* anchor) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr || !(w->style & WS_SYSMENU)) return false;
  const FrameLayout l = LayoutFrame(*w);
  *anchor = !IsRectEmpty(&l.systemMenuButton) ? l.systemMenuButton : l.caption;
  const POINT o = d.OriginOnScreen(*w);
  OffsetRect(anchor, o.x, o.y);
  return true;
}

}  // namespace

void RegisterMenuClass() {
  WNDCLASSEX wc;
  wc.style = CS_SAVEBITS | CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = PopupProc;
  // Room for the PopupView pointer that PopupProc keeps at offset 0.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kPopupClass;
  RegisterClassEx(&wc);
}

void TrackMenuBarWithMouse(HWND window, POINT screen) {
  window = Root(window);
  HMENU bar;
  RECT barRect;
  if (!MenuBarOnScreen(window, &bar, &barRect)) return;
  const std::vector<RECT> items = MenuBarItemRects(bar, barRect);
  int hot = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (PtInRect(&items[i], screen)) hot = static_cast<int>(i);
  // A press on the empty part of the bar starts no tracking.
  if (hot < 0) return;
  SendMessage(window, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  MenuTracker tracker(window, 0);
  tracker.UseBar(hot, true);
  RunAndSend(tracker, window, false);
}

void TrackSystemMenu(HWND window) {
  window = Root(window);
  RECT anchor;
  if (!SystemMenuAnchor(window, &anchor)) return;
  HMENU menu = GetSystemMenu(window, FALSE);
  SendMessage(window, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  MenuTracker tracker(window, 0);
  tracker.systemMenu_ = menu;
  tracker.OpenAt(menu, POINT{anchor.left, anchor.bottom}, true);
  RunAndSend(tracker, window, false);
}

// Key 0 selects the first bar item without opening it, a space opens the system menu, and another
// key is looked up among the bar's mnemonics; with no match nothing happens.
void TrackMenuWithKeyboard(HWND window, char32_t key) {
  window = Root(window);
  if (key == ' ') {
    TrackSystemMenu(window);
    return;
  }
  HMENU bar;
  RECT barRect;
  if (!MenuBarOnScreen(window, &bar, &barRect)) return;
  int hot = 0;
  if (key != 0) {
    std::shared_ptr<MenuObject> m = FindMenu(bar);
    key = MnemonicKey(key);
    hot = -1;
    for (size_t i = 0; m && i < m->items.size(); ++i)
      if (MnemonicOf(m->items[i].text) == key) hot = static_cast<int>(i);
    if (hot < 0) return;
    const MenuItem& item = m->items[static_cast<size_t>(hot)];
    if (!item.Popup()) {
      // A bar item without a popup runs its command directly, with no menu loop.
      if (item.Enabled()) PostMessage(window, WM_COMMAND, item.id, 0);
      return;
    }
  }
  SendMessage(window, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  MenuTracker tracker(window, 0);
  tracker.UseBar(hot, key != 0);
  RunAndSend(tracker, window, false);
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void*) {
  // Only one tracking session per thread: a call made from a handler while a menu is open is
  // refused.
  if (!IsMenu(menu) || !IsWindow(owner) || MenuTracker::Active() != nullptr) return FALSE;
  MenuTracker tracker(owner, flags);
  const bool notify = !(flags & TPM_NONOTIFY);
  if (notify) SendMessage(owner, WM_ENTERMENULOOP, TRUE, 0);
  tracker.OpenAt(menu, POINT{x, y}, false);
  const UINT chosen = tracker.Run();
  // The owner may have been destroyed while the loop ran, so it is checked again before each
  // message.
  if (notify && IsWindow(owner)) SendMessage(owner, WM_EXITMENULOOP, TRUE, 0);
  // The id is the only result here; no command is posted.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen != 0 && IsWindow(owner)) PostMessage(owner, WM_COMMAND, chosen, 0);
  return chosen != 0 ? TRUE : FALSE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL EndMenu() {
  MenuTracker* tracker = MenuTracker::Active();
  if (tracker == nullptr) return FALSE;
  tracker->Cancel();
  // The loop may be waiting in GetMessage; this empty message to the thread wakes it so that it
  // sees the cancelled state.
  PostMessage(nullptr, WM_NULL, 0, 0);
  return TRUE;
}

BOOL GetMenuItemRect(HWND window, HMENU menu, UINT position, RECT* r) {
  if (r == nullptr) return FALSE;
  // Open popups are searched first; the bar of the window's root is used only when menu is that
  // bar.
  if (MenuTracker* tracker = MenuTracker::Active())
    if (tracker->ItemRect(menu, position, r)) return TRUE;
  HMENU bar;
  RECT barRect;
  if (window == nullptr || !MenuBarOnScreen(Root(window), &bar, &barRect) || bar != menu) return FALSE;
  const std::vector<RECT> items = MenuBarItemRects(bar, barRect);
  if (position >= items.size()) return FALSE;
  *r = items[position];
  return TRUE;
}

}  // namespace platform
