#pragma once
// The menus behind HMENU handles, for the menu calls, the menu bar, popup windows and tracking.
// A menu is used by one thread at a time (the thread of the windows that show it).
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Types.h"

namespace platform {

struct MenuItem {
  UINT id = 0;
  std::string text;
  UINT flags = 0;  // MF_ and MFT_ bits: kind (MF_POPUP, MF_SEPARATOR) and state (MF_GRAYED...)
  HMENU popup = nullptr;
  ULONG_PTR data = 0;
  // An owner-drawn item's size, as its owner answered WM_MEASUREITEM when the menu last opened.
  SIZE measured{};

  bool OwnerDrawn() const;

  bool Separator() const;
  bool Popup() const;
  bool Enabled() const;  // neither grayed nor disabled, and no separator
  // The text before a tab (what is drawn at the left) and after it (the shortcut).
  std::string Label() const;
  std::string Shortcut() const;
};

struct MenuObject {
  bool popup = false;
  std::vector<MenuItem> items;
};

// The menu of a handle, or null.
std::shared_ptr<MenuObject> FindMenu(HMENU menu);

// The menu and index of an item named by command (searched in popups too) or position.
bool LocateMenuItem(HMENU menu, UINT item, UINT flags, std::shared_ptr<MenuObject>* owner, size_t* index);

// The menu whose owner-drawn items are being measured on this thread (MenuBeingMeasured).
HMENU& MeasuringMenu();

// The menu font (the default GUI font; bold for default items).
HFONT MenuFont(bool bold);

}  // namespace platform
