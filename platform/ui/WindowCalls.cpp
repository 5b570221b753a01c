// Creating and destroying windows, their long values, properties, text and tree.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/core/LastError.h"
#include "platform/core/Utf8.h"
#include "platform/core/Win32Errors.h"
#include "platform/gdi/Screen.h"
#include "platform/ui/Activation.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/DialogState.h"
#include "platform/ui/MenuCalls.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/Painting.h"
#include "platform/ui/ThreadQueue.h"
#include "platform/ui/WindowClasses.h"

namespace platform {
namespace {

// Where top-level windows with CW_USEDEFAULT go: a cascade from the screen's top left.
constexpr int kCascadeStart = 40;
constexpr int kCascadeStep = 24;
constexpr int kCascadeSteps = 8;

// Property names are compared like atoms: ASCII case ignored; numbered names are "#n".
std::string PropertyKey(LPCSTR name) {
  // Tested first, because a numbered name is no pointer to read from. The number 5 and the string
  // "#5" give the same key.
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// CW_USEDEFAULT in x or width decides for its pair: the y or height passed with it is ignored. A
// child gets 0 for both, a top-level window the defaults below. Call with the desktop lock held,
// which also guards the cascade counter.
void PlaceNewWindow(WindowState& w, int x, int y, int width, int height) {
  if (!w.TopLevel()) {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  } else {
    static int cascade = 0;
    if (x == CW_USEDEFAULT) {
      // The offsets run 40, 64 and so on up to 208, and the ninth window starts again at 40.
      x = y = kCascadeStart + kCascadeStep * (cascade++ % kCascadeSteps);
    }
    if (width == CW_USEDEFAULT) {
      const SIZE screen = GetScreenSize();
      width = screen.cx * 3 / 4, height = screen.cy * 3 / 4;
    }
  }
  // A negative size becomes 0, so right and bottom never lie before left and top.
  w.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
}

// Removes a window for good, after WM_NCDESTROY.
void Forget(HWND window) {
  // Copied out under the lock, since the window's state may die with its table entry while the
  // queue is still needed below.
  std::shared_ptr<ThreadQueue> queue;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.Find(window);
    if (w == nullptr) return;
    std::vector<HWND>& siblings = d.SiblingsOf(*w);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    --w->cls->windows;
    queue = w->queue;
    d.table.Remove(HandleValue(window));
  }
  // Timers belong to the owning thread alone and have no lock, so they are touched only when that
  // thread is the caller.
  if (queue.get() == CurrentQueueIfAny()) queue->timers.KillAll(window);
}

thread_local CreationHookSlot t_creationHook;

}  // namespace

// Affects the calling thread only. The former slot is returned so that a nested user can put it
// back when done.
CreationHookSlot SetWindowCreationHook(CreationHookSlot slot) {
  const CreationHookSlot previous = t_creationHook;
  t_creationHook = slot;
  return previous;
}

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menuOrId, HINSTANCE instance, void* param) {
  std::shared_ptr<WindowClassEntry> cls = FindWindowClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if ((style & WS_CHILD) && parent == nullptr) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  Desktop& d = TheDesktop();
  auto w = std::make_shared<WindowState>();
  w->cls = cls;
  // The creating thread becomes the window's owner; its queue is made here if it had none.
  w->queue = CurrentQueue();
  w->style = style & ~WS_VISIBLE;  // shown after WM_CREATE
  w->exStyle = exStyle;
  w->instance = instance;
  w->id = reinterpret_cast<LONG_PTR>(menuOrId);
  HWND window;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    // Each window has its own copy of the procedure, so replacing it through SetWindowLongPtr
    // leaves the class and its other windows alone.
    w->proc = cls->wc.lpfnWndProc;
    w->extra.assign(static_cast<size_t>(cls->wc.cbWndExtra), 0);
    // The desktop as parent counts as no parent: neither parent nor owner is set.
    if (parent != nullptr && parent != DesktopHandle()) {
      const WindowState* p = d.Find(parent);
      if (p == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      if (style & WS_CHILD) {
        w->parent = parent;
      } else {
        // An owner is a top-level window: a popup created with a button as its parent is owned by
        // the window the button sits in.
        w->owner = d.TopLevelOf(*p).handle;
      }
    }
    PlaceNewWindow(*w, x, y, width, height);
    // No list or class count names the window yet, so the failure below has nothing to undo.
    window = HandleFromValue<HWND>(d.table.Add(w));
    if (window == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return nullptr;
    }
    w->handle = window;
    ++cls->windows;
    if (w->TopLevel()) {
      // The front of the list is the top of the z-order, so a new top-level window starts above
      // the others before KeepTopmostFirst orders them.
      d.topLevels.insert(d.topLevels.begin(), window);
      d.KeepTopmostFirst();
      EnsureSurfaceLocked(*w);
    } else {
      d.Get(w->parent).children.push_back(window);  // the bottom of the z-order
    }
  }

  // From here on the desktop lock is free, because the hook and the message handlers may call
  // functions that take it. The hook sees the window before its first message.
  if (t_creationHook.hook != nullptr) t_creationHook.hook(window, t_creationHook.context);
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menuOrId;
  cs.hwndParent = parent;
  cs.cx = w->Width(), cs.cy = w->Height(), cs.x = w->rect.left, cs.y = w->rect.top;
  // The style as requested, so a handler can see WS_VISIBLE here although the window's own style
  // doesn't have it yet.
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // A zero answer to WM_NCCREATE or -1 to WM_CREATE cancels the creation. After a refused
  // WM_NCCREATE, WM_CREATE isn't sent, but DestroyWindow still sends WM_DESTROY and WM_NCDESTROY,
  // so handlers must cope with a window they never finished setting up.
  if (!SendMessage(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      SendMessage(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  if (!IsWindow(window)) return nullptr;  // destroyed by its own handler
  RECT client;
  GetClientRect(window, &client);
  POINT origin{0, 0};
  // The client origin is reported in screen coordinates for a top-level window and in the parent's
  // client coordinates for a child.
  MapWindowPoints(window, w->TopLevel() ? nullptr : GetParent(window), &origin, 1);
  SendMessage(window, WM_SIZE, SIZE_RESTORED,
              MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
  // Each coordinate is packed into 16 bits, so -5 travels as 0xFFFB and the receiver has to read
  // it as signed.
  SendMessage(window, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
  // Showing comes last, when the window has had its size and position. Both handlers above may
  // have destroyed it, hence the repeated IsWindow; w itself stays valid through the shared
  // pointer.
  if ((style & WS_VISIBLE) && IsWindow(window)) ShowWindow(window, SW_SHOW);
  return IsWindow(window) ? window : nullptr;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menuOrId, HINSTANCE instance, void* param) {
  return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menuOrId, instance,
                        param);
}

BOOL DestroyWindow(HWND window) {
  Desktop& d = TheDesktop();
  std::vector<HWND> owned, subtree;
  HMENU menu = nullptr, systemMenu = nullptr;
  bool wasActive = false, focusLost = false;
  HWND topLevel = nullptr, owner = nullptr;
  {
    // Everything needed later is gathered in this one locked pass, because the messages below must
    // be sent without the lock and the state is gone after Forget.
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.FindOwn(window);
    if (w == nullptr) return FALSE;
    // A handler that calls DestroyWindow again for the same window ends here, so the messages
    // aren't sent twice.
    if (w->destroying) return TRUE;
    w->destroying = true;
    for (HWND top : d.topLevels)
      if (d.Get(top).owner == window) owned.push_back(top);
    // Must come before WS_VISIBLE is cleared, which would make the window count as hidden and
    // leave the area under a child unpainted.
    if (d.Shown(*w)) {
      if (w->TopLevel())
        topLevel = window;
      else
        InvalidateCoveredLocked(d, *w, w->rect);
    }
    w->style &= ~WS_VISIBLE;
    focusLost = DropFocusAndCaptureLocked(d, window);
    if (d.active == window) {
      d.active = nullptr;
      wasActive = true;
    }
    owner = w->owner;
    subtree = d.Subtree(window);
    // For a child the same field holds its control id, which must not be taken for a menu handle.
    if (w->TopLevel() && !(w->style & WS_CHILD)) menu = reinterpret_cast<HMENU>(w->id);
    systemMenu = w->systemMenu;
    if (topLevel == nullptr) topLevel = d.TopLevelOf(*w).handle;
  }
  (void)focusLost;  // a dying window is told nothing more about the focus
  // A dialog destroyed from inside a nested call (its owner going while it is open) may be the
  // one a modal loop of this thread waits on: the loop is woken to see it gone.
  const bool wakeLoop = topLevel == window && FindDialogState(window) != nullptr;
  // Owned windows go through their whole destruction before this one gets its WM_DESTROY, so their
  // handlers still find the owner.
  for (HWND o : owned) DestroyWindow(o);
  // WM_DESTROY from the window down, WM_NCDESTROY from the leaves up.
  for (HWND h : subtree)
    if (IsWindow(h)) SendMessage(h, WM_DESTROY, 0, 0);
  // The subtree lists parents before children, so walking it backwards turns A, B, C (each inside
  // the one before) into C, B, A. Forget follows each WM_NCDESTROY at once: the handle is valid
  // during that message and not after it. Handlers may have destroyed some windows already, and
  // those are skipped.
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
    if (!IsWindow(*it)) continue;
    SendMessage(*it, WM_NCDESTROY, 0, 0);
    Forget(*it);
  }
  // A window's menu bar and system menu go with it.
  if (menu != nullptr) DestroyMenu(menu);
  if (systemMenu != nullptr) DestroyMenu(systemMenu);
  CurrentBackend().WindowChanged(topLevel);
  // Done after the window is forgotten, so it can't be chosen again. If another window was active,
  // the activation stays as it is.
  if (wasActive) ActivateAnother(owner);
  if (wakeLoop) PostMessage(nullptr, WM_NULL, 0, 0);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  if (window == DesktopHandle()) return TRUE;
  return TheDesktop().table.Find(HandleValue(window)) != nullptr ? TRUE : FALSE;
}

LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

// Negative indexes name fixed fields; from 0 on, an index is a byte offset into the extra bytes
// the class asked for. A result of 0 may be a stored value or a failure.
LONG_PTR GetWindowLongPtr(HWND window, int index) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.FindOrFail(window);
  if (w == nullptr) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_ID: return w->id;
    case GWLP_USERDATA: return w->userData;
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->TopLevel() ? w->owner : w->parent);
    default: break;
  }
  // The whole value must fit: with 16 extra bytes and an 8-byte LONG_PTR, offset 8 works and 9
  // fails. The sign is tested first, since a negative index would turn into a huge size_t.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR value;
  // Copied bytewise because the offset needn't be aligned for a LONG_PTR.
  std::memcpy(&value, w->extra.data() + index, sizeof value);
  return value;
}

