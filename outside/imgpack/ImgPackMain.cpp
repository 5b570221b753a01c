// imgpack: see ImgPack.h.
#include <cstdio>
#include <string>
#include <vector>

#include "outside/imgpack/ImgPack.h"
#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  constexpr char kUsage[] =
      "usage: imgpack [-quality N] [-optimize] [-dct int|fast|float] -outfile OUTPUT INPUT.bmp\n";
  // Asked before parsing, since ParseArguments would refuse a help option as unknown.
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  const std::vector<std::string> args(argv + 1, argv + argc);
  ImgPack::Settings settings;
  std::string error;
  // Only a command-line error prints the usage as well; a failure in Compress prints its message
  // alone.
  if (!ImgPack::ParseArguments(args, &settings, &error)) {
    std::fprintf(stderr, "imgpack: %s\n%s", error.c_str(), kUsage);
    return ImgPack::kExitUsage;
  }
  const int result = ImgPack::Compress(settings, &error);
  if (result != ImgPack::kExitWritten) std::fprintf(stderr, "imgpack: %s\n", error.c_str());
  return result;
} catch (...) {
  // Catches what escapes from anywhere in main, such as std::bad_alloc; 3 is also the value of
  // kExitOutput.
  return platform::EndOnEscapedException("imgpack", 3);
}
