/*
 * Binds C++ objects to windows and brings window messages to the objects' virtual methods. A
 * process-wide map holds the bindings: Bind enters a window there and, when subclassing, makes
 * FrameworkWindowProc its procedure. That procedure looks the object up and calls WindowProc,
 * which offers commands, notifications and owner-draw requests to menus and child controls before
 * falling back to the earlier procedure through DefWindowProc. WM_NCDESTROY ends the binding.
 * PumpMessage drives a thread's loop: it offers a message up the chain of parent windows,
 * dispatches it if no object took it, and drops the thread's temporary objects when the queue is
 * empty.
 */
#include "platform/ui/framework/Wnd.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/core/Paths.h"
#include "platform/ui/framework/DataExchange.h"
#include "platform/ui/framework/Menu.h"

namespace platform {
namespace {

// Windows and the objects bound to them, for the process.
struct PermanentMap {
  // Not recursive, and FromHandlePermanent takes it on each lookup, so it must be released before
  // any call that can send a message or look up an object.
  std::mutex lock;
  std::map<HWND, CWnd*> objects;
};

// The map is never freed, so an object with static lifetime can still reach it when its destructor
// calls Unbind at exit.
PermanentMap& Permanent() {
  static auto* map = new PermanentMap;
  return *map;
}

// Objects FromHandle made for windows no object is bound to, per thread.
thread_local std::map<HWND, std::unique_ptr<CWnd>> t_temporary;

std::mutex g_nameLock;
// Null until the name is first set or asked for; read and changed under g_nameLock.
std::string* g_appName = nullptr;

// WM_COMMAND and WM_NOTIFY are absent because WindowProc routes them through OnCommand and
// OnNotify, which do their own reflecting.
bool IsReflected(UINT message) {
  switch (message) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: return true;
    default: return false;
  }
}

// The control a reflected message comes from.
HWND SenderOf(HWND parent, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DRAWITEM: return reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
    case WM_DELETEITEM: return reinterpret_cast<const DELETEITEMSTRUCT*>(lParam)->hwndItem;
    // This structure carries a control id but no window handle, so the control is looked up among
    // the parent's children.
    case WM_MEASUREITEM:
      return platform::GetDlgItem(
          parent, static_cast<int>(reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID));
    case WM_COMPAREITEM: return platform::GetDlgItem(parent, static_cast<int>(wParam));
    // Scroll and WM_CTLCOLOR messages carry the control's handle itself in lParam.
    default: return reinterpret_cast<HWND>(lParam);
  }
}

// An owner-drawn menu item's request, handed to the object holding its menu.
bool OwnerDrawnMenuItem(UINT message, LPARAM lParam) {
  // Expects WM_DRAWITEM or WM_MEASUREITEM with a non-null lParam. False means the request is a
  // control's or no object is bound to the menu, and WindowProc then goes on to reflection.
  if (message == WM_DRAWITEM) {
    auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (di->CtlType != ODT_MENU) return false;
    // For a menu item, hwndItem holds the menu's handle rather than a window's.
    CMenu* menu = CMenu::FromHandlePermanent(reinterpret_cast<HMENU>(di->hwndItem));
    if (menu == nullptr) return false;
    menu->DrawItem(di);
    return true;
  }
  auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  if (mi->CtlType != ODT_MENU) return false;
  // A measure request does not say which menu it is for, so the handle comes from
  // MenuBeingMeasured.
  CMenu* menu = CMenu::FromHandlePermanent(MenuBeingMeasured());
  if (menu == nullptr) return false;
  menu->MeasureItem(mi);
  return true;
}

}  // namespace

void BindOnCreation(HWND window, void* object) {
  // Clearing the hook before Bind keeps child windows made during this creation away from the
  // object; CreateEx puts the earlier hook back afterwards.
  SetWindowCreationHook(CreationHookSlot{});  // only the first window made is the object's
  static_cast<CWnd*>(object)->Bind(window, true);
}

CWnd::~CWnd() {
  // Destroying a subclassed window sends WM_NCDESTROY before the call returns, and
  // FrameworkWindowProc then unbinds the object, so m_hWnd is normally null by the next line.
  // Overrides in derived classes no longer run at this point.
  if (m_hWnd != nullptr && owned_ && platform::IsWindow(m_hWnd)) platform::DestroyWindow(m_hWnd);
  if (m_hWnd != nullptr) Unbind();
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  PermanentMap& m = Permanent();
  std::lock_guard<std::mutex> lock(m.lock);
  const auto found = m.objects.find(window);
  return found != m.objects.end() ? found->second : nullptr;
}

