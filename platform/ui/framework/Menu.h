#pragma once
// The class framework's menu object over an HMENU.
#include "platform/ui/MenuCalls.h"
#include "platform/win32/Controls.h"

namespace platform {

class CMenu {
 public:
  CMenu() = default;
  // Destroys the menu it holds, unless it was detached.
  virtual ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  HMENU m_hMenu = nullptr;
  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }

  // A temporary object for a handle (it lasts while the thread runs and never destroys the menu).
  static CMenu* FromHandle(HMENU menu);
  // The object holding the menu (by Attach or creation), or null.
  static CMenu* FromHandlePermanent(HMENU menu);

  BOOL Attach(HMENU menu);
  HMENU Detach();
  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  BOOL LoadMenu(UINT id, HINSTANCE module = nullptr);
  BOOL DestroyMenu();

  BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, LPCSTR text = nullptr);
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, LPCSTR text = nullptr);
  BOOL DeleteMenu(UINT position, UINT flags);
  BOOL RemoveMenu(UINT position, UINT flags);
  UINT CheckMenuItem(UINT item, UINT check);
  BOOL CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags);
  UINT EnableMenuItem(UINT item, UINT enable);
  int GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;
  UINT GetMenuState(UINT item, UINT flags) const;
  CMenu* GetSubMenu(int position) const;
  BOOL TrackPopupMenu(UINT flags, int x, int y, HWND owner, const RECT* rect = nullptr);

  // Owner-drawn items: the owner window's object passes WM_MEASUREITEM and WM_DRAWITEM of
  // ODT_MENU on to the object holding the menu.
  virtual void MeasureItem(MEASUREITEMSTRUCT*) {}
  virtual void DrawItem(DRAWITEMSTRUCT*) {}

 private:
  bool temporary_ = false;
};

}  // namespace platform
