/*
 * Runs the video codec tool on the command line's arguments and turns its result into the exit
 * status, which is 1 when the run succeeded but its standard output did not get written.
 */
#include <iostream>
#include <string>
#include <vector>

#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"
#include "tools/videocodec/VideoCodecRun.h"

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::TakeFileSizeLimitAsError();
  const int code = VideoCodecTool::RunVideoCodecTool(args, std::cout, std::cerr);
  // The measurements are the tool's result: measurements nobody got are a failure.
  if (code == 0 && !platform::StandardOutputWritten("videocodec")) return 1;
  return code;
} catch (...) {
  return platform::EndOnEscapedException("videocodec", 1);
}