// Only stores the value and returns the former one: no message is sent and nothing is repainted,
// so a changed style bit shows only when the caller sees to it. GWLP_HWNDPARENT can be read but
// not set: it fails as an invalid index.
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  WindowState* w = d.FindOrFail(window);
  if (w == nullptr) return 0;
  LONG_PTR previous;
  switch (index) {
    case GWLP_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWL_STYLE:
      previous = static_cast<LONG_PTR>(w->style);
      w->style = static_cast<DWORD>(value);
      return previous;
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return previous;
    case GWLP_ID:
      previous = w->id;
      w->id = value;
      return previous;
    case GWLP_USERDATA:
      previous = w->userData;
      w->userData = value;
      return previous;
    case GWLP_HINSTANCE:
      previous = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return previous;
    default: break;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  std::memcpy(&previous, w->extra.data() + index, sizeof previous);
  std::memcpy(w->extra.data() + index, &value, sizeof value);
  return previous;
}

BOOL SetProp(HWND window, LPCSTR name, HANDLE value) {
  if (name == nullptr) return FALSE;
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  WindowState* w = d.Find(window);
  if (w == nullptr) return FALSE;
  const std::string key = PropertyKey(name);
  // Replacing in place keeps one entry per key, which lets GetProp and RemoveProp stop at the
  // first match.
  for (auto& [k, v] : w->props)
    if (k == key) {
      v = value;
      return TRUE;
    }
  w->props.emplace_back(key, value);
  return TRUE;
}

