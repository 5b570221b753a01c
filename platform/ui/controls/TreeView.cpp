// The tree view: items with children under a hidden root, drawn one row each with an optional
// expand button, state image and text.
//
// Rules reproduced:
// - An item handle names one item for the life of the control and is never handed out again,
//   so a handle kept after its item was deleted finds nothing.
// - TVI_SORT inserts in label order; TVM_SORTCHILDREN sorts one level by label, case-insensitive.
// - Only the children of expanded items show; TVM_ENSUREVISIBLE expands the item's ancestors
//   and scrolls it into view.
// - TVIS_BOLD draws the label bold; the state image (bits 12-15 of the state) is drawn from the
//   state image list left of the label, index 0 meaning none.
// - TVM_HITTEST tells the part of a row a point lies on: button, indent, state icon, label or
//   the space right of it; TVHT_NOWHERE below the last row.
// - A press selects the item under it (TVN_SELCHANGED) and sends NM_CLICK; a double press sends
//   NM_DBLCLK and expands or collapses an item with children. A press on the button toggles.
// - WM_SETREDRAW FALSE stops painting until it is switched on again.
// - Rows wider than the tree scroll sideways with a horizontal scroll bar, unless the style has
//   TVS_NOHSCROLL; the bar goes when every row fits.
#include "platform/win32/TreeView.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/core/Utf8.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ScrollCalls.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/controls/ControlSupport.h"

namespace platform {
namespace {

// Keeps a tree of labelled items in a map from id to Node and shows the expanded part as a flat
// list of rows. Rows builds that list on demand, and LayoutRow places the pieces of one row;
// painting, hit testing and scroll sizes all use both. HandleTree passes each message to a
// function that changes TreeData and, for changes to items or scrolling, ends in Changed, which
// brings the scroll offsets back into range and asks for a repaint. Select is where a new
// selection is made and the parent told. Id 0 stands for the hidden root and also for no item.
constexpr uintptr_t kRootId = 0;
constexpr int kIndent = 19;
constexpr int kButtonSize = 9;
constexpr int kTextGap = 3;
constexpr int kHorizontalLine = 8;  // pixels a press on a horizontal arrow scrolls

struct Node {
  std::string text;
  // The root's id for top-level items, so a walk up through parents ends at 0.
  uintptr_t parent = kRootId;
  // Ids in display order. Each one must also be a key of TreeData::nodes, since the row and delete
  // walks look them up with at().
  std::vector<uintptr_t> children;
  // TVIS_ bits. TVIS_SELECTED mirrors TreeData::selected and is kept in step by Select; Insert and
  // OnSetItem do not let callers change it.
  UINT state = 0;
  LPARAM data = 0;
  int image = 0;
};

struct TreeData {
  // Belongs to whoever sent WM_SETFONT and is not deleted here.
  HFONT font = nullptr;
  // Made by BoldFont at first need and owned by the control, which deletes it on a font change and
  // at the end.
  HFONT boldFont = nullptr;
  // The root entry is there from the start and is never erased. A std::map leaves the other nodes
  // in place when one is added or removed, so a Node pointer stays good until its own item is
  // erased.
  std::map<uintptr_t, Node> nodes{{kRootId, Node{}}};
  // Only counts up, also after everything is deleted; this is what keeps an old handle from naming
  // a new item.
  uintptr_t nextId = 1;
  uintptr_t selected = 0;
  // An index into the result of Rows, not an item id, so it must be clamped again when items are
  // added, removed or collapsed.
  int top = 0;   // the first row shown
  int left = 0;  // pixels scrolled to the right
  // The image lists are not destroyed with the tree; OnSetImageList gives the previous one back to
  // its caller.
  HIMAGELIST stateImages = nullptr;
  HIMAGELIST images = nullptr;
  bool redraw = true;

  ~TreeData() {
    if (boldFont != nullptr) DeleteObject(boldFont);
  }
};

DWORD Style(HWND w) { return static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)); }

uintptr_t Id(HTREEITEM item) { return reinterpret_cast<uintptr_t>(item); }
HTREEITEM Handle(uintptr_t id) { return reinterpret_cast<HTREEITEM>(id); }

// Looks the handle up in the map instead of following it as a pointer, so a stale or unknown
// handle gives null. The hidden root also gives null; callers that accept the root test for it
// themselves.
Node* Get(TreeData* d, HTREEITEM item) {
  if (item == nullptr || item == TVI_ROOT) return nullptr;
  auto it = d->nodes.find(Id(item));
  return it != d->nodes.end() && it->first != kRootId ? &it->second : nullptr;
}

int RowHeight(TreeData* d) { return std::max(16, FontHeight(d->font)) + 2; }

