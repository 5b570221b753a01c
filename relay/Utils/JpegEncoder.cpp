#include "relay/Utils/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// After <cstdio>: jpeglib.h needs size_t and FILE declared first.
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace ZPRRelay {
namespace {

struct ErrorManager {
  jpeg_error_mgr standard;
  std::jmp_buf exit;
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->exit, 1);
}

// Runs the compression; only C frames of the library lie between the jump and its target.
bool Compress(jpeg_compress_struct* info, const platform::Dib24& picture, int quality, unsigned char** buffer,
              unsigned long* size, std::vector<uint8_t>* row) {
  jpeg_create_compress(info);
  jpeg_mem_dest(info, buffer, size);
  info->image_width = picture.Width();
  info->image_height = picture.Height();
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  // No chroma subsampling: captions and the edges of button shapes stay sharp.
  for (int c = 0; c < info->num_components; ++c)
    info->comp_info[c].h_samp_factor = info->comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    const uint8_t* source = picture.TopDownRow(info->next_scanline);
    for (uint32_t x = 0; x < picture.Width(); ++x) {  // blue-green-red to red-green-blue
      (*row)[x * 3] = source[x * 3 + 2];
      (*row)[x * 3 + 1] = source[x * 3 + 1];
      (*row)[x * 3 + 2] = source[x * 3];
    }
    JSAMPROW rows[1] = {row->data()};
    jpeg_write_scanlines(info, rows, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

}  // namespace

int EncodeDibToJpeg(const platform::Dib24& picture, int quality, std::vector<uint8_t>* out) {
  if (picture.Empty()) return kJpegNotEncoded;
  jpeg_compress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = ErrorExit;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row(size_t{picture.Width()} * 3);
  int result = -1;
  if (setjmp(errors.exit) == 0 && Compress(&info, picture, quality, &buffer, &size, &row)) {
    out->assign(buffer, buffer + size);
    result = 0;
  }
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return result;
}

}  // namespace ZPRRelay
