#pragma once
// JPEG pictures made in the test with the library's compressor: a picture of the given size
// whose pixels come from a function, in colour or grey, with optional COM and APP12 markers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h needs FILE declared first.
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace ZPRRelay::Testing {

struct Rgb {
  uint8_t r, g, b;
};

struct JpegFixture {
  uint32_t width = 8;
  uint32_t height = 8;
  bool grey = false;
  bool cmyk = false;
  std::function<Rgb(uint32_t x, uint32_t y)> pixel = [](uint32_t, uint32_t) { return Rgb{0, 0, 0}; };
  std::vector<std::pair<int, std::string>> markers;  // (marker code, contents)
};

inline std::vector<uint8_t> MakeJpeg(const JpegFixture& fixture) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = fixture.width;
  info.image_height = fixture.height;
  info.input_components = fixture.grey ? 1 : fixture.cmyk ? 4 : 3;
  info.in_color_space = fixture.grey ? JCS_GRAYSCALE : fixture.cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  // No chroma subsampling, so small pictures keep their colours.
  for (int c = 0; c < info.num_components; ++c)
    info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  for (const auto& [code, contents] : fixture.markers)
    jpeg_write_marker(&info, code, reinterpret_cast<const JOCTET*>(contents.data()),
                      static_cast<unsigned>(contents.size()));
  std::vector<JSAMPLE> row(fixture.width * static_cast<uint32_t>(info.input_components));
  for (uint32_t y = 0; y < fixture.height; ++y) {
    for (uint32_t x = 0; x < fixture.width; ++x) {
      const Rgb p = fixture.pixel(x, y);
      if (fixture.grey) {
        row[x] = p.r;
      } else if (fixture.cmyk) {
        row[4 * x] = p.r, row[4 * x + 1] = p.g, row[4 * x + 2] = p.b, row[4 * x + 3] = 0;
      } else {
        row[3 * x] = p.r, row[3 * x + 1] = p.g, row[3 * x + 2] = p.b;
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(out, out + outSize);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

}  // namespace ZPRRelay::Testing