// Copies the description of the current font and changes only its weight, so bold labels keep the
// same face and size.
HFONT BoldFont(TreeData* d) {
  if (d->boldFont == nullptr) {
    LOGFONT lf;
    GetObject(ControlFont(d->font), sizeof(lf), &lf);
    lf.lfWeight = FW_BOLD;
    d->boldFont = CreateFontIndirect(&lf);
  }
  return d->boldFont;
}

// The rows shown, in order, with their depth.
struct Row {
  uintptr_t id;
  int depth;
};
// Walks depth first, so an item comes right before its visible children. Items below a collapsed
// one are skipped but keep their own TVIS_EXPANDED bit, and their shape comes back when the
// ancestor opens again.
void CollectRows(const TreeData* d, uintptr_t parent, int depth, std::vector<Row>& rows) {
  for (uintptr_t child : d->nodes.at(parent).children) {
    rows.push_back(Row{child, depth});
    const Node& n = d->nodes.at(child);
    if ((n.state & TVIS_EXPANDED) && !n.children.empty()) CollectRows(d, child, depth + 1, rows);
  }
}
std::vector<Row> Rows(const TreeData* d) {
  std::vector<Row> rows;
  CollectRows(d, kRootId, 0, rows);
  return rows;
}

bool HasButtons(HWND w) { return (Style(w) & TVS_HASBUTTONS) != 0; }
// Needs both style bits. When they are set, LayoutRow also moves all rows one indent to the right
// to make room for the top-level buttons.
bool ButtonsAtRoot(HWND w) {
  return (Style(w) & (TVS_HASBUTTONS | TVS_LINESATROOT)) == (TVS_HASBUTTONS | TVS_LINESATROOT);
}

int ClientHeight(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  return r.bottom;
}

// Counts whole rows only: a height of 100 with rows of 18 gives 5, though part of a sixth is
// painted. The minimum of 1 keeps page scrolling moving in a very low window.
int VisibleRows(HWND w, TreeData* d) { return std::max(1, ClientHeight(w) / RowHeight(d)); }

// The pieces of one row, left to right, in client coordinates.
struct RowLayout {
  RECT row;
  RECT button;
  RECT stateIcon;
  RECT label;
};
// The index must be the row's place in Rows, as y is taken relative to top; rows above the first
// one shown get a negative y.
RowLayout LayoutRow(HWND w, TreeData* d, const Row& row, int index) {
  RowLayout l;
  RECT client;
  GetClientRect(w, &client);
  const int h = RowHeight(d);
  const int y = (index - d->top) * h;
  l.row = RECT{0, y, client.right, y + h};
  // At depth 1 with root buttons and no sideways scroll, x is 2 + 2 * 19 = 40. The button is
  // centred in the indent before it, from 26 to 35.
  int x = 2 + (row.depth + (ButtonsAtRoot(w) ? 1 : 0)) * kIndent - d->left;
  const int buttonLeft = x - kIndent + (kIndent - kButtonSize) / 2;
  l.button = RECT{buttonLeft, y + (h - kButtonSize) / 2, buttonLeft + kButtonSize,
                  y + (h - kButtonSize) / 2 + kButtonSize};
  // Zero width unless an image is found below, so HitTest cannot report a state icon where none is
  // drawn.
  l.stateIcon = RECT{x, y, x, y + h};
  const Node& n = d->nodes.at(row.id);
  // Bits 12 to 15 hold the image number: a state of 0x2000 gives image 2.
  const int stateIndex = static_cast<int>((n.state & TVIS_STATEIMAGEMASK) >> 12);
  int cx = 0, cy = 0;
  if (d->stateImages != nullptr && stateIndex > 0 && ImageList_GetIconSize(d->stateImages, &cx, &cy)) {
    l.stateIcon.right = x + cx;
    x += cx + 1;
  }
  HDC dc = GetDC(w);
  // Measured in the font Paint uses, since bold text is wider and the label rectangle serves for
  // the highlight, hit tests and content width.
  HGDIOBJ old = SelectObject(dc, (n.state & TVIS_BOLD) ? BoldFont(d) : ControlFont(d->font));
  SIZE size{};
  GetTextExtentPoint32(dc, n.text.c_str(), static_cast<int>(n.text.size()), &size);
  // The old font goes back before the release, so that the tree's font is not left selected in a
  // context it no longer holds.
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  l.label = RECT{x, y, x + size.cx + 2 * kTextGap, y + h};
  return l;
}

int ClientWidth(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  return r.right;
}

// The width of the rows as if not scrolled: the right edge of the widest label.
int ContentWidth(HWND w, TreeData* d, const std::vector<Row>& rows) {
  int width = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    width = std::max(width, static_cast<int>(LayoutRow(w, d, rows[i], static_cast<int>(i)).label.right) + d->left);
  return width;
}

