/*
 * Drives playback for the main window: connects from the dialog or the command line, shows
 * pictures and rates, and reacts to connection signals. A start runs through the session's Login
 * and Start, then StartPlayback hands this object to the controller, and AfterStart makes the view
 * and sets things running. Pictures and byte counts come back through DrawPicture and CountBytes,
 * which store them and post a message; the window's handlers then repaint from the stored values.
 * m_PictureLock guards the scaler and the fitted picture. Disconnect undoes a start and is run
 * before each new one.
 */
#include "deskviewer/App/Viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "deskviewer/App/ConnectDialog.h"
#include "deskviewer/App/ViewerProfile.h"
#include "deskviewer/Engine/ConnectionParams.h"
#include "deskviewer/Engine/TcpNetworkLayer.h"
#include "platform/core/Clock.h"
#include "platform/core/PasswordInput.h"
#include "platform/core/ProgramUsage.h"
#include "platform/ui/Ui.h"

namespace DeskViewer {

using namespace platform;

namespace {

constexpr const char* kErrorTitle = "Error.";
constexpr const char* kStatusTitle = "Status:";
// A COLORREF holds blue in its high byte, so this is a dark blue (red 0, green 0, blue 100).
constexpr COLORREF kStripColour = 0x640000;
constexpr COLORREF kWhite = 0xFFFFFF;

struct ViewPlace {
  int x, y, width, height;
};
// Client coordinates in the main window: the small view covers x 40 to 200 and y 80 to 200, the
// large one x 0 to 240 and y 40 to 220.
constexpr ViewPlace kSmallView{40, 80, 160, 120};
constexpr ViewPlace kLargeView{0, 40, 240, 180};
constexpr int kTalkWidth = 140, kTalkHeight = 40, kTalkGap = 20;

LRESULT VideoViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return 0;
  if (message == WM_PAINT) {
    auto* viewer = reinterpret_cast<CViewer*>(GetWindowLongPtr(window, GWLP_USERDATA));
    // AfterStart stores the viewer pointer after CreateWindow returns, so a paint that comes
    // earlier falls through to the default handling.
    if (viewer != nullptr) {
      viewer->PaintView(window);
      return 0;
    }
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// The flag is set from the result, so a failed registration is tried again at the next start.
void RegisterViewClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = VideoViewProc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kVideoViewClass;
  registered = RegisterClass(&wc) != 0;
}

// Grows the wanted client area by the frame and menu. The adjusted rectangle starts at negative
// coordinates, so the window's size is right minus left, not right alone.
void SetClientSize(HWND window, int width, int height) {
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE)), GetMenu(window) != nullptr,
                     static_cast<DWORD>(GetWindowLongPtr(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Three blanks separate address, user and password; what follows the third is the channel, blanks
// included. "cam ann pw Front door" gives the channel "Front door". Two blanks in a row before
// that point end the split with complete still false, and "cam ann pw " is complete with an empty
// channel.
CommandLine SplitCommandLine(const std::string& text) {
  CommandLine line;
  std::string* parts[] = {&line.address, &line.user, &line.password};
  size_t at = 0;
  for (std::string* part : parts) {
    const size_t blank = text.find(' ', at);
    if (blank == std::string::npos || blank == at) {
      if (blank == std::string::npos) *part = text.substr(at);
      return line;
    }
    *part = text.substr(at, blank - at);
    at = blank + 1;
  }
  line.channel = text.substr(at);
  line.complete = true;
  return line;
}

// Words from the fourth argument on are joined with single blanks, so Front door typed without
// quotes still becomes one channel name. With fewer than four arguments the given ones are filled
// in and complete stays false.
CommandLine CommandLineFromArguments(int argc, char** argv) {
  CommandLine line;
  std::string* parts[] = {&line.address, &line.user, &line.password};
  for (int i = 1; i < argc && i <= 3; ++i) *parts[i - 1] = argv[i];
  for (int i = 4; i < argc; ++i) line.channel += (i > 4 ? " " : "") + std::string(argv[i]);
  line.complete = argc > 4;
  return line;
}

// Takes out each "--password-file NAME" pair wherever it stands, then reads the rest by position,
// so the option doesn't shift address, user or channel. If it is repeated, the last name counts.
// An incomplete line without the option is still a success; callers must look at line->complete.
bool CommandLineWithPassword(int argc, char** argv, const char* program, const char* variable, CommandLine* line,
                             std::string* why, bool* tooLarge) {
  if (tooLarge != nullptr) *tooLarge = false;
  std::vector<char*> rest;
  std::string passwordFile;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--password-file") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == 0) {
        *why = "--password-file takes a file name";
        return false;
      }
      passwordFile = argv[++i];
      continue;
    }
    rest.push_back(argv[i]);
  }
  *line = CommandLineFromArguments(static_cast<int>(rest.size()), rest.data());
  if (!line->complete) {
    // "-" stands for a password found elsewhere, never for one the Connect dialog shows.
    if (line->password == platform::kFromElsewhere) line->password.clear();
    if (passwordFile.empty()) return true;
    *why = "--password-file goes with ADDRESS USER - CHANNEL";
    return false;
  }
  // Copied first because line->password is also where the chosen password is written.
  const std::string positional = line->password;
  return platform::ChoosePositionalPassword(program, variable, positional, passwordFile, &line->password, why,
                                           tooLarge);
}

