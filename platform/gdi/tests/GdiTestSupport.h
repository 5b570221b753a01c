/*
 * Gives a test pixels to draw on and read back: construction fills the bitmap with one colour,
 * tests draw through the DC and check single pixels, and destruction releases the handles.
 */
#pragma once
// A memory DC over a fresh 32-bit bitmap, the canvas of the drawing tests.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"

namespace platform::Testing {

class Canvas {
 public:
  Canvas(int width, int height, platform::COLORREF fill = platform::RGB(255, 255, 255))
      : dc_(platform::CreateCompatibleDC(nullptr)),
        bitmap_(platform::CreateCompatibleBitmap(dc_, width, height)) {
    old_ = platform::SelectObject(dc_, bitmap_);
    const platform::RECT all{0, 0, width, height};
    platform::HBRUSH brush = platform::CreateSolidBrush(fill);
    platform::FillRect(dc_, &all, brush);
    platform::DeleteObject(brush);
  }
  ~Canvas() {
    // The original bitmap goes back first, as a selected one cannot be deleted.
    platform::SelectObject(dc_, old_);
    platform::DeleteObject(bitmap_);
    platform::DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  platform::HDC dc() const { return dc_; }
  platform::HBITMAP bitmap() const { return bitmap_; }
  platform::COLORREF at(int x, int y) const { return platform::GetPixel(dc_, x, y); }

 private:
  // Must stay declared before bitmap_, whose initializer uses it.
  platform::HDC dc_;
  platform::HBITMAP bitmap_;
  platform::HGDIOBJ old_;
};

}  // namespace platform::Testing