void UpdateScrollBars(HWND w, TreeData* d, const std::vector<Row>& rows, int contentWidth) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  if (Style(w) & WS_VSCROLL) {
    // nMax is the last row, not the count. With 20 rows and 5 visible, the range 0 to 19 and a
    // page of 5 let the thumb reach 15, the same limit Changed sets for top.
    si.nMax = std::max(0, static_cast<int>(rows.size()) - 1);
    si.nPage = static_cast<UINT>(VisibleRows(w, d));
    si.nPos = d->top;
    SetScrollInfo(w, SB_VERT, &si, d->redraw);
  }
  if (!(Style(w) & TVS_NOHSCROLL)) {
    si.nMax = std::max(0, contentWidth - 1);
    si.nPage = static_cast<UINT>(std::max(0, ClientWidth(w)));
    si.nPos = d->left;
    SetScrollInfo(w, SB_HORZ, &si, d->redraw);
  }
}

// Callers may leave top or left out of range, because both are clamped here before use. With
// redraw off it still does that, then stops before the scroll bars and the repaint; OnSetRedraw
// calls it again to catch up.
void Changed(HWND w, TreeData* d) {
  const std::vector<Row> rows = Rows(d);
  d->top = std::clamp(d->top, 0, std::max(0, static_cast<int>(rows.size()) - VisibleRows(w, d)));
  // Without sideways scrolling the width counts as 0, which saves measuring the labels and forces
  // left to 0 on the next line.
  const int contentWidth = (Style(w) & TVS_NOHSCROLL) ? 0 : ContentWidth(w, d, rows);
  d->left = std::clamp(d->left, 0, std::max(0, contentWidth - ClientWidth(w)));
  if (!d->redraw) return;
  UpdateScrollBars(w, d, rows, contentWidth);
  InvalidateControl(w);
}

void UpdateNote(HWND w, TreeData* d) {
  // The lookup needs a live id, so DeleteSubtree resets selected before this runs.
  const Node* n = d->selected != 0 ? &d->nodes.at(d->selected) : nullptr;
  SetDumpNote(w, n != nullptr ? "selected=" + n->text : std::string());
}

void Notify(HWND w, UINT code) {
  NMHDR h;
  h.hwndFrom = w;
  h.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(w));
  h.code = code;
  SendMessage(GetParent(w), WM_NOTIFY, h.idFrom, reinterpret_cast<LPARAM>(&h));
}

void FillItem(const TreeData* d, uintptr_t id, TVITEM& out) {
  const Node& n = d->nodes.at(id);
  out.hItem = Handle(id);
  // A mask of 0 is taken as a wish for all state bits.
  out.state = n.state & (out.stateMask != 0 ? out.stateMask : ~0u);
  out.lParam = n.data;
  out.iImage = n.image;
  out.cChildren = n.children.empty() ? 0 : 1;
}

// Takes 0 to clear the selection; another id must exist, as at() would throw. Selecting the
// current item again does nothing, so the parent gets no second TVN_SELCHANGED.
void Select(HWND w, TreeData* d, uintptr_t id) {
  if (id == d->selected) return;
  NMTREEVIEW nm;
  if (d->selected != 0) {
    // The bit is cleared before the old item is copied, so itemOld shows it as no longer selected.
    d->nodes.at(d->selected).state &= ~TVIS_SELECTED;
    nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
    FillItem(d, d->selected, nm.itemOld);
  }
  d->selected = id;
  if (id != 0) {
    d->nodes.at(id).state |= TVIS_SELECTED;
    nm.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
    FillItem(d, id, nm.itemNew);
  }
  UpdateNote(w, d);
  Changed(w, d);
  nm.hdr.hwndFrom = w;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(w));
  nm.hdr.code = TVN_SELCHANGED;
  // Sent last, when the bits, the selected id and the note agree, because the parent may query or
  // change the tree while it handles the message.
  SendMessage(GetParent(w), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

bool LabelLess(const TreeData* d, uintptr_t a, uintptr_t b) {
  const std::string& x = d->nodes.at(a).text;
  const std::string& y = d->nodes.at(b).text;
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
    // The cast matters: tolower is undefined for negative char values, which bytes of non-ASCII
    // UTF-8 text can be. Labels are compared byte by byte, and a label that is the start of
    // another comes first.
    return std::tolower(static_cast<unsigned char>(p)) < std::tolower(static_cast<unsigned char>(q));
  });
}

void SetFromItem(TreeData* d, Node& n, const TVITEM& item) {
  if ((item.mask & TVIF_TEXT) && item.pszText != nullptr) n.text = item.pszText;
  // Replaces only the bits named in stateMask: a mask of TVIS_BOLD with a state of 0 takes bold
  // off and leaves the expanded bit and state image as they were.
  if (item.mask & TVIF_STATE) n.state = (n.state & ~item.stateMask) | (item.state & item.stateMask);
  if (item.mask & TVIF_PARAM) n.data = item.lParam;
  if (item.mask & TVIF_IMAGE) n.image = item.iImage;
  (void)d;
}

