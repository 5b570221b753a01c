/*
 * Wraps menu handles in objects of two kinds. An object that gets its menu through Attach, which
 * creation and loading also use, is listed in Held and destroys the menu with itself. A temporary
 * object from FromHandle is not listed there and leaves the menu alone when it goes. Both maps are
 * per thread, so a handle should be attached, looked up and released on the same thread.
 */
#include "platform/ui/framework/Menu.h"

#include <map>
#include <memory>

namespace platform {
namespace {

// Menus held by objects, per thread (a menu is used by one thread at a time).
std::map<HMENU, CMenu*>& Held() {
  thread_local std::map<HMENU, CMenu*> held;
  return held;
}

}  // namespace

CMenu::~CMenu() {
  if (m_hMenu != nullptr && !temporary_) {
    // The entry goes before the menu, so that Held keeps no pointer to a dead object.
    Held().erase(m_hMenu);
    platform::DestroyMenu(m_hMenu);
  }
}

CMenu* CMenu::FromHandlePermanent(HMENU menu) {
  auto it = Held().find(menu);
  return it != Held().end() ? it->second : nullptr;
}

// Held is not consulted, so even a menu with a holding object yields a separate temporary one; use
// FromHandlePermanent to reach overrides of DrawItem. Repeated calls for one handle return the
// same object.
CMenu* CMenu::FromHandle(HMENU menu) {
  if (menu == nullptr) return nullptr;
  thread_local std::map<HMENU, std::unique_ptr<CMenu>> temporaries;
  std::unique_ptr<CMenu>& object = temporaries[menu];
  if (!object) {
    object = std::make_unique<CMenu>();
    // Set directly rather than by Attach, which would enter the temporary object in Held as the
    // holder.
    object->m_hMenu = menu;
    object->temporary_ = true;
  }
  return object.get();
}

// An object holds one menu at a time: Detach or DestroyMenu must come before another Attach. A
// null handle is refused, which is how a failed creation or load becomes FALSE.
BOOL CMenu::Attach(HMENU menu) {
  if (m_hMenu != nullptr || menu == nullptr) return FALSE;
  m_hMenu = menu;
  Held()[menu] = this;
  return TRUE;
}

// The caller takes over the menu, as the destructor finds no handle to destroy.
HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  if (menu != nullptr && !temporary_) Held().erase(menu);
  m_hMenu = nullptr;
  return menu;
}

BOOL CMenu::CreateMenu() { return Attach(platform::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(platform::CreatePopupMenu()); }
BOOL CMenu::LoadMenu(UINT id, HINSTANCE module) {
  return Attach(platform::LoadMenu(module, MAKEINTRESOURCE(static_cast<WORD>(id))));
}
BOOL CMenu::DestroyMenu() {
  Held().erase(m_hMenu);
  const BOOL done = platform::DestroyMenu(m_hMenu);
  // Cleared so that the destructor does not destroy the same menu again.
  m_hMenu = nullptr;
  return done;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  return platform::AppendMenu(m_hMenu, flags, idOrPopup, text);
}
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  return platform::InsertMenu(m_hMenu, position, flags, idOrPopup, text);
}
BOOL CMenu::DeleteMenu(UINT position, UINT flags) { return platform::DeleteMenu(m_hMenu, position, flags); }
BOOL CMenu::RemoveMenu(UINT position, UINT flags) { return platform::RemoveMenu(m_hMenu, position, flags); }
UINT CMenu::CheckMenuItem(UINT item, UINT check) { return platform::CheckMenuItem(m_hMenu, item, check); }
BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags) {
  return platform::CheckMenuRadioItem(m_hMenu, first, last, check, flags);
}
UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
  // The -1 that reports a missing item becomes 0xFFFFFFFF as a UINT.
  return static_cast<UINT>(platform::EnableMenuItem(m_hMenu, item, enable));
}
int CMenu::GetMenuItemCount() const { return platform::GetMenuItemCount(m_hMenu); }
UINT CMenu::GetMenuItemID(int position) const { return platform::GetMenuItemID(m_hMenu, position); }
UINT CMenu::GetMenuState(UINT item, UINT flags) const { return platform::GetMenuState(m_hMenu, item, flags); }
// The popup comes back as a temporary object, so the caller must not delete it; a position without
// a popup gives null.
CMenu* CMenu::GetSubMenu(int position) const { return FromHandle(platform::GetSubMenu(m_hMenu, position)); }
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, HWND owner, const RECT* rect) {
  return platform::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner, rect);
}

}  // namespace platform
