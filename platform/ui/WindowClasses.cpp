/*
 * Keeps the process's window classes in one map keyed by upper-cased name, and answers questions
 * about a window's class. Registration copies the caller's description into a shared entry, which
 * FindWindowClass hands out by name or atom; calls that take a window reach the same entry through
 * the window's state. The registry's lock guards the map and the atom counter, while the desktop's
 * lock guards class data and window counts once an entry is in use. No function here holds both
 * locks at once.
 */
#include "platform/ui/WindowClasses.h"

#include <cctype>
#include <cstring>
#include <map>

#include "platform/core/LastError.h"
#include "platform/core/Win32Errors.h"
#include "platform/ui/SystemClasses.h"

namespace platform {
namespace {

constexpr ATOM kFirstClassAtom = 0xC000;

struct ClassRegistry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<WindowClassEntry>> byName;  // upper-cased names
  ATOM nextAtom = kFirstClassAtom;
};

// Allocated once and never freed, so the registry can still be used while static objects are being
// destroyed at exit.
ClassRegistry& Registry() {
  static ClassRegistry* registry = new ClassRegistry;
  return *registry;
}

std::string Key(const char* name) {
  std::string key(name);
  // The cast to unsigned char matters: toupper is undefined for negative values, which bytes of
  // UTF-8 text can be where char is signed.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

std::shared_ptr<WindowClassEntry> FindWindowClass(LPCSTR nameOrAtom) {
  if (nameOrAtom == nullptr) return nullptr;
  // Must come before the lock is taken: the mutex is not recursive, and registering a class takes
  // it too.
  EnsureSystemClasses();
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.lock);
  if (IS_INTRESOURCE(nameOrAtom)) {
    // An atom travels in the pointer's own value, so it is never dereferenced; the map has no
    // index by atom and is searched entry by entry.
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(nameOrAtom));
    for (auto& [key, entry] : r.byName)
      if (entry->atom == atom) return entry;
    return nullptr;
  }
  auto it = r.byName.find(Key(nameOrAtom));
  return it == r.byName.end() ? nullptr : it->second;
}

ATOM RegisterClassEx(const WNDCLASSEX* wc) {
  if (wc == nullptr || wc->lpszClassName == nullptr || IS_INTRESOURCE(wc->lpszClassName) ||
      wc->lpszClassName[0] == '\0' || wc->lpfnWndProc == nullptr || wc->cbWndExtra < 0 ||
      wc->cbClsExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.lock);
  const std::string key = Key(wc->lpszClassName);
  if (r.byName.count(key) != 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // Atoms run from 0xC000 to 0xFFFF. The increment after the last wraps the 16-bit counter to 0,
  // where it stays and refuses every further class; atoms of unregistered classes are not reused.
  if (r.nextAtom == 0) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return 0;
  }
  auto entry = std::make_shared<WindowClassEntry>();
  entry->atom = r.nextAtom++;
  entry->name = wc->lpszClassName;
  entry->wc = *wc;
  // The copied structure still points at the caller's strings, which may not outlive the call, so
  // the pointers are turned to the entry's own copies. A menu name that is a resource number is no
  // string and stays as it is.
  entry->wc.lpszClassName = entry->name.c_str();
  if (wc->lpszMenuName != nullptr && !IS_INTRESOURCE(wc->lpszMenuName)) {
    entry->menuName = wc->lpszMenuName;
    entry->wc.lpszMenuName = entry->menuName.c_str();
  }
  r.byName.emplace(key, entry);
  return entry->atom;
}

ATOM RegisterClass(const WNDCLASS* wc) {
  if (wc == nullptr) return 0;
  WNDCLASSEX ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassEx(&ex);
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
  std::shared_ptr<WindowClassEntry> entry = FindWindowClass(className);
  if (!entry) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    // The count is read under the desktop's lock, which is released before the registry's is
    // taken.
    if (entry->windows > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  }
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.lock);
  // Erased by the entry's own name, because className may have been an atom. Holders of the shared
  // entry keep it alive after this.
  r.byName.erase(Key(entry->name.c_str()));
  return TRUE;
}

BOOL GetClassInfoEx(HINSTANCE, LPCSTR className, WNDCLASSEX* out) {
  std::shared_ptr<WindowClassEntry> entry = FindWindowClass(className);
  if (!entry || out == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The strings in the copy belong to the entry, so they last only as long as it does.
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  *out = entry->wc;
  return TRUE;
}

int GetClassName(HWND window, char* buffer, int size) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr || buffer == nullptr || size <= 0) return 0;
  // One byte is kept for the zero: with size 4, "Button" gives "But" and the answer 3.
  const size_t n = std::min(w->cls->name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, w->cls->name.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

ULONG_PTR GetClassLongPtr(HWND window, int index) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr) return 0;
  const WNDCLASSEX& wc = w->cls->wc;
  switch (index) {
    case GCL_STYLE: return wc.style;
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(wc.hCursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(wc.hIcon);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(wc.lpfnWndProc);
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(wc.cbWndExtra);
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

ULONG_PTR SetClassLongPtr(HWND window, int index, LONG_PTR value) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  WindowState* w = d.Find(window);
  if (w == nullptr) return 0;
  // A reference into the entry shared by the class's windows, so a change made through one window
  // is read back through the others.
  WNDCLASSEX& wc = w->cls->wc;
  ULONG_PTR previous;
  switch (index) {
    case GCL_STYLE:
      previous = wc.style;
      wc.style = static_cast<UINT>(value);
      break;
    case GCLP_HBRBACKGROUND:
      previous = reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
      wc.hbrBackground = reinterpret_cast<HBRUSH>(value);
      break;
    case GCLP_HCURSOR:
      previous = reinterpret_cast<ULONG_PTR>(wc.hCursor);
      wc.hCursor = reinterpret_cast<HCURSOR>(value);
      break;
    case GCLP_HICON:
      previous = reinterpret_cast<ULONG_PTR>(wc.hIcon);
      wc.hIcon = reinterpret_cast<HICON>(value);
      break;
    case GCLP_WNDPROC:
      previous = reinterpret_cast<ULONG_PTR>(wc.lpfnWndProc);
      wc.lpfnWndProc = reinterpret_cast<WNDPROC>(value);
      break;
    // GCL_CBWNDEXTRA ends here too: it can be read but not set.
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
  return previous;
}

}  // namespace platform
