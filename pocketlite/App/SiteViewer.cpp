/*
 * Starts the site viewer and the browser through one replaceable starter function. For the viewer
 * it creates a named event, builds the arguments and environment, starts the program and then
 * alternates between short waits on the event and serving the window queue. The browser is started
 * without any waiting.
 */
#include "pocketlite/App/SiteViewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>

#include "platform/core/PasswordInput.h"
#include "platform/core/Paths.h"
#include "platform/core/UrlScheme.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/shell/Process.h"
#include "platform/ui/Ui.h"
#include "pocketlite/Link/ClientProfile.h"
#include "pocketlite/Link/PeerConnection.h"

namespace PocketLite {

namespace {

constexpr uint32_t kSitePollMs = 20;  // how often queued input is served while waiting

std::atomic<uint32_t> g_siteClientWaitMs{kSiteClientWaitMs};

bool StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  platform::ProcessStart how;
  how.environment = environment;
  // A name without a slash, such as the browser's, is looked up in PATH. The viewer's has its
  // folder in front, so it must pass the access test first. argv must not be empty.
  how.searchPath = argv.front().find('/') == std::string::npos;
  if (!how.searchPath && access(argv.front().c_str(), X_OK) != 0) return false;
  how.quiet = true;
  return platform::StartDetachedProcess(argv, how);
}

ProgramStarter& Starter() {
  // Built on first use, so a replacement can be set at any time, even before the first start.
  static ProgramStarter starter = StartProgram;
  return starter;
}

}  // namespace

void SetSiteClientWaitForTesting(uint32_t ms) { g_siteClientWaitMs = ms == 0 ? kSiteClientWaitMs : ms; }

void SetProgramStarter(ProgramStarter starter) { Starter() = starter ? std::move(starter) : StartProgram; }

std::vector<std::string> SiteViewerArguments(uint32_t address, uint16_t port,
                                             const std::string& displayName) {
  return {DottedAddress(address) + ":" + std::to_string(port), displayName, platform::kFromElsewhere, ""};
}

std::vector<std::string> SiteViewerEnvironment() {
  return {std::string(kSiteViewerPasswordVariable) + "=" +
          ClientProfile().GetString(kSettingsSection, kSitePasswordSetting, kDefaultSitePassword)};
}

bool StartSiteViewer(uint32_t address, uint16_t port, const std::string& displayName) {
  // The event must exist before the viewer runs, or its signal could come too early to be seen. It
  // starts unsignalled, and being manual it stays set once signalled.
  std::unique_ptr<platform::NamedEvent> started =
      platform::NamedEvent::Create(kSiteClientEvent, platform::EventKind::Manual, false);
  const std::string folder = platform::ExecutableDir();
  if (folder.empty()) return false;
  std::vector<std::string> argv{folder + "/" + kSiteViewerProgram};
  for (std::string& a : SiteViewerArguments(address, port, displayName)) argv.push_back(std::move(a));
  if (!Starter()(argv, SiteViewerEnvironment()) || !started) return false;
  // The viewer's start is awaited with the client's windows still served.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_siteClientWaitMs.load());
  while (std::chrono::steady_clock::now() < end) {
    // Each round waits up to 20 ms and then empties the queue, so the default 15000 ms allows
    // about 750 rounds. The deadline is tested between rounds; a slow message handler can stretch
    // it.
    if (started->Wait(kSitePollMs) == platform::NamedEvent::kSignalled) return true;
    platform::MSG msg;
    while (platform::PeekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE)) {
      if (msg.message == platform::WM_QUIT) {
        // PeekMessage has taken WM_QUIT off the queue, so it is posted again for the outer message
        // loop to end on.
        platform::PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
      }
      platform::TranslateMessage(&msg);
      // Handlers of the client's windows run inside this call, so a caller must expect its state
      // to have changed on return.
      platform::DispatchMessage(&msg);
    }
  }
  return false;
}

bool OpenVideoMailPage(const std::string& url) {
  if (!platform::IsWebUrl(url)) return false;
  // True means that the browser was started, not that the page loaded.
  return Starter()({kBrowserProgram, url}, {});
}

}  // namespace PocketLite
