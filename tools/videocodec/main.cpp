#include <iostream>
#include <string>
#include <vector>

#include "tools/videocodec/VideoCodecRun.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return VideoCodecTool::RunVideoCodecTool(args, std::cout, std::cerr);
}
