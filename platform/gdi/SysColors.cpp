// The system colour table: the platform's standard scheme until SetSysColors changes it.
#include <array>
#include <atomic>

#include "platform/gdi/Gdi.h"

namespace platform {
namespace {

// Builds the table on the first call. A function-local static is initialised once even when
// several threads arrive together. The array is never deleted, so it can still be read by
// destructors that run at program exit. Callers must check the index first, as operator[] does
// not.
std::array<std::atomic<COLORREF>, kSysColorCount>& Table() {
  static std::array<std::atomic<COLORREF>, kSysColorCount>* table = [] {
    // An entry's position is its colour index, so the unused entry 25 has to stay: it keeps
    // COLOR_HOTLIGHT at 26.
    static constexpr COLORREF kStandard[kSysColorCount] = {
        RGB(212, 208, 200),  // COLOR_SCROLLBAR
        RGB(58, 110, 165),   // COLOR_BACKGROUND
        RGB(10, 36, 106),    // COLOR_ACTIVECAPTION
        RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
        RGB(212, 208, 200),  // COLOR_MENU
        RGB(255, 255, 255),  // COLOR_WINDOW
        RGB(0, 0, 0),        // COLOR_WINDOWFRAME
        RGB(0, 0, 0),        // COLOR_MENUTEXT
        RGB(0, 0, 0),        // COLOR_WINDOWTEXT
        RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
        RGB(212, 208, 200),  // COLOR_ACTIVEBORDER
        RGB(212, 208, 200),  // COLOR_INACTIVEBORDER
        RGB(128, 128, 128),  // COLOR_APPWORKSPACE
        RGB(10, 36, 106),    // COLOR_HIGHLIGHT
        RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
        RGB(212, 208, 200),  // COLOR_BTNFACE
        RGB(128, 128, 128),  // COLOR_BTNSHADOW
        RGB(128, 128, 128),  // COLOR_GRAYTEXT
        RGB(0, 0, 0),        // COLOR_BTNTEXT
        RGB(212, 208, 200),  // COLOR_INACTIVECAPTIONTEXT
        RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
        RGB(64, 64, 64),     // COLOR_3DDKSHADOW
        RGB(212, 208, 200),  // COLOR_3DLIGHT
        RGB(0, 0, 0),        // COLOR_INFOTEXT
        RGB(255, 255, 225),  // COLOR_INFOBK
        RGB(181, 181, 181),  // (unused)
        RGB(0, 0, 128),      // COLOR_HOTLIGHT
        RGB(166, 202, 240),  // COLOR_GRADIENTACTIVECAPTION
        RGB(192, 192, 192),  // COLOR_GRADIENTINACTIVECAPTION
        RGB(10, 36, 106),    // COLOR_MENUHILIGHT
        RGB(212, 208, 200),  // COLOR_MENUBAR
    };
    auto* t = new std::array<std::atomic<COLORREF>, kSysColorCount>;
    // Atomics cannot be copied as an array, so they are set one by one.
    for (int i = 0; i < kSysColorCount; ++i) (*t)[static_cast<size_t>(i)] = kStandard[i];
    return t;
  }();
  return *table;
}

}  // namespace

COLORREF GetSysColor(int index) {
  // 0 is also black, so the result alone does not tell a bad index from a black entry.
  if (index < 0 || index >= kSysColorCount) return 0;
  return Table()[static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

BOOL SetSysColors(int count, const int* indexes, const COLORREF* colors) {
  // Null arrays pass only with a count of 0, which changes nothing and succeeds.
  if (count < 0 || (count > 0 && (indexes == nullptr || colors == nullptr))) return FALSE;
  // Indexes out of range are skipped and the call still returns TRUE; for a repeated index the
  // last colour stays. The mask clears the top byte, so GetSysColor returns plain 0x00BBGGRR
  // values.
  for (int i = 0; i < count; ++i)
    if (indexes[i] >= 0 && indexes[i] < kSysColorCount)
      Table()[static_cast<size_t>(indexes[i])].store(colors[i] & 0xFFFFFF, std::memory_order_relaxed);
  return TRUE;
}

}  // namespace platform
