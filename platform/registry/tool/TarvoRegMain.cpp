// tarvoreg: reads, writes and lists the registry of the per-user root ($TARVO_ROOT).
#include <iostream>
#include <string>
#include <vector>

#include "platform/registry/RegistryTool.h"
#include "platform/shell/ProgramMain.h"

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int code = platform::RunRegistryTool(args, std::cout, std::cerr);
  // A value or a dump that did not reach standard output was not read for anybody.
  if (code == platform::kRegistryToolDone && !platform::StandardOutputWritten("tarvoreg"))
    return platform::kRegistryToolFailed;
  return code;
}
