#pragma once
// imgpack: our small JPEG compressor program. It reads one 24- or 32-bit BMP file and writes it
// as a baseline JPEG file:
//
//   imgpack [-quality N] [-optimize] [-dct int|fast|float] -outfile OUTPUT INPUT.bmp
//
// Exit codes: 0 written; kExitUsage for a command line it does not take; kExitInput when the
// input is no such BMP file; kExitOutput when the output cannot be written.
#include <string>
#include <vector>

namespace ImgPack {

inline constexpr int kExitWritten = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitInput = 2;
inline constexpr int kExitOutput = 3;

inline constexpr int kDefaultQuality = 75;

enum class DctMethod { kInteger, kFast, kFloat };

struct Settings {
  int quality = kDefaultQuality;
  bool optimize = false;
  DctMethod dct = DctMethod::kInteger;
  std::string output;
  std::string input;
};

// Reads the arguments after the program name; false, with a message, for any it does not take.
bool ParseArguments(const std::vector<std::string>& args, Settings* settings, std::string* error);

// Compresses settings.input into settings.output: one of the exit codes above.
int Compress(const Settings& settings, std::string* error);

}  // namespace ImgPack
