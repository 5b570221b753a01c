#pragma once
// The pixels that drawing reads and writes: bitmaps, window surfaces and the bits a caller hands
// to a DIB call. 24 or 32 bits per pixel in blue, green, red (unused) byte order, rows stored
// top-down or bottom-up, each row padded to a multiple of 4 bytes. Inside the drawing code a
// pixel travels as 0x00RRGGBB (the order of its bytes in memory).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdi/Dib24.h"
#include "platform/win32/Types.h"

namespace platform {

// The largest surface one call makes: 256 MiB of pixels.
inline constexpr size_t kMaxSurfaceBytes = size_t{256} << 20;

class Surface {
 public:
  // Bytes of one stored row.
  static size_t RowBytes(int width, int bitsPerPixel) {
    return (static_cast<size_t>(width) * (bitsPerPixel / 8) + 3) & ~size_t{3};
  }

  // A zero-filled surface; null when a side is not positive, the depth is not 24 or 32, or the
  // pixels would exceed kMaxSurfaceBytes.
  static std::shared_ptr<Surface> Create(int width, int height, int bitsPerPixel, bool topDown);
  // Takes a 24-bit bottom-up picture's pixels over without copying them; null when it is empty.
  static std::shared_ptr<Surface> Adopt(Dib24 picture);
  // A view of pixels the caller owns and keeps alive while the view is used; null when the
  // format is not one of the above.
  static std::shared_ptr<Surface> Wrap(void* bits, int width, int height, int bitsPerPixel, bool topDown);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bitsPerPixel_; }
  int BytesPerPixel() const { return bitsPerPixel_ / 8; }
  bool TopDown() const { return topDown_; }
  size_t Stride() const { return stride_; }
  size_t Size() const { return stride_ * static_cast<size_t>(height_); }
  // The first stored row (the bottom one for a bottom-up surface).
  uint8_t* Bits() { return bits_; }
  const uint8_t* Bits() const { return bits_; }
  // Row y counted from the top of the picture.
  uint8_t* Row(int y) { return bits_ + static_cast<size_t>(topDown_ ? y : height_ - 1 - y) * stride_; }
  const uint8_t* Row(int y) const { return const_cast<Surface*>(this)->Row(y); }
  RECT Bounds() const { return RECT{0, 0, width_, height_}; }

  // The pixel at (x, y) as a COLORREF, CLR_INVALID outside; setting outside does nothing. Neither
  // takes the lock.
  COLORREF Pixel(int x, int y) const;
  void SetPixel(int x, int y, COLORREF color);

  // Held by every drawing call while it touches the pixels, so that a window's surface can be
  // drawn from several threads and read by its presenter.
  std::mutex& Lock() const { return lock_; }
  // Counts the drawing calls that changed the pixels, so that a presenter sees new pixels.
  void MarkChanged() { changes_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t ChangeCount() const { return changes_.load(std::memory_order_relaxed); }

 private:
  Surface() = default;
  // A surface of that format without pixels yet; null when the format is refused.
  static std::shared_ptr<Surface> Make(int width, int height, int bitsPerPixel, bool topDown);

  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 32;
  bool topDown_ = true;
  size_t stride_ = 0;
  uint8_t* bits_ = nullptr;
  std::vector<uint8_t> owned_;
  mutable std::mutex lock_;
  std::atomic<uint64_t> changes_{0};
};

}  // namespace platform
