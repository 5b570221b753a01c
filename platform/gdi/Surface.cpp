/*
 * Makes surfaces over pixels from three sources: a zeroed buffer, a picture taken over, or the
 * caller's memory. Each way goes through Make, which checks the format and sets the geometry but
 * leaves bits_ null for the factory to fill in. owned_ stays empty for a wrapped surface, so its
 * pixels are not freed with it.
 */
#include "platform/gdi/Surface.h"

#include <new>

namespace platform {
namespace {

bool ValidFormat(int width, int height, int bitsPerPixel) {
  if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return false;
  // Dividing the limit, instead of multiplying by the height, keeps the test from overflowing;
  // height is known to be positive here.
  return Surface::RowBytes(width, bitsPerPixel) <= kMaxSurfaceBytes / static_cast<size_t>(height);
}

}  // namespace

std::shared_ptr<Surface> Surface::Make(int width, int height, int bitsPerPixel, bool topDown) {
  if (!ValidFormat(width, height, bitsPerPixel)) return nullptr;
  // The constructor is private, so make_shared could not call it; nothrow turns a failed
  // allocation into null.
  std::shared_ptr<Surface> s(new (std::nothrow) Surface());
  if (!s) return nullptr;
  s->width_ = width;
  s->height_ = height;
  s->bitsPerPixel_ = bitsPerPixel;
  s->topDown_ = topDown;
  s->stride_ = RowBytes(width, bitsPerPixel);
  return s;
}

std::shared_ptr<Surface> Surface::Create(int width, int height, int bitsPerPixel, bool topDown) {
  std::shared_ptr<Surface> s = Make(width, height, bitsPerPixel, topDown);
  if (!s) return nullptr;
  try {
    s->owned_.assign(s->stride_ * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  s->bits_ = s->owned_.data();
  return s;
}

std::shared_ptr<Surface> Surface::Adopt(Dib24 picture) {
  if (picture.Empty()) return nullptr;
  std::shared_ptr<Surface> s =
      Make(static_cast<int>(picture.Width()), static_cast<int>(picture.Height()), 24, false);
  if (!s) return nullptr;
  s->owned_ = picture.ReleaseBits();
  s->bits_ = s->owned_.data();
  return s;
}

std::shared_ptr<Surface> Surface::Wrap(void* bits, int width, int height, int bitsPerPixel, bool topDown) {
  if (bits == nullptr) return nullptr;
  std::shared_ptr<Surface> s = Make(width, height, bitsPerPixel, topDown);
  if (!s) return nullptr;
  s->bits_ = static_cast<uint8_t*>(bits);
  return s;
}

COLORREF Surface::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
  const uint8_t* p = Row(y) + static_cast<size_t>(x) * BytesPerPixel();
  return RGB(p[2], p[1], p[0]);
}

void Surface::SetPixel(int x, int y, COLORREF color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = Row(y) + static_cast<size_t>(x) * BytesPerPixel();
  // Only three bytes are written: a 32-bit pixel keeps its fourth byte. The change is not counted
  // either, so MarkChanged is left to the caller.
  p[0] = GetBValue(color);
  p[1] = GetGValue(color);
  p[2] = GetRValue(color);
}

}  // namespace platform
