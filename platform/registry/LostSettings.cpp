#include "platform/registry/LostSettings.h"

#include <cstdio>
#include <string>

#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"

namespace platform {

int TellLostSettings(const char* program, int code, int done, int lost, bool logLinesLost) noexcept {
  bool settingsLost = false;
  // The registry, then the profile files: each store that lost a change is told once.
  for (std::string (*changesLost)() : {RegistryChangesLost, ProfileChangesLost}) {
    try {
      const std::string why = changesLost();
      if (why.empty()) continue;
      settingsLost = true;
      std::fprintf(stderr, "%s: its settings could not be saved: %s\n", program, why.c_str());
    } catch (...) {
      // Only a text to copy can fail for want of memory, and there is one only when a change was
      // lost: that is still told, without its reason.
      settingsLost = true;
      std::fprintf(stderr, "%s: its settings could not be saved\n", program);
    }
  }
  std::fflush(stderr);
  if (!settingsLost && !logLinesLost) return code;
  return code == done ? lost : code;
}

}  // namespace platform
