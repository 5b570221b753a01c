#pragma once
// The popup menu with a 16x16 icon before each item's text: owner-drawn items of one width (the
// widest text plus 28 pixels) and 18 pixels high, shown next to a control.
#include <map>
#include <string>

#include "platform/ui/framework/Framework.h"
#include "pocketlite/App/WindowTypes.h"

namespace PocketLite {

inline constexpr int kIconMenuItemHeight = 18;
inline constexpr int kIconMenuExtraWidth = 28;

class CIconMenu : public platform::CMenu {
 public:
  CIconMenu() = default;
  ~CIconMenu() override;

  // An empty popup menu.
  BOOL Create();
  // Adds an item; its text is measured with dc (null: the screen's, with the default font).
  BOOL Append(UINT id, const std::string& text, HICON icon, HDC dc = nullptr);
  // Shows the menu beside rect (the control's rectangle in owner's client coordinates) and sends
  // the chosen command to owner; where the menu goes: see MenuPosition.
  void Track(HWND owner, const RECT& rect);
  void Destroy();

  int WidestText() const { return m_nWidest; }
  int Count() const { return m_nCount; }

  void MeasureItem(MEASUREITEMSTRUCT* item) override;
  void DrawItem(DRAWITEMSTRUCT* item) override;

 private:
  struct Item {
    HICON icon = nullptr;
    std::string text;
  };
  std::map<UINT, Item> m_Items;
  int m_nCount = 0;
  int m_nWidest = 0;
};

// Where a menu of that size goes for a control at screenRect in its window, standing at area on
// the screen: below the control when its top lies in the window's upper half, else above it;
// left-aligned with it when its left edge lies in the left half, else right-aligned. The menu's
// top-left corner. The window's halves rather than the screen's: a window manager may have moved
// the window anywhere on a larger display.
POINT MenuPosition(const RECT& screenRect, SIZE menu, const RECT& area);

}  // namespace PocketLite