// A parent handle that is not in the map gives 0 and adds nothing. An unknown hInsertAfter puts
// the item at the end.
LRESULT Insert(HWND w, TreeData* d, const TVINSERTSTRUCT* ins) {
  if (ins == nullptr) return 0;
  const uintptr_t parent = ins->hParent == nullptr || ins->hParent == TVI_ROOT ? kRootId : Id(ins->hParent);
  auto p = d->nodes.find(parent);
  if (p == d->nodes.end()) return 0;
  const uintptr_t id = d->nextId++;
  Node n;
  n.parent = parent;
  SetFromItem(d, n, ins->item);
  // An item cannot arrive selected, since that would bypass Select and leave two items with the
  // bit set.
  n.state &= ~TVIS_SELECTED;
  // The node must be in the map before the search below, because LabelLess looks up the new id's
  // text there.
  d->nodes.emplace(id, std::move(n));
  std::vector<uintptr_t>& siblings = d->nodes.at(parent).children;
  auto at = siblings.end();
  if (ins->hInsertAfter == TVI_FIRST) {
    at = siblings.begin();
  } else if (ins->hInsertAfter == TVI_SORT) {
    // A binary search, which relies on the level being in label order already. An item with an
    // equal label goes after those present.
    at = std::upper_bound(siblings.begin(), siblings.end(), id,
                          [d](uintptr_t a, uintptr_t b) { return LabelLess(d, a, b); });
  } else if (ins->hInsertAfter != TVI_LAST && ins->hInsertAfter != nullptr) {
    auto after = std::find(siblings.begin(), siblings.end(), Id(ins->hInsertAfter));
    if (after != siblings.end()) at = after + 1;
  }
  siblings.insert(at, id);
  Changed(w, d);
  return reinterpret_cast<LRESULT>(Handle(id));
}

// Removes the node and everything below it but does not take id out of its parent's list; Delete
// does that first. If the selected item goes, the selection becomes empty without a
// TVN_SELCHANGED.
void DeleteSubtree(TreeData* d, uintptr_t id) {
  for (uintptr_t child : std::vector<uintptr_t>(d->nodes.at(id).children)) DeleteSubtree(d, child);
  if (d->selected == id) d->selected = 0;
  // The root node stays and only loses its children, because other functions look it up without
  // checking.
  if (id != kRootId)
    d->nodes.erase(id);
  else
    d->nodes.at(kRootId).children.clear();
}

LRESULT Delete(HWND w, TreeData* d, HTREEITEM item) {
  // Both a null handle and TVI_ROOT empty the whole tree.
  if (item == nullptr || item == TVI_ROOT) {
    DeleteSubtree(d, kRootId);
  } else {
    Node* n = Get(d, item);
    if (n == nullptr) return FALSE;
    std::vector<uintptr_t>& siblings = d->nodes.at(n->parent).children;
    // Unlinked while n is still alive, since DeleteSubtree frees the node that holds the parent
    // id. Leaving the id in the list would make the next Rows call throw.
    siblings.erase(std::find(siblings.begin(), siblings.end(), Id(item)));
    DeleteSubtree(d, Id(item));
  }
  UpdateNote(w, d);
  Changed(w, d);
  return TRUE;
}

LRESULT NextItem(TreeData* d, UINT code, HTREEITEM item) {
  switch (code) {
    case TVGN_ROOT: {
      const auto& top = d->nodes.at(kRootId).children;
      return top.empty() ? 0 : reinterpret_cast<LRESULT>(Handle(top.front()));
    }
    // With nothing selected the id is 0, which becomes a null handle by itself; the parent of a
    // top-level item works the same way below.
    case TVGN_CARET: return reinterpret_cast<LRESULT>(Handle(d->selected));
    case TVGN_FIRSTVISIBLE: {
      const std::vector<Row> rows = Rows(d);
      return d->top < static_cast<int>(rows.size())
                 ? reinterpret_cast<LRESULT>(Handle(rows[static_cast<size_t>(d->top)].id))
                 : 0;
    }
    case TVGN_CHILD: {
      const uintptr_t id = item == nullptr || item == TVI_ROOT ? kRootId : Id(item);
      auto it = d->nodes.find(id);
      if (it == d->nodes.end() || it->second.children.empty()) return 0;
      return reinterpret_cast<LRESULT>(Handle(it->second.children.front()));
    }
    case TVGN_PARENT: {
      Node* n = Get(d, item);
      return n != nullptr ? reinterpret_cast<LRESULT>(Handle(n->parent)) : 0;
    }
    // Moves among the children of one parent, whether they are shown or not. The search cannot
    // miss, as Insert and Delete keep the node and its parent's list in step.
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
      Node* n = Get(d, item);
      if (n == nullptr) return 0;
      const auto& siblings = d->nodes.at(n->parent).children;
      auto at = std::find(siblings.begin(), siblings.end(), Id(item));
      if (code == TVGN_NEXT)
        return at + 1 != siblings.end() ? reinterpret_cast<LRESULT>(Handle(*(at + 1))) : 0;
      return at != siblings.begin() ? reinterpret_cast<LRESULT>(Handle(*(at - 1))) : 0;
    }
    default: return 0;
  }
}