CWnd* CWnd::FromHandle(HWND window) {
  if (window == nullptr) return nullptr;
  if (CWnd* bound = FromHandlePermanent(window)) return bound;
  // One temporary object serves repeated calls for the same window on this thread. Callers must
  // not keep the pointer across PumpMessage, which may delete it.
  std::unique_ptr<CWnd>& temporary = t_temporary[window];
  if (!temporary) {
    temporary = std::make_unique<CWnd>();
    temporary->m_hWnd = window;
  }
  return temporary.get();
}

void DeleteTempMap() {
  // With the handle cleared, the destructor has nothing to unbind and leaves the window alone.
  for (auto& [window, object] : t_temporary) object->m_hWnd = nullptr;
  t_temporary.clear();
}

// Fails without changing anything when the window is null or already in the map, or when this
// object already holds a handle.
bool CWnd::Bind(HWND window, bool subclass) {
  if (window == nullptr || m_hWnd != nullptr) return false;
  {
    PermanentMap& m = Permanent();
    std::lock_guard<std::mutex> lock(m.lock);
    if (m.objects.count(window) != 0) return false;
    // The entry must exist before the procedure is replaced below, since FrameworkWindowProc sends
    // messages for a window it cannot find to the platform's default procedure.
    m.objects[window] = this;
  }
  m_hWnd = window;
  if (subclass) {
    subclassed_ = true;
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        platform::SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FrameworkWindowProc)));
  }
  return true;
}

// Leaves the window's procedure as it is; UnsubclassWindow restores that before calling here.
// Clearing owned_ means the destructor will no longer destroy the window.
void CWnd::Unbind() {
  PermanentMap& m = Permanent();
  std::lock_guard<std::mutex> lock(m.lock);
  const auto found = m.objects.find(m_hWnd);
  // The entry is erased only if it names this object, so a temporary object for the same window
  // cannot remove another object's binding.
  if (found != m.objects.end() && found->second == this) m.objects.erase(found);
  m_hWnd = nullptr;
  subclassed_ = owned_ = false;
}

BOOL CWnd::Attach(HWND window) { return Bind(window, false) ? TRUE : FALSE; }

HWND CWnd::Detach() {
  HWND window = m_hWnd;
  if (window != nullptr) Unbind();
  return window;
}

BOOL CWnd::SubclassWindow(HWND window) {
  if (window == nullptr || !platform::IsWindow(window) || m_hWnd != nullptr ||
      FromHandlePermanent(window) != nullptr)
    return FALSE;
  // The object looks at the window before its messages start arriving here.
  m_hWnd = window;
  PreSubclassWindow();
  // Bind refuses an object that already holds a handle, so the one lent to PreSubclassWindow is
  // taken back first.
  m_hWnd = nullptr;
  return Bind(window, true) ? TRUE : FALSE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  return parent != nullptr ? SubclassWindow(platform::GetDlgItem(parent->m_hWnd, static_cast<int>(id)))
                           : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  HWND window = m_hWnd;
  if (window == nullptr) return nullptr;
  // A window bound by Attach kept its own procedure, so there is nothing to restore for it.
  if (subclassed_) platform::SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  Unbind();
  return window;
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* param) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT idOrMenu, void* param) {
  // rect holds edges, not a size: {10, 20, 110, 50} makes a window 100 wide and 30 high at (10,
  // 20).
  if (m_hWnd != nullptr) return FALSE;
  // The hook binds the object while CreateWindowEx is still running, so WindowProc can receive
  // creation messages before this method returns. The earlier hook is restored on success and
  // failure alike, which lets creations nest.
  const CreationHookSlot previous = SetWindowCreationHook(CreationHookSlot{BindOnCreation, this});
  HWND window = platform::CreateWindowEx(
      exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
      rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : nullptr,
      reinterpret_cast<HMENU>(static_cast<uintptr_t>(idOrMenu)), nullptr, param);
  SetWindowCreationHook(previous);
  if (window == nullptr) return FALSE;
  owned_ = true;
  // Here the hook runs after the window exists and is bound, whereas SubclassWindow calls it
  // before binding.
  PreSubclassWindow();
  return TRUE;
}

