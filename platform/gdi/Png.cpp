/*
 * Saves surfaces as PNG files and loads them back through libpng's simplified interface. Surface
 * pixels have blue first: writing swaps them into a packed RGB buffer, while reading asks libpng
 * for that order and decodes straight into a new 32-bit surface. Writing codes the whole picture
 * in memory before the file is touched, so a coding failure leaves no partial file.
 */
#include "platform/gdi/Png.h"

#include <png.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/shell/WholeFile.h"

namespace platform {

bool WritePng(const std::string& path, const Surface& surface, std::string* why) {
  // Three bytes per pixel with no row padding, so 100 x 50 pixels take 15000 bytes. The cast comes
  // first so that the product is computed as size_t and not as int.
  std::vector<uint8_t> rgb(static_cast<size_t>(surface.Width()) * surface.Height() * 3);
  {
    // Held only while the pixels are copied; the slow coding and file writing run without it.
    std::lock_guard<std::mutex> lock(surface.Lock());
    const int bytes = surface.BytesPerPixel();
    uint8_t* out = rgb.data();
    for (int y = 0; y < surface.Height(); ++y) {
      // Each row is looked up afresh, so padding at the end of a row is never copied.
      const uint8_t* p = surface.Row(y);
      for (int x = 0; x < surface.Width(); ++x, p += bytes, out += 3) {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
      }
    }
  }
  png_image image;
  // libpng expects the structure to be zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(surface.Width());
  image.height = static_cast<png_uint_32>(surface.Height());
  image.format = PNG_FORMAT_RGB;
  // Coded in memory first: its size is asked for, then the picture is coded into a buffer of it.
  png_alloc_size_t size = 0;
  std::string bytes;
  bool coded = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0 && size > 0;
  if (coded) {
    bytes.resize(size);
    coded = png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
    // Trims the string to the length libpng reports as written.
    bytes.resize(size);
  }
  png_image_free(&image);
  if (!coded) {
    if (why != nullptr) *why = path + ": the picture could not be coded as PNG";
    return false;
  }
  return WriteWholeFile(path, bytes, why);
}

std::shared_ptr<Surface> ReadPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return nullptr;
  // Must follow the begin call, which reads the header and sets the format to that of the file.
  image.format = PNG_FORMAT_BGRA;
  std::shared_ptr<Surface> surface =
      Surface::Create(static_cast<int>(image.width), static_cast<int>(image.height), 32, true);
  if (!surface || !png_image_finish_read(&image, nullptr, surface->Bits(),
                                         static_cast<png_int_32>(surface->Stride()), nullptr)) {
    // Needed when no surface could be made, because the finishing call that would release libpng's
    // state never ran.
    png_image_free(&image);
    return nullptr;
  }
  // The fourth byte of our pixels is unused; clear the alpha libpng wrote there.
  for (int y = 0; y < surface->Height(); ++y)
    for (int x = 0; x < surface->Width(); ++x) surface->Row(y)[x * 4 + 3] = 0;
  return surface;
}

}  // namespace platform
