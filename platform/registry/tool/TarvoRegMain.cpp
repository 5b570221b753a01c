// tarvoreg: reads, writes and lists the registry of the per-user root ($TARVO_ROOT).
#include <csignal>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/StandardOutput.h"
#include "platform/registry/RegistryTool.h"
#include "platform/shell/ProgramMain.h"

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  // A reader that has gone is a failed write, said with its reason, not the end of the program.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The result is written through stdio, whose failed write keeps the system's reason.
  std::ostringstream out;
  const int code = platform::RunRegistryTool(args, out, std::cerr);
  platform::WriteStandardOutput(out.str());
  // A value or a dump that did not reach standard output was not read for anybody.
  if (code == platform::kRegistryToolDone && !platform::StandardOutputWritten("tarvoreg"))
    return platform::kRegistryToolFailed;
  return code;
}