// Sets exitCode just when it returns false. A password file that is too large gets its own message
// and exit code without the usage text, since the arguments themselves were well formed.
bool CommandLineOrUsage(int argc, char** argv, const char* program, const char* variable, const char* usage,
                        CommandLine* line, int* exitCode) {
  std::string why;
  bool tooLarge = false;
  if (CommandLineWithPassword(argc, argv, program, variable, line, &why, &tooLarge)) return true;
  if (tooLarge) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    *exitCode = platform::kExitSecretFileTooLarge;
    return false;
  }
  platform::TellUsage(program, why, usage);
  *exitCode = kExitUsage;
  return false;
}

// Registered messages get their number at run time, the same for each program that registers the
// same string, so they can't be case labels. The static keeps the number after the first call.
UINT ProtocolSignalMessage() {
  static const UINT message = RegisterWindowMessage("V3_QMX_PROTOCOL_SIGNAL");
  return message;
}
UINT CloseMessage() {
  static const UINT message = RegisterWindowMessage("TarvoCam10Close");
  return message;
}
UINT PictureMessage() {
  static const UINT message = RegisterWindowMessage("DeskViewerPicture");
  return message;
}
UINT RatesMessage() {
  static const UINT message = RegisterWindowMessage("DeskViewerRates");
  return message;
}

// Counting from construction means a reconnect signal within the first kReconnectIntervalMs is
// ignored.
CViewer::CViewer() : m_TalkBackFormat(TalkBackFormat()), m_nLastReconnect(GetTickCount()) {}

// The controller was given this object as its receiver, so it is stopped while the members its
// callbacks use still exist.
CViewer::~CViewer() { m_Controller.Stop(); }

void CViewer::ShowError(const char* text) { MessageBox(m_hMain, text, kErrorTitle, MB_OK | MB_ICONERROR); }

// A stream missing from the format flags is passed as null instead of its parameters. The last two
// arguments are the listen and talk switches, opposite to each other as in ToggleTalk.
bool CViewer::StartPlayback(const char* user, const char* password, const char* channel) {
  const ConnectionSettings& settings = TheConnectionSettings();
  const MediaFormat& format = m_Session.GetFormat();
  const char* host = m_Session.GetMediaHost();
  const int port = m_Session.GetPort();
  const int notTcp = settings.connectionType == 0 ? 1 : 0;
  CViewerConnectionParams video(host, user, password, channel, port, format.videoType, settings.bandwidth,
                                notTcp, 0, settings.bufferTime, 0);
  CViewerConnectionParams soundIn(host, user, password, channel, port, format.audioType, settings.bandwidth,
                                  notTcp, 1, settings.bufferTime, 0);
  CViewerConnectionParams soundOut(host, user, password, channel, port, format.audioType, settings.bandwidth,
                                   notTcp, 1, settings.bufferTime, 0);
  const bool hasVideo = (format.flags & kFormatHasVideo) != 0;
  const bool hasSound = (format.flags & kFormatHasSound) != 0;
  return m_Controller.Start(this, &format, &m_TalkBackFormat, hasVideo ? &video : nullptr,
                            hasSound ? &soundIn : nullptr, hasSound ? &soundOut : nullptr, m_bTalking ? 0 : 1,
                            m_bTalking ? 1 : 0) == 1;
}