void Expand(HWND w, TreeData* d, HTREEITEM item, UINT action) {
  Node* n = Get(d, item);
  if (n == nullptr) return;
  // TVE_TOGGLE is TVE_COLLAPSE and TVE_EXPAND together, so masking with it isolates the action and
  // drops other flags.
  const UINT kind = action & TVE_TOGGLE;
  if (kind == TVE_EXPAND)
    n->state |= TVIS_EXPANDED;
  else if (kind == TVE_COLLAPSE)
    n->state &= ~TVIS_EXPANDED;
  else if (kind == TVE_TOGGLE)
    n->state ^= TVIS_EXPANDED;
  // A collapsed item hides the selection below it: the selection moves up to it.
  for (uintptr_t s = d->selected; s != 0 && !(n->state & TVIS_EXPANDED); s = d->nodes.at(s).parent)
    if (d->nodes.at(s).parent == Id(item)) {
      Select(w, d, Id(item));
      // Leaving the loop matters, because n must not be read again after Select has let the parent
      // run.
      break;
    }
  Changed(w, d);
}

void EnsureVisible(HWND w, TreeData* d, HTREEITEM item) {
  Node* n = Get(d, item);
  if (n == nullptr) return;
  // Ancestors are opened before Rows is built, otherwise the item might have no row to find. The
  // item's own expansion is not touched.
  for (uintptr_t p = n->parent; p != kRootId; p = d->nodes.at(p).parent)
    d->nodes.at(p).state |= TVIS_EXPANDED;
  const std::vector<Row> rows = Rows(d);
  int index = 0;
  while (index < static_cast<int>(rows.size()) && rows[static_cast<size_t>(index)].id != Id(item)) ++index;
  const int visible = VisibleRows(w, d);
  // Scrolls as little as possible. With top 0 and 5 rows visible, row 7 makes top 7 - 5 + 1 = 3,
  // so it becomes the last whole row; a row already in view moves nothing.
  if (index < d->top)
    d->top = index;
  else if (index >= d->top + visible)
    d->top = index - visible + 1;
  Changed(w, d);
}

UINT HitTest(HWND w, TreeData* d, POINT p, uintptr_t* hit) {
  *hit = 0;
  RECT client;
  GetClientRect(w, &client);
  // Also keeps p.y from being negative, as -5 / 18 would be 0 and count as the first row.
  if (p.x < 0 || p.y < 0 || p.x >= client.right || p.y >= client.bottom) return TVHT_NOWHERE;
  const std::vector<Row> rows = Rows(d);
  const int index = d->top + p.y / RowHeight(d);
  if (index >= static_cast<int>(rows.size())) return TVHT_NOWHERE;
  const Row& row = rows[static_cast<size_t>(index)];
  const RowLayout l = LayoutRow(w, d, row, index);
  *hit = row.id;
  const Node& n = d->nodes.at(row.id);
  // The same condition as in Paint, so a press finds a button exactly where one is drawn.
  const bool button = HasButtons(w) && !n.children.empty() && (row.depth > 0 || ButtonsAtRoot(w));
  // Tested before the indent, because the button lies inside it. The remaining edges are then
  // compared from left to right.
  if (button && PtInRect(&l.button, p)) return TVHT_ONITEMBUTTON;
  if (p.x < l.stateIcon.left) return TVHT_ONITEMINDENT;
  if (p.x < l.stateIcon.right) return TVHT_ONITEMSTATEICON;
  if (p.x < l.label.right) return TVHT_ONITEMLABEL;
  return TVHT_ONITEMRIGHT;
}

void DrawButton(HDC dc, const RECT& r, bool expanded) {
  HBRUSH frame = GetSysColorBrush(COLOR_BTNSHADOW);
  FrameRect(dc, &r, frame);
  const int cy = (r.top + r.bottom) / 2, cx = (r.left + r.right) / 2;
  // In the 9 pixel button the stroke covers 2 to 7 at offset 4, which makes a minus; a collapsed
  // item gets the vertical stroke too, making a plus.
  RECT h{r.left + 2, cy, r.right - 2, cy + 1};
  FillRect(dc, &h, GetSysColorBrush(COLOR_WINDOWTEXT));
  if (!expanded) {
    RECT v{cx, r.top + 2, cx + 1, r.bottom - 2};
    FillRect(dc, &v, GetSysColorBrush(COLOR_WINDOWTEXT));
  }
}

