/*
 * Turns command-line words into Settings, then encodes the BMP they name as a JPEG with libjpeg.
 * ParseArguments has to come first, because Compress uses the quality as given and does not check
 * its range. Compress copies the picture row by row into an RGB buffer while the library builds
 * the JPEG in memory, and the output file is written only once that is complete. A libjpeg error
 * leaves through OnJpegError, which jumps back to a single clean-up point in Compress.
 */
#include "outside/imgpack/ImgPack.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/gdi/BmpFile.h"
#include "platform/shell/WholeFile.h"
// After the platform's headers: jpeglib.h defines TRUE and FALSE only where they are missing.
#include <jpeglib.h>

namespace ImgPack {

namespace {

// The library knows only the jpeg_error_mgr, so base must stay the first member: OnJpegError casts
// its address back to the whole struct to find jump.
struct ErrorExit {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return to it, hence the jump.
void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }

bool ReadQuality(const std::string& text, int* quality) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The end check refuses trailing text: "80x" stops at the x. Both 1 and 100 are accepted, and
  // *quality is untouched on failure.
  if (text.empty() || *end != '\0' || value < 1 || value > 100) return false;
  *quality = static_cast<int>(value);
  return true;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, Settings* settings, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Checked before each ++i, so an option in last place never reads past the end: with one
    // argument, 0 + 1 < 1 is false.
    const bool hasValue = i + 1 < args.size();
    if (arg == "-quality") {
      if (!hasValue || !ReadQuality(args[++i], &settings->quality)) {
        *error = "-quality takes a number from 1 to 100";
        return false;
      }
    } else if (arg == "-optimize") {
      settings->optimize = true;
    } else if (arg == "-dct") {
      // A missing value becomes the empty string, which matches no method and so ends in the same
      // error as a wrong one.
      const std::string method = hasValue ? args[++i] : "";
      if (method == "int") {
        settings->dct = DctMethod::kInteger;
      } else if (method == "fast") {
        settings->dct = DctMethod::kFast;
      } else if (method == "float") {
        settings->dct = DctMethod::kFloat;
      } else {
        *error = "-dct takes int, fast or float";
        return false;
      }
    } else if (arg == "-outfile") {
      if (!hasValue) {
        *error = "-outfile takes a file name";
        return false;
      }
      settings->output = args[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else if (settings->input.empty()) {
      settings->input = arg;
    } else {
      *error = "more than one input file";
      return false;
    }
  }
  if (settings->input.empty() || settings->output.empty()) {
    *error = "an input file and -outfile are needed";
    return false;
  }
  return true;
}

int Compress(const Settings& settings, std::string* error) {
  std::string why;
  // This read serves only for the reason it puts in why; the bytes are dropped and ReadBmpFile
  // opens the path itself.
  if (std::string bytes; !platform::ReadWholeFile(settings.input, &bytes, &why)) {
    *error = "cannot read " + why;
    return kExitInput;
  }
  const std::shared_ptr<platform::Surface> picture = platform::ReadBmpFile(settings.input);
  if (!picture || picture->Width() <= 0 || picture->Height() <= 0) {
    *error = "cannot read " + settings.input + " as a BMP file";
    return kExitInput;
  }
  // Compressed into memory, then written whole: a failed write leaves no part of a picture.
  struct Coded {
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
  } coded;
  const int width = picture->Width();
  const int height = picture->Height();
  // Made before setjmp, like picture, so that a jump skips no destructor and both are released by
  // the normal return.
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  jpeg_compress_struct info{};
  ErrorExit errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnJpegError;
  // Set before jpeg_create_compress, which can itself raise an error. The zeroed info lets
  // jpeg_destroy_compress run even then.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(coded.bytes);
    *error = "compression failed";
    return kExitOutput;
  }
  jpeg_create_compress(&info);
  // Starting from null and 0, the library allocates the buffer itself; it belongs to this
  // function, which frees it.
  jpeg_mem_dest(&info, &coded.bytes, &coded.size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Needs in_color_space set beforehand, and overwrites the quality, optimize and DCT fields, so
  // those follow it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, settings.quality, TRUE);
  info.optimize_coding = settings.optimize ? TRUE : FALSE;
  info.dct_method = settings.dct == DctMethod::kFloat  ? JDCT_FLOAT
                    : settings.dct == DctMethod::kFast ? JDCT_IFAST
                                                       : JDCT_ISLOW;
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      const platform::COLORREF colour = picture->Pixel(x, y);
      row[static_cast<size_t>(x) * 3] = platform::GetRValue(colour);
      row[static_cast<size_t>(x) * 3 + 1] = platform::GetGValue(colour);
      row[static_cast<size_t>(x) * 3 + 2] = platform::GetBValue(colour);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // Flushes the last data and sets coded.bytes and coded.size, so the write must come after it.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const bool written =
      platform::WriteWholeFile(settings.output, std::string_view(reinterpret_cast<const char*>(coded.bytes), coded.size), &why);
  std::free(coded.bytes);
  if (!written) {
    *error = "cannot write " + why;
    return kExitOutput;
  }
  return kExitWritten;
}

}  // namespace ImgPack