void CViewer::AfterStart() {
  if (m_Session.GetFormat().flags & kFormatHasVideo) {
    RegisterViewClass();
    m_hView = CreateWindow(kVideoViewClass, kVideoViewClass,
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, m_hMain,
                           nullptr, nullptr, nullptr);
    if (m_hView != nullptr) SetWindowLongPtr(m_hView, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_hTalk =
        CreateWindow("BUTTON", "You listen", WS_CHILD | WS_DISABLED | BS_PUSHLIKE | BS_CHECKBOX, 0, 0, 0, 0,
                     m_hMain, reinterpret_cast<HMENU>(static_cast<intptr_t>(IDC_TALK)), nullptr, nullptr);
    // Placed before Run, because DrawPicture drops samples while the view's width or height is 0.
    Layout();
  }
  m_Controller.Run();
  // From here PaintView draws, ShowPendingPicture repaints and Reconnect is allowed; Disconnect
  // takes all three back.
  m_bPlaying = true;
  InvalidateRect(m_hMain, nullptr, TRUE);
}

void CViewer::Connect() {
  // The blocking call dispatches messages, so this command can arrive while an earlier request is
  // still running.
  if (m_Session.Busy()) return;
  if (ShowConnectDialog(m_hMain) != IDC_CONNECT) return;
  // Comes after the dialog, so cancelling it leaves the current playback alone, and before Login,
  // which refuses a session that still holds a channel list.
  Disconnect(1);
  const ConnectionSettings& settings = TheConnectionSettings();
  m_Session.SetAddress(settings.address);
  std::vector<std::string> list;
  int count = 0;
  if (!m_Session.Login(settings.email, settings.password, &list, &count)) {
    ShowError(m_Session.GetLastErrorText());
    return;
  }
  if (count < 1 || !m_Session.Start(list[0].c_str())) {
    ShowError(m_Session.GetLastErrorText());
    // Drops the list from the successful Login; otherwise the next Login would be refused.
    m_Session.Reset();
    return;
  }
  m_strChannel = list[0];
  // The media connection names the channel after the e-mail, as the relay's channels are named.
  if (StartPlayback(settings.email, settings.password, settings.email)) {
    AfterStart();
    m_nLastReconnect = GetTickCount();
  } else {
    ShowError("Unable initialize playback system.");
    m_Controller.Stop();
    Disconnect(1);
    m_Session.Reset();
  }
}

void CViewer::ConnectFromCommandLine() {
  if (!m_CommandLine.complete || m_Session.Busy()) return;
  // The start request's header has no escapes: these texts could change it.
  if (!CTCPNetworkLayer::IsSafeHeaderText(m_CommandLine.user.c_str()) ||
      !CTCPNetworkLayer::IsSafeHeaderText(m_CommandLine.password.c_str()) ||
      !CTCPNetworkLayer::IsSafeHeaderText(m_CommandLine.channel.c_str())) {
    ShowError("The user, password and channel may not hold quotes or line breaks.");
    return;
  }
  Disconnect(1);
  // The command line brings its own values and fills the connection settings with them, so that
  // Tools/Admin later reaches the relay this start played from.
  ConnectionSettings& settings = TheConnectionSettings();
  // With siteChannelFirst and no channel given, the site's first channel is played with the stored
  // view password. Otherwise an empty channel falls back to the user name.
  const bool siteChannel = Profile().siteChannelFirst && m_CommandLine.channel.empty();
  std::string channel = m_CommandLine.channel.empty() ? m_CommandLine.user : m_CommandLine.channel;
  std::string password = m_CommandLine.password;
  char buffer[64];
  if (siteChannel) {
    password = ReadSetting(kSiteViewPasswordSetting, buffer, sizeof buffer) ? buffer : "";
    // This password comes from the settings and was not part of the check above. Returning here
    // leaves the connection settings as they were.
    if (!CTCPNetworkLayer::IsSafeHeaderText(password.c_str())) {
      ShowError("The user, password and channel may not hold quotes or line breaks.");
      return;
    }
  }
  settings.bufferTime =
      ReadSetting("BufferTime", buffer, sizeof buffer) ? std::atoi(buffer) : kDefaultBufferMs;
  settings.connectionType = 1;
  settings.bandwidth = kConnectBandwidth;
  CopyBounded(settings.address, sizeof settings.address, m_CommandLine.address.c_str());
  CopyBounded(settings.password, sizeof settings.password, password.c_str());
  CopyBounded(settings.email, sizeof settings.email, m_CommandLine.user.c_str());
  // The session gets the whole address, while the settings hold a copy bounded by their field.
  m_Session.SetAddress(m_CommandLine.address.c_str());
  std::vector<std::string> list;
  int count = 0;
  if (!m_Session.Login(m_CommandLine.user.c_str(), m_CommandLine.password.c_str(), &list, &count)) {
    ShowError(m_Session.GetLastErrorText());
    return;
  }
  if (siteChannel && !list.empty()) channel = list.front();
  if (!m_Session.Start(channel.c_str())) {
    ShowError(m_Session.GetLastErrorText());
    return;
  }
  m_strChannel = channel;
  if (StartPlayback(m_CommandLine.user.c_str(), password.c_str(), channel.c_str())) {
    AfterStart();
  } else {
    ShowError("Unable initialize playback system.");
    m_Controller.Stop();
  }
}

// Starts the remembered channel again without a new Login, since Start needs no list. If it fails,
// m_bPlaying stays false after Disconnect, so later reconnect signals do nothing until a new
// connect succeeds.
void CViewer::Reconnect() {
  if (!m_bPlaying || m_Session.Busy()) return;
  // 0 keeps the window's size, since the same stream is expected back.
  Disconnect(0);
  SleepMs(g_nReconnectPauseMs);
  if (!m_Session.Start(m_strChannel.c_str())) {
    ShowError("Connection broken. Possibly channel was removed from site.");
    return;
  }
  const ConnectionSettings& settings = TheConnectionSettings();
  if (StartPlayback(settings.email, settings.password, settings.email)) {
    AfterStart();
  } else {
    ShowError("Playback system failure.");
    m_Controller.Stop();
  }
}

// Also works when nothing is playing: the session's Stop returns early and null windows are
// skipped. resize shrinks the window to its idle size, except on handhelds.
void CViewer::Disconnect(int resize) {
  m_Session.Stop();
  m_Controller.Stop();
  // Set to true so that the toggle ends in listening whatever the state was. It must run before
  // the button is destroyed, because ToggleTalk sends messages to it.
  m_bTalking = true;
  ToggleTalk();
  if (m_hTalk != nullptr) DestroyWindow(m_hTalk);
  if (m_hView != nullptr) DestroyWindow(m_hView);
  m_hTalk = m_hView = nullptr;
  // The window keeps its size: the views are laid out for this client area on every path.
  if (resize && m_hMain != nullptr && !Profile().handheld)
    SetClientSize(m_hMain, kIdleClientWidth, kIdleClientHeight);
  const bool wasPlaying = m_bPlaying;
  m_bPlaying = false;
  if (m_hMain != nullptr) InvalidateRect(m_hMain, nullptr, TRUE);
  {
    // DrawPicture fills these under the same lock; clearing them keeps the next connection from
    // painting the last picture of this one.
    std::lock_guard<std::mutex> hold(m_PictureLock);
    m_Scaler.Reset();
    m_Picture.clear();
    m_nPictureWidth = m_nPictureHeight = 0;
  }
  // Last, because the box dispatches messages while it is open: handlers that run meanwhile find
  // m_bPlaying false and the windows gone.
  if (wasPlaying) MessageBox(m_hMain, "Connection interrupted.", kStatusTitle, MB_OK);
}

void CViewer::Shutdown() { Disconnect(1); }

// 0 asks for a key frame, 1 reconnects, 2 reports a lost connection and 3 one that could not be
// made; OnDisconnected and OnCannotConnect post the last two.
void CViewer::OnSignal(WPARAM signal) {
  switch (signal) {
    case 0: m_Session.Key(); break;
    case 1:
      if (GetTickCount() - m_nLastReconnect < kReconnectIntervalMs) break;
      // Stamped before and after: the first turns away signals dispatched while Reconnect runs,
      // the second counts the interval from its end, which includes the pause and any message box.
      m_nLastReconnect = GetTickCount();
      m_Session.ClearFormat();
      Reconnect();
      m_nLastReconnect = GetTickCount();
      break;
    case 2: Disconnect(1); break;
    case 3:
      MessageBox(m_hMain, "Can't connect.", kStatusTitle, MB_OK | MB_ICONERROR);
      // Cleared first so that Disconnect doesn't add its own "Connection interrupted." box to this
      // one.
      m_bPlaying = false;
      Disconnect(1);
      break;
    default: break;
  }
}

void CViewer::ToggleTalk() {
  m_bTalking = !m_bTalking;
  m_Controller.Talk(m_bTalking ? 0 : 1, m_bTalking ? 1 : 0);
  if (m_hTalk != nullptr) {
    SendMessage(m_hTalk, BM_SETCHECK, m_bTalking ? BST_CHECKED : BST_UNCHECKED, 0);
    SetWindowText(m_hTalk, m_bTalking ? "You can speak" : "You listen");
  }
}

void CViewer::SetViewSize(int large) {
  // The scaler isn't touched here, because DrawPicture may be using it; the flag makes the next
  // DrawPicture reset it under the lock.
  if ((large != 0) != m_bLarge) m_bResetScaler = true;
  m_bLarge = large != 0;
  Layout();
}

RECT CViewer::ViewRect() const {
  if (Profile().handheld) {
    // One place for both sizes: the small view centred in the work area (the client area
    // without one).
    RECT area{0, 0, 0, 0};
    GetClientRect(m_hMain, &area);
    if (Profile().workArea) {
      area = Profile().workArea();
      // The work area is in screen coordinates and the view needs client ones. With a work area of
      // y 26 to 294, x 0 to 240 and a client origin of (0, 26), the area becomes 240 by 268 and
      // the small view lands at x 40, y 74.
      POINT origin{0, 0};
      ClientToScreen(m_hMain, &origin);
      area = RECT{area.left - origin.x, area.top - origin.y, area.right - origin.x, area.bottom - origin.y};
    }
    const int x = area.left + (area.right - area.left - kSmallView.width) / 2;
    const int y = area.top + (area.bottom - area.top - kSmallView.height) / 2;
    return RECT{x, y, x + kSmallView.width, y + kSmallView.height};
  }
  const ViewPlace& p = m_bLarge ? kLargeView : kSmallView;
  return RECT{p.x, p.y, p.x + p.width, p.y + p.height};
}

void CViewer::SelectInput(int input) { m_Controller.SelectInput(input); }

void CViewer::Layout() {
  if (!(m_Session.GetFormat().flags & kFormatHasVideo) || m_hView == nullptr) return;
  const RECT r = ViewRect();
  MoveWindow(m_hView, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  // DrawPicture fits new samples to these numbers, so they must match the window just moved.
  m_nViewWidth = r.right - r.left;
  m_nViewHeight = r.bottom - r.top;
  if (m_hTalk != nullptr) {
    ShowWindow(m_hTalk, SW_HIDE);
    // Centred below the view: for the small one x is 40 + (160 - 140) / 2 = 50 and y is 200 + 20 =
    // 220.
    MoveWindow(m_hTalk, r.left + (r.right - r.left - kTalkWidth) / 2, r.bottom + kTalkGap, kTalkWidth,
               kTalkHeight, TRUE);
  }
}

// Posted, not handled here: Disconnect stops the controller, which must not happen inside the
// controller's own callback. The generation travels in lParam.
void CViewer::OnDisconnected(uint32_t generation) {
  if (m_hMain != nullptr) PostMessage(m_hMain, ProtocolSignalMessage(), 2, static_cast<LPARAM>(generation));
}

void CViewer::OnCannotConnect(int, uint32_t generation) {
  if (m_hMain != nullptr) PostMessage(m_hMain, ProtocolSignalMessage(), 3, static_cast<LPARAM>(generation));
}

int CViewer::DrawPicture(CMediaSample* sample) {
  if (sample == nullptr || m_hMain == nullptr) return 0;
  // Read once, so the size that is tested is also the size the picture is fitted to.
  const int width = m_nViewWidth, height = m_nViewHeight;
  if (width <= 0 || height <= 0) return 0;
  {
    std::lock_guard<std::mutex> hold(m_PictureLock);
    if (m_bResetScaler.exchange(false)) m_Scaler.Reset();
    if (!m_Scaler.Fit(*sample, width, height)) return 0;
    m_Picture = m_Scaler.Picture();
    m_nPictureWidth = m_Scaler.GetWidth();
    m_nPictureHeight = m_Scaler.GetHeight();
  }
  // At most one picture message waits in the queue. Pictures that arrive before it is handled
  // replace m_Picture, so a slow window skips frames instead of falling behind.
  if (!m_bPicturePosted.exchange(true)) PostMessage(m_hMain, PictureMessage(), 0, 0);
  UpdateRates(m_Meters.CountPicture());
  return 0;
}

void CViewer::CountBytes(int bytes) { UpdateRates(m_Meters.CountBytes(bytes)); }

void CViewer::UpdateRates(const CStreamMeters::Rates& rates) {
  m_nPendingBitRate = rates.bitRate;
  m_nPendingFrameRate = rates.frameRate;
  if (m_hMain != nullptr && !m_bRatesPosted.exchange(true)) PostMessage(m_hMain, RatesMessage(), 0, 0);
}

void CViewer::ShowPendingPicture() {
  // Cleared before painting, so a picture that arrives meanwhile posts a new message; clearing it
  // afterwards could leave that picture unshown until the next one.
  m_bPicturePosted = false;
  if (m_hView != nullptr && m_bPlaying) {
    InvalidateRect(m_hView, nullptr, FALSE);
    UpdateWindow(m_hView);
  }
}

void CViewer::ShowPendingRates() {
  m_bRatesPosted = false;
  const uint32_t bitRate = m_nPendingBitRate, frameRate = m_nPendingFrameRate;
  // Unchanged rates cost no repaint. Otherwise just the strip is invalidated, and DrawStatus
  // prints the shown values saved here.
  if (bitRate == m_nShownBitRate && frameRate == m_nShownFrameRate) return;
  m_nShownBitRate = bitRate;
  m_nShownFrameRate = frameRate;
  RECT strip{0, 0, kIdleClientWidth, kStripHeight};
  GetClientRect(m_hMain, &strip);
  strip.bottom = kStripHeight;
  InvalidateRect(m_hMain, &strip, FALSE);
}

void CViewer::PaintView(HWND view) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(view, &ps);
  RECT client;
  GetClientRect(view, &client);
  {
    std::lock_guard<std::mutex> hold(m_PictureLock);
    // After a size change the stored picture no longer matches the view and is skipped until
    // DrawPicture has fitted one to the new size.
    if (m_bPlaying && !m_Picture.empty() && m_nPictureWidth == client.right &&
        m_nPictureHeight == client.bottom) {
      // Rows of the fitted picture are packed; a DIB's rows are padded to four bytes.
      const int stride = (m_nPictureWidth * 3 + 3) & ~3;
      // At width 160 a row has 480 bytes and needs no padding; at 158 its 474 bytes would be
      // padded to 476.
      std::vector<uint8_t> bits(static_cast<size_t>(stride) * m_nPictureHeight);
      for (int row = 0; row < m_nPictureHeight; ++row)
        std::memcpy(bits.data() + static_cast<size_t>(row) * stride,
                    m_Picture.data() + static_cast<size_t>(row) * m_nPictureWidth * 3,
                    static_cast<size_t>(m_nPictureWidth) * 3);
      BITMAPINFO info{};
      info.bmiHeader.biWidth = m_nPictureWidth;
      info.bmiHeader.biHeight = m_nPictureHeight;
      info.bmiHeader.biBitCount = 24;
      StretchDIBits(dc, 0, 0, m_nPictureWidth, m_nPictureHeight, 0, 0, m_nPictureWidth, m_nPictureHeight,
                    bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    }
  }
  EndPaint(view, &ps);
}

void CViewer::DrawStatus(HDC dc) {
  RECT strip;
  GetClientRect(m_hMain, &strip);
  strip.bottom = kStripHeight;
  // One pixel is left free on each side for the sunken edge drawn below.
  RECT fill{strip.left + 1, strip.top + 1, strip.right - 1, strip.bottom - 1};
  HBRUSH brush = CreateSolidBrush(kStripColour);
  FillRect(dc, &fill, brush);
  DeleteObject(brush);
  DrawEdge(dc, &strip, EDGE_SUNKEN, BF_RECT);
  // Until the first rates arrive the strip stays empty.
  if (m_nShownBitRate == kNotShown) return;
  char text[128];
  // Rates are kept in thousandths and cut, not rounded, to one decimal: 12345 prints as 12.3 fps
  // and 256780 as 256.7 kbps.
  std::snprintf(text, sizeof text, " %u.%01u fps, %u.%01u kbps...", m_nShownFrameRate / 1000,
                m_nShownFrameRate % 1000 / 100, m_nShownBitRate / 1000, m_nShownBitRate % 1000 / 100);
  const COLORREF oldText = SetTextColor(dc, kWhite);
  const COLORREF oldBack = SetBkColor(dc, kStripColour);
  RECT textRect{fill.left + 3, fill.top, fill.right, fill.bottom};
  DrawText(dc, text, -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  // The device context belongs to the caller, so its colours are put back.
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
}

}  // namespace DeskViewer
