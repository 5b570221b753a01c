#pragma once
// The programs the client starts: the handheld viewer (norvane, beside the client) for site
// viewing, and the browser for the video-mail page. Both are started by argument vector, never
// through a shell.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PocketLite {

// The setting holding the password the handheld viewer is started with, and its default.
inline constexpr const char* kSitePasswordSetting = "SitePassword";
inline constexpr const char* kDefaultSitePassword = "LANTERNS_GRID";
inline constexpr const char* kSiteViewerProgram = "norvane";
inline constexpr const char* kBrowserProgram = "xdg-open";

// Starts a program (argv[0] a path, which must be an executable file, or a name looked up in
// PATH) with "NAME=value" entries added to its environment; true when it started. Tests replace it
// to see what would be started; null puts the real one back.
using ProgramStarter =
    std::function<bool(const std::vector<std::string>& argv, const std::vector<std::string>& environment)>;
void SetProgramStarter(ProgramStarter starter);

// The viewer's four arguments: "<dotted address>:<port>", the display name (one argument
// whatever it holds), "-" for the password and an empty channel. The password setting goes in
// the viewer's environment (SiteViewerEnvironment), which the process list does not show.
std::vector<std::string> SiteViewerArguments(uint32_t address, uint16_t port, const std::string& displayName);
inline constexpr const char* kSiteViewerPasswordVariable = "NORVANE_PASSWORD";
std::vector<std::string> SiteViewerEnvironment();
// The named event the viewer sets once it runs, and how long the client waits for it.
inline constexpr const char* kSiteClientEvent = "TarvoCamLite10SiteClient";
inline constexpr uint32_t kSiteClientWaitMs = 15000;
// Shortens kSiteClientWaitMs for tests; 0 restores it.
void SetSiteClientWaitForTesting(uint32_t ms);

// Starts the viewer found beside the client's own program and waits for its event while the
// client's windows go on working: true when the viewer started and set the event in time; false
// when it is missing, did not start, did not answer or the program is ending (WM_QUIT, which is
// posted again).
bool StartSiteViewer(uint32_t address, uint16_t port, const std::string& displayName);
// Opens the video-mail page in the browser: only an http or https address, as one argument.
bool OpenVideoMailPage(const std::string& url);

}  // namespace PocketLite
