#pragma once
// Pictures written as text in resources files, and the BMP files made of them at build time. A
// picture block gives a palette (one character per colour, or "none" for a transparent pixel)
// and then one quoted row per pixel row, one character per pixel.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Pixels as 0xAARRGGBB, rows from the top; AA is 0 (transparent) or 255.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// A BMP file of the picture: 24 bits per pixel (opacity dropped) or 32 with the opacity in each
// pixel's fourth byte; rows stored bottom-up.
std::vector<uint8_t> EncodeBmp(const Picture& picture, bool withOpacity);

// Each pixel repeated factor x factor times.
Picture ScalePicture(const Picture& picture, int factor);

}  // namespace platform
