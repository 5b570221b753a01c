#pragma once
// The viewer program's one connection object: it starts playback through the Connect dialog,
// from the command line or by reconnecting, disconnects, answers the network's signals, and
// draws the video view and the status strip. The engine's threads reach it as its observer; they
// only store what they bring and post to the main window, so every drawing happens on the window
// thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "deskviewer/App/SiteSession.h"
#include "deskviewer/Engine/PictureScaler.h"
#include "deskviewer/Engine/PlayerController.h"
#include "deskviewer/Engine/StreamMeters.h"
#include "deskviewer/Engine/ViewerObserver.h"
#include "platform/win32/Types.h"

namespace DeskViewer {

using platform::HDC;
using platform::HWND;
using platform::RECT;
using platform::UINT;
using platform::WPARAM;

inline constexpr int kIdleClientWidth = 240;
inline constexpr int kIdleClientHeight = 256;
inline constexpr int kStripHeight = 24;
inline constexpr int IDC_TALK = 100;
inline constexpr const char* kVideoViewClass = "DESKVIEWER_VIDEO_VIEW";
// Two reconnect signals closer than this reconnect once.
inline constexpr uint32_t kReconnectIntervalMs = 500;
// The pause between the broken connection and the new one when reconnecting; shortened in tests.
inline uint32_t g_nReconnectPauseMs = 2000;

// The command line's four parts; complete when all four were found (the channel may be empty).
struct CommandLine {
  std::string address, user, password, channel;
  bool complete = false;
};
CommandLine SplitCommandLine(const std::string& text);
// The same four parts from a program's arguments (after its name), each taken as it was given: an
// empty password or channel is one, and blanks inside an argument stay in it. Complete with four
// or more arguments; those after the third are the channel's name, joined by blanks.
CommandLine CommandLineFromArguments(int argc, char** argv);
// The same, for a program whose password stays out of the process list: "--password-file FILE"
// may stand anywhere among the arguments, and "-" in the password's place takes the password from
// FILE's first line ("-": standard input) or else from the environment variable (which is then
// removed from the environment); a password in its place is warned about on standard error.
// False with *why for a usage error: an unreadable file, no password anywhere, or a password
// file without a complete command line.
// *tooLarge (when given) is set when the password file held more than a password's line.
bool CommandLineWithPassword(int argc, char** argv, const char* program, const char* variable, CommandLine* line,
                             std::string* why, bool* tooLarge = nullptr);
// As CommandLineWithPassword, a usage error said on standard error ("program: why" and `usage`)
// with *exitCode kExitUsage; a password file refused as too large is said alone, with
// platform::kExitSecretFileTooLarge.
bool CommandLineOrUsage(int argc, char** argv, const char* program, const char* variable, const char* usage,
                        CommandLine* line, int* exitCode);
// The exit code of a program whose command line CommandLineOrUsage refused.
inline constexpr int kExitUsage = 2;
// The exit code of a viewer (deskviewer, norvane) that would have ended with 0 but lost settings
// its Connect dialog saved, or lines of its log: the file and the reason are on standard error.
inline constexpr int kExitSettingsNotSaved = 7;

// The window messages of the viewer: registered by name, so that other processes can post them.
UINT ProtocolSignalMessage();  // "V3_QMX_PROTOCOL_SIGNAL"
UINT CloseMessage();           // "TarvoCam10Close"
// Posted by the engine's threads: a new picture, or new rates for the strip.
UINT PictureMessage();
UINT RatesMessage();

class CViewer : public CViewerObserver {
 public:
  CViewer();
  ~CViewer() override;

  void SetMainWindow(HWND window) { m_hMain = window; }
  void SetCommandLine(const CommandLine& line) { m_CommandLine = line; }

  void Connect();
  void ConnectFromCommandLine();
  void Reconnect();
  void Disconnect(int resize);
  void Shutdown();
  void OnSignal(WPARAM signal);
  void ToggleTalk();
  void SetViewSize(int large);
  // Input 1 to 4 of the relay server's channel.
  void SelectInput(int input);
  void Layout();
  void DrawStatus(HDC dc);
  // The engine's news, taken on the window thread.
  void ShowPendingPicture();
  void ShowPendingRates();
  void PaintView(HWND view);

  bool IsPlaying() const { return m_bPlaying; }
  // The program's own ends of playback (Disconnect, Exit, closing) clear this first, so that
  // only a connection lost on its own says "Connection interrupted.".
  void ClearPlaying() { m_bPlaying = false; }
  bool IsLarge() const { return m_bLarge; }
  HWND GetView() const { return m_hView; }
  CSiteSession& GetSession() { return m_Session; }
  // The rates the strip shows: bits per second and frames per second x 1000 (kNotShown before).
  static constexpr uint32_t kNotShown = 0xFFFFFFFF;
  uint32_t ShownBitRate() const { return m_nShownBitRate; }
  uint32_t ShownFrameRate() const { return m_nShownFrameRate; }

  // Observer calls (engine threads).
  void OnDisconnected(uint32_t generation) override;
  int DrawPicture(CMediaSample* sample) override;
  void CountBytes(int bytes) override;
  void OnCannotConnect(int result, uint32_t generation) override;

 private:
  bool StartPlayback(const char* user, const char* password, const char* channel);
  void AfterStart();
  void UpdateRates(const CStreamMeters::Rates& rates);
  RECT ViewRect() const;
  void ShowError(const char* text);

  HWND m_hMain = nullptr;
  HWND m_hView = nullptr;
  HWND m_hTalk = nullptr;
  bool m_bPlaying = false;
  bool m_bLarge = false;
  bool m_bTalking = false;
  std::string m_strChannel;
  CommandLine m_CommandLine;
  CSiteSession m_Session;
  CPlayerController m_Controller;
  MediaFormat m_TalkBackFormat;
  uint32_t m_nLastReconnect = 0;

  // Shared with the engine's threads.
  std::mutex m_PictureLock;
  CPictureScaler m_Scaler;
  std::vector<uint8_t> m_Picture;  // the last fitted picture, drawn by the window thread
  int m_nPictureWidth = 0, m_nPictureHeight = 0;
  std::atomic<int> m_nViewWidth{0}, m_nViewHeight{0};
  std::atomic<bool> m_bPicturePosted{false};
  std::atomic<bool> m_bRatesPosted{false};
  std::atomic<bool> m_bResetScaler{false};
  CStreamMeters m_Meters;
  std::atomic<uint32_t> m_nPendingBitRate{0}, m_nPendingFrameRate{0};
  uint32_t m_nShownBitRate = kNotShown, m_nShownFrameRate = kNotShown;
};

}  // namespace DeskViewer