BOOL CWnd::DestroyWindow() { return m_hWnd != nullptr ? platform::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return platform::SendMessage(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return platform::PostMessage(m_hWnd, message, wParam, lParam);
}
void CWnd::SetWindowText(LPCSTR text) { platform::SetWindowText(m_hWnd, text); }
std::string CWnd::GetWindowText() const { return GetWindowString(m_hWnd); }
int CWnd::GetWindowTextLength() const { return platform::GetWindowTextLength(m_hWnd); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(platform::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return platform::GetDlgCtrlID(m_hWnd); }
CWnd* CWnd::GetParent() const { return FromHandle(platform::GetParent(m_hWnd)); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(platform::GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(platform::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)); }

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
  // Bits are removed before others are added, so a bit in both masks ends up set: style 5 with
  // remove 1 and add 2 gives 6. FALSE means the style was already as asked, and then swpFlags has
  // no effect.
  const DWORD style = GetStyle(), next = (style & ~remove) | add;
  if (next == style) return FALSE;
  platform::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(next));
  if (swpFlags != 0)
    platform::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                           SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
  const DWORD style = GetExStyle(), next = (style & ~remove) | add;
  if (next == style) return FALSE;
  platform::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(next));
  if (swpFlags != 0)
    platform::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                           SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  platform::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(const RECT& r, BOOL repaint) {
  MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  // A null after passes a null handle, which means the top of the Z order unless flags has
  // SWP_NOZORDER.
  return platform::SetWindowPos(m_hWnd, after != nullptr ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
}
BOOL CWnd::ShowWindow(int command) { return platform::ShowWindow(m_hWnd, command); }
BOOL CWnd::EnableWindow(BOOL enable) { return platform::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return platform::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return platform::IsWindowVisible(m_hWnd); }
void CWnd::Invalidate(BOOL erase) { platform::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::UpdateWindow() { platform::UpdateWindow(m_hWnd); }
void CWnd::GetClientRect(RECT* r) const { platform::GetClientRect(m_hWnd, r); }
void CWnd::GetWindowRect(RECT* r) const { platform::GetWindowRect(m_hWnd, r); }
void CWnd::ClientToScreen(POINT* p) const { platform::ClientToScreen(m_hWnd, p); }
void CWnd::ClientToScreen(RECT* r) const {
  // A RECT is laid out as two points, left-top and right-bottom, so both corners are converted in
  // one call.
  platform::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(r), 2);
}
void CWnd::ScreenToClient(POINT* p) const { platform::ScreenToClient(m_hWnd, p); }
void CWnd::ScreenToClient(RECT* r) const {
  platform::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(r), 2);
}
void CWnd::SetFont(HFONT font, BOOL redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}
HFONT CWnd::GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
HICON CWnd::SetIcon(HICON icon, BOOL big) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}
CWnd* CWnd::SetFocus() { return FromHandle(platform::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(platform::GetFocus()); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT periodMs, TIMERPROC callback) {
  return platform::SetTimer(m_hWnd, id, periodMs, callback);
}
BOOL CWnd::KillTimer(UINT_PTR id) { return platform::KillTimer(m_hWnd, id); }
HMENU CWnd::GetMenu() const { return platform::GetMenu(m_hWnd); }
BOOL CWnd::SetMenu(HMENU menu) { return platform::SetMenu(m_hWnd, menu); }
CMenu* CWnd::GetSystemMenu(BOOL revert) const {
  return CMenu::FromHandle(platform::GetSystemMenu(m_hWnd, revert));
}

void CWnd::CenterWindow(CWnd* alternate) {
  HWND around = alternate != nullptr ? alternate->m_hWnd : platform::GetParent(m_hWnd);
  RECT area, self;
  // A hidden or absent window gives no useful place to centre on, so the desktop stands in for it.
  if (around == nullptr || !platform::IsWindowVisible(around)) around = platform::GetDesktopWindow();
  platform::GetWindowRect(around, &area);
  platform::GetWindowRect(m_hWnd, &self);
  // With an area from 100 to 900 and a window 300 wide, x is 100 + (800 - 300) / 2 = 350. A window
  // larger than the area overhangs it equally on both sides.
  POINT p{area.left + (RectWidth(area) - RectWidth(self)) / 2,
          area.top + (RectHeight(area) - RectHeight(self)) / 2};
  // SetWindowPos takes a child's position in its parent's client coordinates, while the rectangles
  // above are in screen coordinates.
  if (GetStyle() & WS_CHILD) platform::ScreenToClient(platform::GetParent(m_hWnd), &p);
  platform::SetWindowPos(m_hWnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  // The exchange object carries the direction into the virtual DoDataExchange and brings back
  // whether a value failed.
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return dx.Failed() ? FALSE : TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

bool CWnd::ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  CWnd* control = FromHandlePermanent(child);
  // The check against this matters for messages such as WM_CTLCOLORDLG, where the handle in lParam
  // is the dialog's own. Temporary objects are not consulted.
  return control != nullptr && control != this && control->OnChildNotify(message, wParam, lParam, result);
}

// Whatever no handler takes ends in DefWindowProc. A zero lParam skips reflection, as with
// WM_HSCROLL from the window's own scroll bar, which has no control behind it.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (message == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) return 0;
  } else if (message == WM_NOTIFY) {
    if (OnNotify(wParam, lParam, &result)) return result;
  } else if ((message == WM_DRAWITEM || message == WM_MEASUREITEM) && lParam != 0 &&
             OwnerDrawnMenuItem(message, lParam)) {
    return TRUE;
  } else if (IsReflected(message) && lParam != 0) {
    if (ReflectToChild(SenderOf(m_hWnd, message, wParam, lParam), message, wParam, lParam, &result))
      return result;
  }
  return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Without a saved procedure, as for an object bound only by Attach, the platform's default one
  // is used.
  if (m_pfnSuper != nullptr) return platform::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return platform::DefWindowProc(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  LRESULT ignored = 0;
  // lParam is zero for menu and accelerator commands, so these are left to overrides or the
  // default procedure.
  return lParam != 0 && ReflectToChild(reinterpret_cast<HWND>(lParam), WM_COMMAND, wParam, lParam, &ignored)
             ? TRUE
             : FALSE;
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  return header != nullptr && ReflectToChild(header->hwndFrom, WM_NOTIFY, wParam, lParam, result) ? TRUE
                                                                                                  : FALSE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

LRESULT FrameworkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* object = CWnd::FromHandlePermanent(window);
  if (object == nullptr) return platform::DefWindowProc(window, message, wParam, lParam);
  const LRESULT result = object->WindowProc(message, wParam, lParam);
  // The handler may have unbound or deleted the object, so it is looked up again and only the
  // pointers are compared before it is used.
  if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(window) == object) {
    // Unbinding comes first so that PostNcDestroy may delete the object; nothing touches the
    // object after that call.
    object->Unbind();
    object->PostNcDestroy();
  }
  return result;
}