void Paint(HWND w, TreeData* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  // Fills the whole client, as the erase message draws nothing.
  FillRect(dc, &client, ControlColors(w, dc, WM_CTLCOLOREDIT));
  const std::vector<Row> rows = Rows(d);
  const bool enabled = IsWindowEnabled(w);
  const bool focused = HasFocus(w);
  SetBkMode(dc, TRANSPARENT);
  for (int i = d->top; i < static_cast<int>(rows.size()); ++i) {
    const Row& row = rows[static_cast<size_t>(i)];
    const RowLayout l = LayoutRow(w, d, row, i);
    // Rows start at top and stop at the first one wholly below the client, so a row cut by the
    // lower edge is still drawn.
    if (l.row.top >= client.bottom) break;
    const Node& n = d->nodes.at(row.id);
    if (HasButtons(w) && !n.children.empty() && (row.depth > 0 || ButtonsAtRoot(w)))
      DrawButton(dc, l.button, (n.state & TVIS_EXPANDED) != 0);
    const int stateIndex = static_cast<int>((n.state & TVIS_STATEIMAGEMASK) >> 12);
    if (d->stateImages != nullptr && stateIndex > 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(d->stateImages, &cx, &cy);
      ImageList_Draw(d->stateImages, stateIndex, dc, l.stateIcon.left, l.row.top + (RowHeight(d) - cy) / 2,
                     ILD_NORMAL);
    }
    // Without the focus the selection is hidden unless the style has TVS_SHOWSELALWAYS, and then
    // it is grey with normal text. This is why focus changes repaint the tree.
    const bool selected =
        row.id == d->selected && (focused || (GetWindowLongPtr(w, GWL_STYLE) & TVS_SHOWSELALWAYS));
    if (selected) FillRect(dc, &l.label, GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT)
                              : GetSysColor(selected && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    HGDIOBJ old = SelectObject(dc, (n.state & TVIS_BOLD) ? BoldFont(d) : ControlFont(d->font));
    RECT text{l.label.left + kTextGap, l.label.top, l.label.right, l.label.bottom};
    // DT_NOPREFIX draws an ampersand in a label as it is instead of underlining the next letter.
    DrawText(dc, n.text.c_str(), static_cast<int>(n.text.size()), &text,
             DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
  }
  EndPaint(w, &ps);
}

// Takes an unchecked row number, such as top - 1 at the first row, and leaves the limits to
// Changed.
void SetTop(HWND w, TreeData* d, int top) {
  d->top = top;
  Changed(w, d);
}

void KeyMove(HWND w, TreeData* d, int step) {
  const std::vector<Row> rows = Rows(d);
  if (rows.empty()) return;
  int index = 0;
  while (index < static_cast<int>(rows.size()) && rows[static_cast<size_t>(index)].id != d->selected) ++index;
  // With no selection among the rows, the search runs off the end and the first row is chosen
  // whichever key was pressed. Otherwise the move stops at the first and last rows.
  index = index == static_cast<int>(rows.size())
              ? 0
              : std::clamp(index + step, 0, static_cast<int>(rows.size()) - 1);
  Select(w, d, rows[static_cast<size_t>(index)].id);
  // The rows are a local copy, so this id can still be read if the parent changed the tree during
  // Select; EnsureVisible ignores an item that is gone.
  EnsureVisible(w, d, Handle(rows[static_cast<size_t>(index)].id));
}

LRESULT OnSetFont(HWND w, TreeData* d, WPARAM wParam, LPARAM lParam) {
  d->font = reinterpret_cast<HFONT>(wParam);
  if (d->boldFont != nullptr) DeleteObject(d->boldFont);
  // Set to null so that BoldFont makes a new one from the new font when a bold label next needs
  // it.
  d->boldFont = nullptr;
  if (LOWORD(lParam)) InvalidateControl(w);
  return 0;
}

LRESULT OnSetRedraw(HWND w, TreeData* d, WPARAM wParam, LPARAM) {
  d->redraw = wParam != 0;
  if (d->redraw) Changed(w, d);
  return 0;
}

LRESULT OnPaint(HWND w, TreeData* d, WPARAM, LPARAM) {
  if (!d->redraw) {
    // Marks the area as painted. Otherwise the system would keep sending WM_PAINT for as long as
    // redraw is off.
    ValidateRect(w, nullptr);
    return 0;
  }
  Paint(w, d);
  return 0;
}

LRESULT OnLButtonDown(HWND w, TreeData* d, UINT message, WPARAM, LPARAM lParam) {
  SetFocus(w);
  uintptr_t hit = 0;
  const UINT where = HitTest(w, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &hit);
  // A button press only toggles: the selection stays unless the collapse hides it, and no NM_CLICK
  // is sent. A quick second press arrives as a double press and toggles back.
  if (where == TVHT_ONITEMBUTTON) {
    Expand(w, d, Handle(hit), TVE_TOGGLE);
    return 0;
  }
  // The space right of the label selects as well; the indent does not.
  if (hit != 0 && where != TVHT_ONITEMINDENT) Select(w, d, hit);
  if (message == WM_LBUTTONDOWN) {
    Notify(w, NM_CLICK);
  } else {
    Notify(w, NM_DBLCLK);
    if (hit != 0 && !d->nodes.at(hit).children.empty()) Expand(w, d, Handle(hit), TVE_TOGGLE);
  }
  return 0;
}

LRESULT OnKeyDown(HWND w, TreeData* d, WPARAM wParam, LPARAM) {
  if (wParam == VK_UP || wParam == VK_DOWN) KeyMove(w, d, wParam == VK_DOWN ? 1 : -1);
  if ((wParam == VK_LEFT || wParam == VK_RIGHT) && d->selected != 0)
    Expand(w, d, Handle(d->selected), wParam == VK_RIGHT ? TVE_EXPAND : TVE_COLLAPSE);
  return 0;
}

LRESULT OnVScroll(HWND w, TreeData* d, WPARAM wParam, LPARAM) {
  switch (LOWORD(wParam)) {
    case SB_LINEUP: SetTop(w, d, d->top - 1); break;
    case SB_LINEDOWN: SetTop(w, d, d->top + 1); break;
    case SB_PAGEUP: SetTop(w, d, d->top - VisibleRows(w, d)); break;
    case SB_PAGEDOWN: SetTop(w, d, d->top + VisibleRows(w, d)); break;
    case SB_THUMBTRACK:
    // The high word holds the thumb position in rows, matching the units UpdateScrollBars sets.
    case SB_THUMBPOSITION: SetTop(w, d, static_cast<SHORT>(HIWORD(wParam))); break;
    default: break;
  }
  return 0;
}

LRESULT OnHScroll(HWND w, TreeData* d, WPARAM wParam, LPARAM) {
  // Works in pixels where the vertical bar works in rows. The steps may overshoot either end;
  // Changed corrects left before it is used for drawing.
  switch (LOWORD(wParam)) {
    case SB_LINELEFT: d->left -= kHorizontalLine; break;
    case SB_LINERIGHT: d->left += kHorizontalLine; break;
    case SB_PAGELEFT: d->left -= ClientWidth(w); break;
    case SB_PAGERIGHT: d->left += ClientWidth(w); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: d->left = static_cast<SHORT>(HIWORD(wParam)); break;
    default: return 0;
  }
  Changed(w, d);
  return 0;
}

LRESULT OnSetImageList(HWND w, TreeData* d, WPARAM wParam, LPARAM lParam) {
  HIMAGELIST& slot = wParam == TVSIL_STATE ? d->stateImages : d->images;
  HIMAGELIST old = slot;
  slot = reinterpret_cast<HIMAGELIST>(lParam);
  // Icon widths shift the labels, so the content width and scroll range must be worked out again.
  Changed(w, d);
  return reinterpret_cast<LRESULT>(old);
}

LRESULT OnSelectItem(HWND w, TreeData* d, WPARAM wParam, LPARAM lParam) {
  if (wParam != TVGN_CARET) return FALSE;
  // Checked here because Select would throw on an unknown id. A null handle passes and clears the
  // selection.
  if (lParam != 0 && Get(d, reinterpret_cast<HTREEITEM>(lParam)) == nullptr) return FALSE;
  Select(w, d, Id(reinterpret_cast<HTREEITEM>(lParam)));
  return TRUE;
}

LRESULT OnGetItem(HWND, TreeData* d, WPARAM, LPARAM lParam) {
  auto* item = reinterpret_cast<TVITEM*>(lParam);
  Node* n = item != nullptr ? Get(d, item->hItem) : nullptr;
  if (n == nullptr) return FALSE;
  if ((item->mask & TVIF_TEXT) && item->pszText != nullptr && item->cchTextMax > 0) {
    // One less than the buffer size, which leaves room for the closing zero: 15 for a buffer of
    // 16.
    const std::string cut = CutUtf8(n->text, static_cast<size_t>(item->cchTextMax) - 1);
    std::memcpy(item->pszText, cut.data(), cut.size());
    item->pszText[cut.size()] = '\0';
  }
  if (item->mask & TVIF_STATE) item->state = n->state & item->stateMask;
  if (item->mask & TVIF_PARAM) item->lParam = n->data;
  if (item->mask & TVIF_IMAGE) item->iImage = n->image;
  if (item->mask & TVIF_CHILDREN) item->cChildren = n->children.empty() ? 0 : 1;
  return TRUE;
}

LRESULT OnSetItem(HWND w, TreeData* d, WPARAM, LPARAM lParam) {
  const auto* item = reinterpret_cast<const TVITEM*>(lParam);
  Node* n = item != nullptr ? Get(d, item->hItem) : nullptr;
  if (n == nullptr) return FALSE;
  const bool wasSelected = (n->state & TVIS_SELECTED) != 0;
  SetFromItem(d, *n, *item);
  // Puts the selected bit back as it was, whatever the caller's mask said; otherwise it could
  // disagree with d->selected.
  n->state = (n->state & ~TVIS_SELECTED) | (wasSelected ? TVIS_SELECTED : 0);
  // The note shows the label, which may just have changed. With no selection Get returns null and
  // cannot equal n.
  if (n == Get(d, Handle(d->selected))) UpdateNote(w, d);
  Changed(w, d);
  return TRUE;
}

LRESULT OnGetItemRect(HWND w, TreeData* d, WPARAM wParam, LPARAM lParam) {
  auto* r = reinterpret_cast<RECT*>(lParam);
  if (r == nullptr) return FALSE;
  // The caller stores the item handle at the start of the RECT, so it must be read before the
  // result is written over it.
  const uintptr_t id = Id(*reinterpret_cast<HTREEITEM*>(lParam));
  const std::vector<Row> rows = Rows(d);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id != id) continue;
    const RowLayout l = LayoutRow(w, d, rows[i], static_cast<int>(i));
    *r = wParam ? l.label : l.row;
    return TRUE;
  }
  // Reached for an unknown item or one hidden under a collapsed ancestor. A row that is merely
  // scrolled out of view still gets its rectangle.
  return FALSE;
}

