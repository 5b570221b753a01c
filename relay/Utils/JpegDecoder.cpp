#include "relay/Utils/JpegDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

// After <cstdio>: jpeglib.h needs size_t and FILE declared first.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace ZPRRelay {
namespace {

// The standard error manager whose error exit returns to the decoder instead of ending the
// process. Only C frames of the library lie between the jump and its target.
struct ErrorManager {
  jpeg_error_mgr standard;
  std::jmp_buf exit;
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
  (*info->err->output_message)(info);
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->exit, 1);
}

// Reads the JPEG from memory. At the end of the data it supplies an end-of-image marker, so a
// truncated picture ends cleanly instead of stalling the decoder.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
  info->src->next_input_byte = kEndOfImage;
  info->src->bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = info->src;
  const size_t skip = static_cast<size_t>(count);
  if (skip > source->bytes_in_buffer) {
    source->next_input_byte += source->bytes_in_buffer;
    source->bytes_in_buffer = 0;
  } else {
    source->next_input_byte += skip;
    source->bytes_in_buffer -= skip;
  }
}

int NextByte(j_decompress_ptr info) {
  jpeg_source_mgr* source = info->src;
  if (source->bytes_in_buffer == 0 && !(*source->fill_input_buffer)(info)) ERREXIT(info, JERR_CANT_SUSPEND);
  --source->bytes_in_buffer;
  return *source->next_input_byte++;
}

// COM and APP12 markers carry text the pictures do not need: their big-endian length (which
// counts its own two bytes) is read and the rest skipped.
boolean SkipMarker(j_decompress_ptr info) {
  const int high = NextByte(info);
  const long length = (high << 8) | NextByte(info);
  if (length > 2) (*info->src->skip_input_data)(info, length - 2);
  return TRUE;
}

// Everything the library allocates dies with the decompressor, here or on an error exit.
struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  jpeg_source_mgr source{};
  bool created = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Stores one RGB scan line as a blue-green-red row; the row's padding stays zero.
void StoreRow(const JSAMPLE* rgb, uint32_t width, uint8_t* row) {
  for (uint32_t x = 0; x < width; ++x) {
    row[3 * x] = rgb[3 * x + 2];
    row[3 * x + 1] = rgb[3 * x + 1];
    row[3 * x + 2] = rgb[3 * x];
  }
}

}  // namespace

int DecodeJpegToDib(const JpegMemory& input, DibImage* output) {
  if (!output || !input.data) return kJpegNotDecoded;
  // Both live on the heap so that nothing the error exit jumps over is an automatic object
  // changed after setjmp.
  std::unique_ptr<Decompressor> d(new (std::nothrow) Decompressor);
  std::unique_ptr<DibImage> picture(new (std::nothrow) DibImage);
  if (!d || !picture) return kJpegNotDecoded;

  d->info.err = jpeg_std_error(&d->errors.standard);
  d->errors.standard.error_exit = ErrorExit;
  if (setjmp(d->errors.exit)) return kJpegRejected;
  jpeg_create_decompress(&d->info);
  d->created = true;
  jpeg_set_marker_processor(&d->info, JPEG_COM, SkipMarker);
  jpeg_set_marker_processor(&d->info, JPEG_APP0 + 12, SkipMarker);

  d->source.next_input_byte = input.data;
  d->source.bytes_in_buffer = input.size;
  d->source.init_source = InitSource;
  d->source.fill_input_buffer = FillInput;
  d->source.skip_input_data = SkipInput;
  d->source.resync_to_restart = jpeg_resync_to_restart;
  d->source.term_source = TermSource;
  d->info.src = &d->source;

  jpeg_read_header(&d->info, TRUE);
  d->info.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&d->info);
  const uint32_t width = d->info.output_width;
  const uint32_t height = d->info.output_height;
  if (!output->Empty() && (output->Width() != width || output->Height() != height))
    ERREXIT(&d->info, JERR_BUFFER_SIZE);
  if (d->info.output_components != 3 || width > kMaxJpegSide || height > kMaxJpegSide ||
      !picture->Create(width, height, kMaxJpegImageBytes))
    return kJpegNotDecoded;

  jpeg_start_decompress(&d->info);
  JSAMPARRAY line =
      (*d->info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d->info), JPOOL_IMAGE, width * 3, 1);
  while (d->info.output_scanline < height) {
    const uint32_t y = d->info.output_scanline;
    if (jpeg_read_scanlines(&d->info, line, 1) != 1) return kJpegNotDecoded;
    StoreRow(line[0], width, picture->TopDownRow(y));
  }
  jpeg_finish_decompress(&d->info);

  if (output->Empty())
    *output = std::move(*picture);
  else
    std::copy(picture->Bits(), picture->Bits() + picture->Size(), output->Bits());
  return 0;
}

}  // namespace ZPRRelay