BOOL WalkPreTranslateTree(HWND stop, MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return FALSE;
  if (stop == nullptr) stop = platform::GetAncestor(msg->hwnd, GA_ROOT);
  for (HWND w = msg->hwnd; w != nullptr;) {
    if (CWnd* object = CWnd::FromHandlePermanent(w))
      if (object->PreTranslateMessage(msg)) return TRUE;
    // The walk ends at a window that is not a child, because GetParent would return its owner
    // there and messages would leak into another top-level window's objects.
    if (w == stop || !(platform::GetWindowLongPtr(w, GWL_STYLE) & WS_CHILD)) break;
    w = platform::GetParent(w);
  }
  return FALSE;
}

BOOL PumpMessage() {
  MSG msg;
  // An empty queue counts as idle. The temporaries go before GetMessage blocks, and while messages
  // keep waiting they stay alive.
  if (!platform::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) DeleteTempMap();
  if (!platform::GetMessage(&msg, nullptr, 0, 0)) {
    // GetMessage has removed WM_QUIT, so it is posted again for any outer loop to see and end as
    // well.
    platform::PostQuitMessage(static_cast<int>(msg.wParam));
    return FALSE;
  }
  if (!WalkPreTranslateTree(nullptr, &msg)) {
    platform::TranslateMessage(&msg);
    platform::DispatchMessage(&msg);
  }
  return TRUE;
}

const char* AfxGetAppName() {
  std::lock_guard<std::mutex> lock(g_nameLock);
  if (g_appName == nullptr) {
    std::string name = ExecutablePath();
    // When there is no slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole
    // string. The next line cuts at the first dot: "/opt/viewer.v2.bin" becomes "viewer".
    name = name.substr(name.rfind('/') + 1);
    g_appName = new std::string(name.substr(0, name.find('.')));
  }
  // The pointer refers to the shared string's own buffer, so it holds only until AfxSetAppName
  // next changes the name.
  return g_appName->c_str();
}

void AfxSetAppName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_nameLock);
  if (g_appName == nullptr)
    g_appName = new std::string(name);
  else
    *g_appName = name;
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
  // The owner is the calling thread's active window; when there is none, the box has no owner. The
  // help id is ignored.
  HWND owner = platform::GetActiveWindow();
  return platform::MessageBox(owner, text, AfxGetAppName(), type);
}

}  // namespace platform
