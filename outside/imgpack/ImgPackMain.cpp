// imgpack: see ImgPack.h.
#include <cstdio>
#include <string>
#include <vector>

#include "outside/imgpack/ImgPack.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  ImgPack::Settings settings;
  std::string error;
  if (!ImgPack::ParseArguments(args, &settings, &error)) {
    std::fprintf(stderr,
                 "imgpack: %s\nusage: imgpack [-quality N] [-optimize] [-dct int|fast|float] -outfile OUTPUT "
                 "INPUT.bmp\n",
                 error.c_str());
    return ImgPack::kExitUsage;
  }
  const int result = ImgPack::Compress(settings, &error);
  if (result != ImgPack::kExitWritten) std::fprintf(stderr, "imgpack: %s\n", error.c_str());
  return result;
}
