/*
 * Turns a picture's pixels into the bytes of a BMP file held in memory, and enlarges pictures by
 * whole factors. Both functions read pixels by row and column, so the pixel vector must hold width
 * x height entries.
 */
#include "platform/ui/PixelArt.h"

#include "platform/core/ByteOrder.h"

namespace platform {

std::vector<uint8_t> EncodeBmp(const Picture& picture, bool withOpacity) {
  const int bytesPerPixel = withOpacity ? 4 : 3;
  // Rows are padded to a multiple of four bytes, as BMP requires: 5 pixels of 3 bytes make 15,
  // stored as 16. The padding stays zero from the vector's fill.
  const size_t row = (static_cast<size_t>(picture.width) * bytesPerPixel + 3) & ~size_t{3};
  const size_t pixelBytes = row * static_cast<size_t>(picture.height);
  constexpr size_t kHeaders = 14 + 40;
  std::vector<uint8_t> out(kHeaders + pixelBytes, 0);
  uint8_t* p = out.data();
  p[0] = 'B', p[1] = 'M';
  StoreLE32(p + 2, static_cast<uint32_t>(out.size()));
  StoreLE32(p + 10, static_cast<uint32_t>(kHeaders));
  StoreLE32(p + 14, 40);
  StoreLE32(p + 18, static_cast<uint32_t>(picture.width));
  StoreLE32(p + 22, static_cast<uint32_t>(picture.height));  // positive: bottom-up
  StoreLE16(p + 26, 1);
  StoreLE16(p + 28, static_cast<uint16_t>(bytesPerPixel * 8));
  StoreLE32(p + 34, static_cast<uint32_t>(pixelBytes));
  for (int y = 0; y < picture.height; ++y) {
    // The top picture row goes last in the file, matching the positive height.
    uint8_t* dst = p + kHeaders + row * static_cast<size_t>(picture.height - 1 - y);
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.pixels[static_cast<size_t>(y) * picture.width + x];
      *dst++ = static_cast<uint8_t>(c);
      *dst++ = static_cast<uint8_t>(c >> 8);
      *dst++ = static_cast<uint8_t>(c >> 16);
      if (withOpacity) *dst++ = static_cast<uint8_t>(c >> 24);
    }
  }
  return out;
}

Picture ScalePicture(const Picture& picture, int factor) {
  // Factors of zero or below also give an unchanged copy.
  if (factor <= 1) return picture;
  Picture out;
  out.width = picture.width * factor;
  out.height = picture.height * factor;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.pixels[static_cast<size_t>(y) * out.width + x] =
          picture.pixels[static_cast<size_t>(y / factor) * picture.width + x / factor];
  return out;
}

}  // namespace platform
