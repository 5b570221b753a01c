#pragma once
// What one module's resources file holds, as data: strings, menus, accelerator tables, dialog
// templates, bitmaps, icons, cursors and typed data. Names are resource names as the platform
// spells them: a number (MAKEINTRESOURCE) or a text; NameKey makes the key of either.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Dialogs.h"
#include "platform/win32/Menus.h"
#include "platform/win32/Types.h"
#include "platform/win32/WindowStyles.h"

namespace platform {

// The key of a resource name: "#110" for a number, the upper-cased text for a name (names
// compare without regard to ASCII case, as the platform's do). A text "#110" is the number 110.
std::string NameKey(LPCSTR name);
std::string NameKey(int id);

// One control of a dialog template. Positions are in dialog units.
struct DialogItemTemplate {
  std::string className;
  // The control's text; for an icon or bitmap static the resource name of its picture
  // ("#128" or a name).
  std::string text;
  int id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
};

// A dialog as its template describes it, in dialog units. The dialog manager creates the dialog
// window from it and then its controls in this order, which is also their tab order.
struct DialogTemplate {
  static constexpr DWORD kDefaultStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  DWORD style = kDefaultStyle;
  DWORD exStyle = 0;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  std::string caption;
  std::string className;  // empty: the dialog class
  std::string menu;       // a menu resource's key, empty for none
  int pointSize = 8;
  std::string fontFace = "MS Shell Dlg";
  std::vector<DialogItemTemplate> items;
};

// One menu item; a popup has items of its own. flags are MF_ values (MF_POPUP, MF_SEPARATOR,
// MF_GRAYED, MF_CHECKED, MF_DEFAULT) and MFT_RADIOCHECK.
struct MenuTemplateItem {
  std::string text;
  UINT id = 0;
  UINT flags = 0;
  std::vector<MenuTemplateItem> items;
};

struct MenuTemplate {
  std::vector<MenuTemplateItem> items;
};

// An icon or cursor: its images (BMP files of 32 bits per pixel whose fourth byte is the
// opacity), the hot spot of a cursor.
struct IconResource {
  std::vector<std::vector<uint8_t>> images;
  POINT hotspot;
  bool cursor = false;
};

struct ResourceSet {
  std::map<int, std::string> strings;
  std::map<std::string, MenuTemplate> menus;
  std::map<std::string, std::vector<ACCEL>> accelerators;
  std::map<std::string, DialogTemplate> dialogs;
  std::map<std::string, std::vector<uint8_t>> bitmaps;  // BMP files
  std::map<std::string, IconResource> icons;
  std::map<std::string, IconResource> cursors;
  std::map<std::pair<std::string, std::string>, std::vector<uint8_t>> data;  // by type key and name key
};

}  // namespace platform
