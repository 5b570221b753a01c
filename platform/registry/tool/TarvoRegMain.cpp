// tarvoreg: reads, writes and lists the registry of the per-user root ($TARVO_ROOT).
#include <iostream>
#include <string>
#include <vector>

#include "platform/registry/RegistryTool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return platform::RunRegistryTool(args, std::cout, std::cerr);
}
