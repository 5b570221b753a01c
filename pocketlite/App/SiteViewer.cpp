#include "pocketlite/App/SiteViewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/core/Paths.h"
#include "platform/shell/Process.h"
#include "pocketlite/Link/ClientProfile.h"
#include "pocketlite/Link/PeerConnection.h"

namespace PocketLite {

namespace {

ProgramStarter& Starter() {
  static ProgramStarter starter = [](const std::vector<std::string>& argv) {
    platform::ProcessStart how;
    how.searchPath = argv.front().find('/') == std::string::npos;
    how.quiet = true;
    return platform::StartDetachedProcess(argv, how);
  };
  return starter;
}

bool StartsWith(const std::string& text, const char* prefix) {
  const size_t n = std::char_traits<char>::length(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

void SetProgramStarter(ProgramStarter starter) { Starter() = std::move(starter); }

std::vector<std::string> SiteViewerArguments(uint32_t address, uint16_t port, const std::string& displayName) {
  const std::string password =
      ClientProfile().GetString(kSettingsSection, kSitePasswordSetting, kDefaultSitePassword);
  return {DottedAddress(address) + ":" + std::to_string(port), displayName, password, ""};
}

bool StartSiteViewer(uint32_t address, uint16_t port, const std::string& displayName) {
  const std::string folder = platform::ExecutableDir();
  if (folder.empty()) return false;
  const std::string program = folder + "/" + kSiteViewerProgram;
  if (access(program.c_str(), X_OK) != 0) return false;
  std::vector<std::string> argv{program};
  for (std::string& a : SiteViewerArguments(address, port, displayName)) argv.push_back(std::move(a));
  return Starter()(argv);
}

bool OpenVideoMailPage(const std::string& url) {
  if (!StartsWith(url, "http://") && !StartsWith(url, "https://")) return false;
  return Starter()({kBrowserProgram, url});
}

}  // namespace PocketLite