HANDLE GetProp(HWND window, LPCSTR name) {
  if (name == nullptr) return nullptr;
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr) return nullptr;
  const std::string key = PropertyKey(name);
  for (const auto& [k, v] : w->props)
    if (k == key) return v;
  return nullptr;
}

HANDLE RemoveProp(HWND window, LPCSTR name) {
  if (name == nullptr) return nullptr;
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  WindowState* w = d.Find(window);
  if (w == nullptr) return nullptr;
  const std::string key = PropertyKey(name);
  for (auto it = w->props.begin(); it != w->props.end(); ++it)
    if (it->first == key) {
      // The value is handed back, not released: the window only stored the handle, and the caller
      // decides what becomes of it.
      HANDLE value = it->second;
      w->props.erase(it);
      return value;
    }
  return nullptr;
}

BOOL SetWindowText(HWND window, LPCSTR text) {
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.Find(window);
    if (w == nullptr) return FALSE;
    // Sending would need the owner to run its handler, so the text is written directly and the
    // owner is woken to redraw the frame. The window's procedure sees no WM_SETTEXT in this case.
    if (!OnOwnerThread(*w)) {
      // Another thread's window: its default handling, done here.
      w->text = text != nullptr ? text : "";
      w->frameDirty = true;
      w->queue->Wake();
      return TRUE;
    }
  }
  // Sent after the block above has released the lock, since the handler may take it.
  return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowText(HWND window, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = d.Find(window);
    if (w == nullptr) {
      buffer[0] = '\0';
      return 0;
    }
    if (!OnOwnerThread(*w)) {
      // The size counts the terminator: a buffer of 10 takes at most 9 bytes of text.
      const std::string cut = CutUtf8(w->text, static_cast<size_t>(size - 1));
      std::memcpy(buffer, cut.data(), cut.size());
      buffer[cut.size()] = '\0';
      return static_cast<int>(cut.size());
    }
  }
  return static_cast<int>(
      SendMessage(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND window) {
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = d.Find(window);
    if (w == nullptr) return 0;
    if (!OnOwnerThread(*w)) return static_cast<int>(w->text.size());
  }
  return static_cast<int>(SendMessage(window, WM_GETTEXTLENGTH, 0, 0));
}

