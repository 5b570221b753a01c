/*
 * Draws the system icons in code and hands out one shared handle per id. SystemIcon looks in a
 * process-wide map under a lock; on a miss it has Draw or DrawApplication fill a 32-bit surface,
 * wraps that in an icon and stores the handle. Draw works on a temporary GDI bitmap first, because
 * DrawText lays down the glyph, and then copies the pixels to the surface.
 */
#include "platform/ui/SystemIcons.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/ui/ResourceCalls.h"

namespace platform {
namespace {

constexpr int kSize = 32;
constexpr int kSamples = 4;  // per side, for smooth edges

// How much of the pixel at (x, y) a shape covers (0 to 1), from kSamples x kSamples points.
template <class Inside>
double Coverage(int x, int y, Inside inside) {
  // The points sit at the centres of sub-cells (0.125, 0.375, 0.625 and 0.875 into the pixel), so
  // 12 of the 16 points inside give 0.75.
  int hits = 0;
  for (int sy = 0; sy < kSamples; ++sy)
    for (int sx = 0; sx < kSamples; ++sx)
      hits += inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples) ? 1 : 0;
  return static_cast<double>(hits) / (kSamples * kSamples);
}

// t runs from 0, which gives a, to 1, which gives b; outside that range a channel could leave 0 to
// 255. Mixing 100 and 200 at 0.25 gives 125.
COLORREF Mix(COLORREF a, COLORREF b, double t) {
  const auto ch = [t](int x, int y) { return static_cast<BYTE>(std::lround(x + (y - x) * t)); };
  return RGB(ch(GetRValue(a), GetRValue(b)), ch(GetGValue(a), GetGValue(b)), ch(GetBValue(a), GetBValue(b)));
}

struct Shape {
  COLORREF fill;
  COLORREF edge;
  const char* glyph;
  COLORREF glyphColor;
  bool triangle;
};

// Draws the shape and its glyph into a 32-bit surface whose fourth byte marks the opaque pixels.
// Edge pixels are mixed with the button face, the colour icons are mostly shown on.
std::shared_ptr<Surface> Draw(const Shape& shape) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, kSize, kSize);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const double c = kSize / 2.0;
  const auto circle = [c](double r) {
    return [c, r](double x, double y) { return (x - c) * (x - c) + (y - c) * (y - c) <= r * r; };
  };
  const auto triangle = [](double inset) {
    return [inset](double x, double y) {
      // With inset 0 the apex is at y 2 and the base at y 30 spans x 1 to 31. A larger inset moves
      // all three sides inwards, which leaves a band of the edge colour around the fill.
      const double top = 2 + inset, bottom = 30 - inset, half = (y - top) * 15.0 / 28.0;
      return y >= top && y <= bottom && x >= 16 - half + inset * 0.5 && x <= 16 + half - inset * 0.5;
    };
  };
  std::vector<double> opaque(kSize * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double outer = shape.triangle ? Coverage(x, y, triangle(0)) : Coverage(x, y, circle(15));
      const double inner = shape.triangle ? Coverage(x, y, triangle(1.6)) : Coverage(x, y, circle(13.8));
      // Two blends in turn: inner chooses between edge and fill, then outer lays that over the
      // button face, so a pixel outside the shape ends as plain face.
      const COLORREF body = Mix(shape.edge, shape.fill, inner);
      SetPixel(dc, x, y, Mix(face, body, outer));
      opaque[static_cast<size_t>(y) * kSize + x] = outer;
    }
  HFONT font = CreateFont(shape.triangle ? -20 : -22, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Sans");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, shape.glyphColor);
  RECT r{0, shape.triangle ? 6 : 0, kSize, kSize};
  DrawText(dc, shape.glyph, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  std::shared_ptr<Surface> pixels = Surface::Create(kSize, kSize, 32, true);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      pixels->SetPixel(x, y, GetPixel(dc, x, y));
      // The mask is on or off, not graded: 4 of the 16 points inside are enough to make a pixel
      // opaque. The coverage was kept from the first pass, since the bitmap's colours can't give
      // it back.
      pixels->Row(y)[x * 4 + 3] = opaque[static_cast<size_t>(y) * kSize + x] >= 0.25 ? 0xFF : 0;
    }
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return pixels;
}

// The program's own icon when it has none: a small window.
std::shared_ptr<Surface> DrawApplication() {
  std::shared_ptr<Surface> pixels = Surface::Create(kSize, kSize, 32, true);
  for (int y = 3; y < 29; ++y)
    for (int x = 2; x < 30; ++x) {
      const bool border = x == 2 || x == 29 || y == 3 || y == 28;
      pixels->SetPixel(x, y,
                       border  ? RGB(64, 64, 64)
                       : y < 9 ? GetSysColor(COLOR_ACTIVECAPTION)
                               : RGB(255, 255, 255));
      pixels->Row(y)[x * 4 + 3] = 0xFF;
    }
  return pixels;
}

}  // namespace

HICON SystemIcon(LPCSTR id) {
  if (!IS_INTRESOURCE(id)) return nullptr;
  static std::mutex lock;
  static auto* icons = new std::map<uintptr_t, HICON>;
  const uintptr_t key = reinterpret_cast<uintptr_t>(id);
  // Held while drawing too, so two threads asking for the same id at once can't make two icons.
  std::lock_guard<std::mutex> guard(lock);
  const auto found = icons->find(key);
  if (found != icons->end()) return found->second;
  std::shared_ptr<Surface> pixels;
  if (id == IDI_APPLICATION)
    pixels = DrawApplication();
  else if (id == IDI_HAND)
    pixels = Draw(Shape{RGB(220, 40, 30), RGB(140, 20, 10), "\xC3\x97", RGB(255, 255, 255), false});
  else if (id == IDI_QUESTION)
    pixels = Draw(Shape{RGB(40, 100, 210), RGB(20, 50, 130), "?", RGB(255, 255, 255), false});
  else if (id == IDI_EXCLAMATION)
    pixels = Draw(Shape{RGB(250, 210, 40), RGB(120, 90, 0), "!", RGB(0, 0, 0), true});
  else if (id == IDI_ASTERISK)
    pixels = Draw(Shape{RGB(40, 100, 210), RGB(20, 50, 130), "i", RGB(255, 255, 255), false});
  else
    return nullptr;
  HICON icon = CreateIconFromSurface(pixels, POINT{}, true);
  if (icon == nullptr) return nullptr;
  // Marked before the map shares the handle. A failed creation has returned by now without an
  // entry, so the next call tries again.
  FindGdiObject<IconObject>(icon, GdiKind::Icon)->stock = true;
  icons->emplace(key, icon);
  return icon;
}

}  // namespace platform