LRESULT OnHitTest(HWND w, TreeData* d, WPARAM, LPARAM lParam) {
  auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
  if (info == nullptr) return 0;
  uintptr_t hit = 0;
  info->flags = HitTest(w, d, info->pt, &hit);
  info->hItem = Handle(hit);
  return reinterpret_cast<LRESULT>(info->hItem);
}

// Reorders ids in one list only, so handles, the selection and deeper levels are unchanged. The
// stable sort keeps equal labels in their former order.
LRESULT OnSortChildren(HWND w, TreeData* d, WPARAM, LPARAM lParam) {
  const uintptr_t id = lParam == 0 || reinterpret_cast<HTREEITEM>(lParam) == TVI_ROOT
                           ? kRootId
                           : Id(reinterpret_cast<HTREEITEM>(lParam));
  auto it = d->nodes.find(id);
  if (it == d->nodes.end()) return FALSE;
  std::stable_sort(it->second.children.begin(), it->second.children.end(),
                   [d](uintptr_t a, uintptr_t b) { return LabelLess(d, a, b); });
  Changed(w, d);
  return TRUE;
}

LRESULT HandleTree(HWND w, TreeData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETFONT: return OnSetFont(w, d, wParam, lParam);
    case WM_SETREDRAW: return OnSetRedraw(w, d, wParam, lParam);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return OnPaint(w, d, wParam, lParam);
    // A new size changes how many rows and pixels fit, so the offsets and scroll bars need fitting
    // again.
    case WM_SIZE: Changed(w, d); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateControl(w); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return OnLButtonDown(w, d, message, wParam, lParam);
    case WM_KEYDOWN: return OnKeyDown(w, d, wParam, lParam);
    // One notch, a delta of 120, moves three rows; a positive delta scrolls towards the top, so it
    // is subtracted.
    case WM_MOUSEWHEEL: SetTop(w, d, d->top - static_cast<SHORT>(HIWORD(wParam)) / WHEEL_DELTA * 3); return 0;
    case WM_VSCROLL: return OnVScroll(w, d, wParam, lParam);
    case WM_HSCROLL: return OnHScroll(w, d, wParam, lParam);
    case TVM_INSERTITEM: return Insert(w, d, reinterpret_cast<const TVINSERTSTRUCT*>(lParam));
    case TVM_DELETEITEM: return Delete(w, d, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND:
      Expand(w, d, reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam));
      return TRUE;
    // The hidden root is in the map but is not an item, hence the minus one.
    case TVM_GETCOUNT: return static_cast<LRESULT>(d->nodes.size() - 1);
    case TVM_SETIMAGELIST: return OnSetImageList(w, d, wParam, lParam);
    case TVM_GETNEXTITEM: return NextItem(d, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam));
    case TVM_SELECTITEM: return OnSelectItem(w, d, wParam, lParam);
    case TVM_GETITEM: return OnGetItem(w, d, wParam, lParam);
    case TVM_SETITEM: return OnSetItem(w, d, wParam, lParam);
    case TVM_GETITEMRECT: return OnGetItemRect(w, d, wParam, lParam);
    case TVM_HITTEST: return OnHitTest(w, d, wParam, lParam);
    case TVM_SORTCHILDREN: return OnSortChildren(w, d, wParam, lParam);
    case TVM_ENSUREVISIBLE: EnsureVisible(w, d, reinterpret_cast<HTREEITEM>(lParam)); return TRUE;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

void RegisterTreeViewClass() {
  // CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive; without it a double press would come as
  // two single ones and never send NM_DBLCLK.
  RegisterControlClass(WC_TREEVIEW, ControlProc<TreeData, HandleTree>, CS_DBLCLKS, nullptr, nullptr);
}

}  // namespace platform