std::string GetWindowString(HWND window) {
  const int length = GetWindowTextLength(window);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  // One byte more than the length is offered for the terminator. The string is then cut to what
  // was copied, since the text may have changed between the two calls.
  text.resize(static_cast<size_t>(GetWindowText(window, text.data(), length + 1)));
  return text;
}

HWND GetDesktopWindow() { return DesktopHandle(); }

HWND GetParent(HWND window) {
  // A top-level window answers with its owner, which may be null; GetAncestor with GA_PARENT gives
  // the desktop instead.
  return WithWindow(window, HWND{},
                    [](Desktop&, WindowState& w) { return w.TopLevel() ? w.owner : w.parent; });
}

HWND SetParent(HWND child, HWND newParent) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  WindowState* w = d.Find(child);
  if (w == nullptr || w->TopLevel() || newParent == nullptr || d.Find(newParent) == nullptr) return nullptr;
  // A window may not become a child of itself or of one of its descendants.
  for (const WindowState* p = d.Find(newParent); p != nullptr;
       p = p->TopLevel() ? nullptr : d.Find(p->parent))
    if (p->handle == child) return nullptr;
  HWND previous = w->parent;
  // Invalidated before and after the move: the rectangle is relative to the parent, so the same
  // numbers cover another place once the parent changes.
  if (d.Shown(*w)) InvalidateCoveredLocked(d, *w, w->rect);
  std::vector<HWND>& old = d.Get(previous).children;
  old.erase(std::remove(old.begin(), old.end(), child), old.end());
  w->parent = newParent;
  // Placed at the top of the new parent's z-order, whereas a newly created child starts at the
  // bottom.
  d.Get(newParent).children.insert(d.Get(newParent).children.begin(), child);
  if (d.Shown(*w)) InvalidateCoveredLocked(d, *w, w->rect);
  return previous;
}

HWND GetWindow(HWND window, UINT relation) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr) return nullptr;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  // The list includes the window itself and runs from top to bottom. Among A, B, C the next after
  // B is C, and A has no previous one.
  const std::vector<HWND>& siblings = d.SiblingsOf(*w);
  const auto at = std::find(siblings.begin(), siblings.end(), window);
  switch (relation) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    case GW_HWNDNEXT: return at + 1 < siblings.end() ? *(at + 1) : nullptr;
    case GW_HWNDPREV: return at != siblings.begin() ? *(at - 1) : nullptr;
    default: return nullptr;
  }
}

HWND GetAncestor(HWND window, UINT flags) {
  return WithWindow(window, HWND{}, [flags](Desktop& d, WindowState& w) -> HWND {
    if (flags == GA_PARENT) return w.TopLevel() ? DesktopHandle() : w.parent;
    return flags == GA_ROOT ? d.TopLevelOf(w).handle : nullptr;
  });
}

BOOL IsChild(HWND parent, HWND window) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  // Climbs parent links, so a descendant at any depth counts. It stops at a top-level window:
  // being owned doesn't make a window a child, and a window isn't its own child.
  while (w != nullptr && !w->TopLevel()) {
    if (w->parent == parent) return TRUE;
    w = d.Find(w->parent);
  }
  return FALSE;
}

HWND GetDlgItem(HWND parent, int id) {
  return WithWindow(parent, HWND{}, [id](Desktop& d, WindowState& p) -> HWND {
    // Looks at direct children only; when two share an id, the one higher in the z-order wins.
    for (HWND child : p.children)
      if (d.Get(child).id == id) return child;
    return nullptr;
  });
}

int GetDlgCtrlID(HWND window) { return static_cast<int>(GetWindowLongPtr(window, GWLP_ID)); }

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (proc == nullptr) return FALSE;
  // The handles are collected first so that proc runs without the lock and may create or destroy
  // windows. Those destroyed meanwhile are skipped, and new ones aren't visited.
  std::vector<HWND> all;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    if (parent == nullptr || parent == DesktopHandle()) {
      for (HWND top : d.topLevels) {
        std::vector<HWND> sub = d.Subtree(top);
        all.insert(all.end(), sub.begin(), sub.end());
      }
    } else {
      if (d.Find(parent) == nullptr) return FALSE;
      all = d.Subtree(parent);
      // The subtree starts with the parent itself, which isn't one of its children.
      all.erase(all.begin());
    }
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) break;
  // TRUE even when proc stopped the walk early.
  return TRUE;
}

}  // namespace platform
