#include "rv_pocket/Control/LaunchArguments.h"

#include "transport/Utils/ParamList.h"

namespace RvPocket {

std::vector<std::string> PlayerArguments(const std::string& command) {
  std::vector<std::string> arguments;
  Transport::CParamList list;
  if (!list.Parse(command.c_str())) return arguments;
  for (const char* key : kPlayerKeys) {
    // A value never holds a double quote: the list ends it at the first one.
    if (const char* value = list.Find(key)) arguments.push_back(std::string(key) + "=\"" + value + "\"");
  }
  return arguments;
}

}  // namespace RvPocket
