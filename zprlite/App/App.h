#pragma once
// The capture-server program's application object: it runs the program's own relay server on a
// thread of its own (the server thread), shows the login dialog and then the main dialog, and at
// the end stops the server thread, logs the user off at the login server and frees the
// process-wide services. The command line "/install" or "/uninstall" (exactly one argument, that
// text and nothing else) runs the installation steps instead.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/Types.h"
#include "relay/Server/ServerThread.h"
#include "zprlite/Settings/Settings.h"

namespace ZPRLite {

// Where the profile settings live: HKEY_CURRENT_USER\Software\<key>\<application name>.
inline constexpr const char* kRegistryKeyName = "TARVO Sight Lite 1.0";
inline constexpr const char* kApplicationTitle = "Tarvo Sight Lite";
inline constexpr const char* kLogProgramName = "ZPRLite";

// The local public pages' port when the profile names none ("WebPort" of "Settings").
inline constexpr int kProgramWebPort = 8580;
// How long a start or restart of the server thread waits until it listens.
inline constexpr uint32_t kServerListenWaitMs = 5000;
// Each step of the logoff at exit (connect, handshake, bind, call) waits at most this long.
inline constexpr uint32_t kLogoffLimitMs = 5000;

// The command line's switch: exactly one argument, "/install" or "/uninstall"; anything else
// (more arguments, another spelling, a trailing blank) is a normal start.
enum class StartSwitch { kNone, kInstall, kUninstall };
StartSwitch ParseStartSwitch(const std::vector<std::string>& arguments);

// The address table of this machine (IPv4 addresses in network order, as the platform's table
// gives them): 0 with the addresses, or a negative number when it cannot be read. The settings
// pages' address list and availability check read it; tests give their own.
using AddressTableReader = std::function<int(std::vector<uint32_t>* addresses)>;
inline constexpr int kNoAddressTable = -1;
int ReadMachineAddresses(std::vector<uint32_t>* addresses);

// The program's exit codes (kExitNoDisplay, 69, is the display's own).
inline constexpr int kExitDone = 0;
// An option lacks its values; the usage is on standard error.
inline constexpr int kExitUsage = 2;
// Headless: the login failed; the reason is on standard error.
inline constexpr int kExitLoginFailed = 3;
// Headless: the capture control could not be made (its class is not registered, or it failed).
inline constexpr int kExitNoCaptureControl = 4;
// Headless: the login server refused the channel (wrong password, no such user, or another
// error), so there is nothing to broadcast.
inline constexpr int kExitChannelRefused = 5;

// The descriptor limit was below kLeastDescriptors; the limit is on standard error.
inline constexpr int kExitTooFewDescriptors = 6;
// The run ended as it should have, but a setting it saved (the capture settings, the login
// history, the video device) was lost: its settings store could not be written (a full disk, a
// read-only folder). The file and the reason are on standard error.
inline constexpr int kExitSettingsNotSaved = 7;

// The fewest open descriptors the program runs with: its relay's two listeners and their
// spares, the login and logoff connections, the capture control's connection to the relay, the
// web pages' calls, the registry and log files, and a few viewers.
inline constexpr uint64_t kLeastDescriptors = 64;

// Says on standard error that settings were lost, when a write of this run to the registry or a
// profile file failed (platform::TellLostSettings), and turns a code of kExitDone into
// kExitSettingsNotSaved, as a log line that could not be written does too (the log plug-in said
// which and why); any other code is kept.
int TellLostSettings(int exitCode);

// What tests shorten or replace; the program uses the defaults.
struct AppOptions {
  ZPRRelay::MediaTimings timings;
  uint32_t availabilityLimitMs = ZPRRelay::kAvailabilityLimitMs;
  uint32_t logoffLimitMs = kLogoffLimitMs;
  AddressTableReader addressTable = ReadMachineAddresses;
};

class CApp {
 public:
  explicit CApp(AppOptions options = {});
  ~CApp();
  CApp(const CApp&) = delete;
  CApp& operator=(const CApp&) = delete;

  // The whole program: InitInstance, then ExitInstance; the exit code (kExitDone, or the code
  // an unattended run ended with).
  int Run(const std::vector<std::string>& arguments);
  // Always false: the program ends once it returns.
  bool InitInstance(StartSwitch start);
  int ExitInstance();

  // Results of StartServer and RestartServer.
  static constexpr int kServerStarted = 0;
  static constexpr int kServerNoMemory = -1;
  static constexpr int kServerNotStarted = -2;
  // A server thread on LocalServerPort (broker on the next port), waited for until it listens
  // (bounded): 0; -1 no memory; -2 the thread did not start or could not listen.
  int StartServer();
  int RestartServer();
  void CloseServerThread();
  // Whether the last start listened, and on which media port.
  bool ServerListening() const { return m_bServerListening; }

  // Unattended: nobody is at the windows (the scripted headless run). A failure the windows would
  // show in a box or the status bar goes to standard error instead, and one that leaves nothing
  // to do ends the program with its exit code.
  void SetUnattended(bool unattended) { m_bUnattended = unattended; }
  bool Unattended() const { return m_bUnattended; }
  // Says "zprlite: <reason>" on standard error; with a code other than kExitDone, the program
  // ends with it (the first such code holds).
  void ReportFailure(const std::string& reason, int exitCode = kExitDone);
  int ExitCode() const { return m_nExitCode; }

  // Logoff's results.
  static constexpr int kLogoffDone = 0;
  static constexpr int kLogoffNoMemory = -1;
  static constexpr int kLogoffBindFailed = -2;
  static constexpr int kLogoffCallFailed = -3;
  // "Logoff" at the login server's port + 1 with the user, password and login id.
  int Logoff();

  ZPRRelay::ServerOptions ServerOptionsNow() const;
  const AppOptions& Options() const { return m_Options; }

  std::string m_strUserName;
  std::string m_strPassword;
  std::string m_strLoginID;
  int m_bStartedByInstall = 0;

 private:
  AppOptions m_Options;
  ZPRRelay::ServerControl m_Server;
  bool m_bServerListening = false;
  bool m_bUnattended = false;
  int m_nExitCode = kExitDone;
};

// The window whose close is the program's Exit: the login dialog from its start, then the main
// dialog from its start, null before the login dialog and once the main dialog has ended. Any
// thread may read it (a stop signal closes it).
platform::HWND ExitWindow();
void SetExitWindow(platform::HWND window);

// The running application object (null outside its life) and the process-wide settings.
CApp* GetApp();
CSettings& TheSettings();

// Sets the registry key and application name of the profile, as the program does at start.
void SetProgramProfile();

}  // namespace ZPRLite
