// rvvplay FILE|URL
// rvvplay --headless [--seek SECONDS] [--shot SECONDS FILE]... [--seconds N] FILE|URL
// rvvplay --register-desktop
//
// The clip player: plays a clip (".rvv" file or "rvvp:" address) through the clip source filter,
// pictures in a window, sound on the sound device. Space pauses and runs again, the left and
// right arrows seek 5 s back and on, Home starts the clip over; the title shows the position,
// the duration and how much of the clip has arrived. The window needs a display: without one the
// player says so and ends.
//
// --headless plays without a window: --seek moves to a time once the first picture is shown
// ("landed at MS ms", the time of the first picture shown from there; a time at or after the
// last picture lands on it at once and says so), each --shot writes the picture shown at that
// play time as a PNG file ("shot FILE at MS ms", the picture's time; a shot past the last picture
// takes it), and the player ends when the last shot is written, the clip ends or --seconds have passed
// ("played to MS ms of LENGTH ms", with ", ended" when the clip played to its end and ", ended
// early" when it stopped before; standard error then says where, with the reason the clip's
// loader gave, such as a frame it refused). Every time is the clip's own, from its recorded
// stamps. A clip that cannot be opened is said in words (the file's error, or what was found).
//
// Exit codes: 0 the clip played (and every shot was written); 1 it could not be played, a seek
// had landed on no picture when the run ended, a shot found none or could not be written (the
// file and the system's reason said), or what --headless prints could not be written; 2 usage; 3 the clip ended
// before its length or held no picture (none at all, or none at or before a seek's time); 69 no
// display for the window.
// --register-desktop makes the player the desktop's program for clips and "rvvp:" addresses.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Paths.h"
#include "platform/core/ProgramUsage.h"
#include "platform/core/UrlScheme.h"
#include "platform/gdi/Png.h"
#include "platform/gdi/Surface.h"
#include "platform/media/MediaResults.h"
#include "platform/shell/ProgramMain.h"
#include "platform/ui/Ui.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"
#include "tools/rvvplay/ClipPlayer.h"
#include "tools/rvvplay/DesktopIntegration.h"

namespace {

using namespace platform;
using RvvPlay::ClipPlayer;

constexpr int kUsage = 2;
constexpr int kFailed = 1;
// The clip ended before the length its header gives, or held no picture at all.
constexpr int kClipShort = 3;
constexpr UINT kPictureMessage = WM_USER + 1;
constexpr UINT_PTR kTitleTimer = 1;
constexpr UINT kTitleTimerMs = 200;
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;
// A headless run ends at the latest this long after the clip's length.
constexpr int64_t kHeadlessSlackMs = 30000;

struct Shot {
  int64_t atMs;
  std::string file;
};

struct Options {
  bool headless = false;
  bool registerDesktop = false;
  double seekSeconds = -1;
  double seconds = -1;
  std::vector<Shot> shots;
  std::string clip;
};

constexpr char kUsageText[] =
    "usage: rvvplay FILE|URL\n"
    "       rvvplay --headless [--seek SECONDS] [--shot SECONDS FILE]... [--seconds N] FILE|URL\n"
    "       rvvplay --register-desktop\n";

int Usage(const std::string& why = "") { return TellUsage("rvvplay", why, kUsageText, kUsage); }

// The latest time in a clip an option may name.
constexpr double kMostSeconds = 86400;

// A time in seconds from 0 to kMostSeconds; false with why (the option and its value).
bool ParseSeconds(const std::string& option, const char* text, double* seconds, std::string* why) {
  char* end = nullptr;
  *seconds = std::strtod(text, &end);
  if (end != text && *end == '\0' && *seconds >= 0 && *seconds <= kMostSeconds) return true;
  *why = option + " \"" + text + "\" is no number of seconds from 0 to " +
         std::to_string(static_cast<int>(kMostSeconds));
  return false;
}

bool Parse(int argc, char** argv, Options* options, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--headless") {
      options->headless = true;
    } else if (arg == "--register-desktop") {
      options->registerDesktop = true;
    } else if (arg == "--seek" && i + 1 < argc) {
      if (!ParseSeconds(arg, argv[++i], &options->seekSeconds, why)) return false;
    } else if (arg == "--seconds" && i + 1 < argc) {
      if (!ParseSeconds(arg, argv[++i], &options->seconds, why)) return false;
    } else if (arg == "--shot" && i + 2 < argc) {
      double at = 0;
      if (!ParseSeconds(arg, argv[++i], &at, why)) return false;
      options->shots.push_back({static_cast<int64_t>(at * 1000), argv[++i]});
    } else if (arg.rfind("--", 0) == 0) {
      *why = arg == "--seek" || arg == "--seconds" || arg == "--shot" ? arg + " without its value"
                                                                      : "no such option: " + arg;
      return false;
    } else if (!options->clip.empty()) {
      *why = "one clip only: \"" + arg + "\" after \"" + options->clip + "\"";
      return false;
    } else {
      options->clip = arg;
    }
  }
  std::sort(options->shots.begin(), options->shots.end(),
            [](const Shot& a, const Shot& b) { return a.atMs < b.atMs; });
  return options->registerDesktop || !options->clip.empty();
}

// Writes the picture shown as the PNG file; false with why (the file and the system's reason).
bool WriteShot(ClipPlayer& player, const std::string& file, std::string* why) {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;
  *why = file + ": no picture is shown";
  if (!player.CurrentPicture(&width, &height, &bits)) return false;
  std::shared_ptr<Surface> surface = Surface::Wrap(bits.data(), width, height, 24, true);
  return surface && WritePng(file, *surface, why);
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Says where the last seek landed.
void TellLanding(ClipPlayer& player, int64_t at, double askedSeconds) {
  if (player.LandedOnLastPicture())
    std::printf("landed at %lld ms, the last picture: no picture comes at or after %lld ms\n",
                static_cast<long long>(at), static_cast<long long>(askedSeconds * 1000));
  else
    std::printf("landed at %lld ms\n", static_cast<long long>(at));
  FlushStandardOutput();
}

bool TakeShot(ClipPlayer& player, const Shot& shot) {
  int64_t at = 0;
  std::string why = shot.file + ": no picture is shown";
  if (!player.PictureMs(&at) || !WriteShot(player, shot.file, &why)) {
    std::fprintf(stderr, "rvvplay: cannot write the shot %s\n", why.c_str());
    return false;
  }
  std::printf("shot %s at %lld ms\n", shot.file.c_str(), static_cast<long long>(at));
  FlushStandardOutput();
  return true;
}

// Says how far the clip played: "played to MS ms of LENGTH ms", with how it ended when it has.
void TellPlayed(ClipPlayer& player, bool ended) {
  const char* how = !ended ? "" : player.EndedEarly() ? ", ended early" : ", ended";
  std::printf("played to %lld ms of %lld ms%s\n", static_cast<long long>(player.PositionMs()),
              static_cast<long long>(player.DurationMs()), how);
  FlushStandardOutput();
}

// ": REASON" with what the clip's loader said, or nothing when it said nothing.
std::string LoaderReason(ClipPlayer& player) {
  const std::string reason = player.StopReason();
  return reason.empty() ? reason : ": " + reason;
}

int PlayHeadless(ClipPlayer& player, const Options& options, const std::string& clip) {
  if (const HRESULT run = player.Run(); FAILED(run)) {
    std::fprintf(stderr, "rvvplay: cannot play %s: its graph did not run (0x%08X)\n", clip.c_str(),
                 static_cast<unsigned>(run));
    return kFailed;
  }
  const int64_t started = NowMs();
  int64_t limit = std::max<int64_t>(player.DurationMs(), 0) + kHeadlessSlackMs;
  if (options.seconds >= 0) limit = static_cast<int64_t>(options.seconds * 1000);
  bool sought = options.seekSeconds < 0;
  bool landingTold = sought;
  size_t nextShot = 0;
  int64_t at = 0;
  while (NowMs() - started < limit) {
    if (!sought && player.CurrentPicture(nullptr, nullptr, nullptr)) {
      sought = true;
      if (const HRESULT seek = player.SeekTo(static_cast<int64_t>(options.seekSeconds * 1000)); FAILED(seek)) {
        std::fprintf(stderr, "rvvplay: the seek to %g s failed (0x%08X)\n", options.seekSeconds,
                     static_cast<unsigned>(seek));
        return kFailed;
      }
    }
    // Where the seek landed is known once the first picture from there is shown (for a seek at or
    // after the last picture, that picture).
    if (!landingTold && sought && player.Landing(&at)) {
      landingTold = true;
      TellLanding(player, at, options.seekSeconds);
    }
    // A shot waits until the seek's landing is told and a picture at or after its time is shown.
    while (landingTold && nextShot < options.shots.size() && player.PictureMs(&at) &&
           at >= options.shots[nextShot].atMs) {
      if (!TakeShot(player, options.shots[nextShot++])) return kFailed;
    }
    if (!options.shots.empty() && nextShot == options.shots.size()) {
      TellPlayed(player, player.Ended());
      return 0;
    }
    // A clip that ends right after its first picture is still sought: the seek plays it again.
    if (player.Ended() && (sought || !player.ShowedAPicture())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool ended = player.Ended();
  if (!landingTold && ended && player.Landing(&at)) {
    landingTold = true;
    TellLanding(player, at, options.seekSeconds);
  }
  // Shots asked for past the last picture show it once the clip has ended there.
  while (ended && landingTold && nextShot < options.shots.size() && player.PictureMs(&at))
    if (!TakeShot(player, options.shots[nextShot++])) return kFailed;
  const bool early = ended && player.EndedEarly();
  TellPlayed(player, ended);
  if (ended && !player.ShowedAPicture()) {
    std::fprintf(stderr, "rvvplay: %s holds no picture%s\n", clip.c_str(), LoaderReason(player).c_str());
    return kClipShort;
  }
  // The clip ended with no picture from the seek's time on, nor one before it to land on.
  if (ended && sought && !landingTold) {
    std::fprintf(stderr, "rvvplay: %s holds no picture at or before %lld ms%s\n", clip.c_str(),
                 static_cast<long long>(options.seekSeconds * 1000), LoaderReason(player).c_str());
    return kClipShort;
  }
  if (early) {
    std::fprintf(stderr, "rvvplay: %s ended at %lld ms, before its length of %lld ms%s\n", clip.c_str(),
                 static_cast<long long>(player.PositionMs()), static_cast<long long>(player.DurationMs()),
                 LoaderReason(player).c_str());
    return kClipShort;
  }
  if (!landingTold)
    std::fprintf(stderr, "rvvplay: the seek to %g s landed on no picture\n", options.seekSeconds);
  if (nextShot < options.shots.size())
    std::fprintf(stderr, "rvvplay: no picture for the shot at %lld ms\n",
                 static_cast<long long>(options.shots[nextShot].atMs));
  return landingTold && nextShot == options.shots.size() ? 0 : kFailed;
}

// The window's state; the program has one window. The window handle is read by the video
// renderer's thread.
ClipPlayer* g_player = nullptr;
std::string g_name;
std::atomic<HWND> g_window{nullptr};
// Paused because the clip ended (not by the user): a seek plays on.
bool g_pausedAtEnd = false;

void Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;
  if (g_player != nullptr && g_player->CurrentPicture(&width, &height, &bits)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, width, height, bits.data(), &info,
                  DIB_RGB_COLORS, SRCCOPY);
  } else {
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  EndPaint(window, &ps);
}

void ShowTitle(HWND window) { SetWindowText(window, ("rvvplay - " + g_player->Title(g_name)).c_str()); }

LRESULT PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: Paint(window); return 0;
    case kPictureMessage: InvalidateRect(window, nullptr, FALSE); return 0;
    case WM_TIMER:
      if (wParam == kTitleTimer) {
        // At the clip's end the last picture stays; Home or a seek plays again.
        if (g_player->Ended() && !g_player->Paused()) {
          g_player->Pause();
          g_pausedAtEnd = true;
        }
        ShowTitle(window);
      }
      return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_SPACE:
          g_player->TogglePause();
          g_pausedAtEnd = false;
          break;
        case VK_LEFT:
        case VK_RIGHT:
          g_player->SeekBy(wParam == VK_LEFT ? -ClipPlayer::kSeekStepMs : ClipPlayer::kSeekStepMs);
          if (g_pausedAtEnd) g_player->Run();
          g_pausedAtEnd = false;
          break;
        case VK_HOME:
          g_player->Restart();
          if (g_player->Paused()) g_player->Run();
          g_pausedAtEnd = false;
          break;
        default: return DefWindowProc(window, message, wParam, lParam);
      }
      ShowTitle(window);
      return 0;
    case WM_CLOSE:
    case WM_DESTROY:
      KillTimer(window, kTitleTimer);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

int PlayInWindow(ClipPlayer& player) {
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = PlayerWindowProc;
  wc.lpszClassName = "RvvPlayWindow";
  RegisterClass(&wc);
  RECT r{0, 0, kWindowWidth, kWindowHeight};
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  AdjustWindowRectEx(&r, style, FALSE, 0);
  HWND window = CreateWindow("RvvPlayWindow", "rvvplay", style, CW_USEDEFAULT, CW_USEDEFAULT,
                             r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "rvvplay: its window could not be made\n");
    return kFailed;
  }
  g_window = window;
  ShowWindow(window, SW_SHOW);
  SetTimer(window, kTitleTimer, kTitleTimerMs, nullptr);
  player.Run();
  ShowTitle(window);
  MSG msg{};
  while (GetMessage(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 0;
}

// Why a clip could not be opened, in words: what the system says of a local file that cannot be
// read, else what the player found.
std::string WhyNotOpened(const std::string& clip, HRESULT opened, const std::string& loaderReason) {
  std::string path = clip;
  if (StartsWithScheme(path, "rvvp:")) path.erase(0, 5);
  if (!IsWebUrl(path)) {
    struct stat about {};
    if (::stat(path.c_str(), &about) != 0) return std::strerror(errno);
    if (S_ISDIR(about.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(about.st_mode)) return "not a regular file";
    if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  }
  if (opened == VFW_E_CANNOT_RENDER) return "nothing in it can be played";
  if (!loaderReason.empty()) {
    // The loader ends its sentences, and may end one twice.
    std::string reason = loaderReason;
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    return "it is not a clip this player can read: " + reason;
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(opened));
  return std::string("it is not a clip this player can read (") + code + ")";
}

std::string BaseName(const std::string& clip) {
  const size_t slash = clip.find_last_of("/\\:");
  return slash == std::string::npos ? clip : clip.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  if (AnswerHelp(argc, argv, kUsageText)) return 0;
  Options options;
  if (std::string why; !Parse(argc, argv, &options, &why)) return Usage(why);
  if (options.registerDesktop) {
    const RvvPlay::DesktopFiles files = RvvPlay::UserDesktopFiles();
    std::string why;
    if (!RvvPlay::RegisterDesktop(platform::ExecutablePath(), files, &why)) {
      std::fprintf(stderr, "rvvplay: %s\n", why.c_str());
      return kFailed;
    }
    std::printf("wrote %s\nwrote %s\nwrote %s\n", files.entry.c_str(), files.mimeType.c_str(),
                files.defaults.c_str());
    return 0;
  }
  if (!options.headless &&
      !StartDisplay(WithoutDisplay::kCannotRun, "play the clip without a window with --headless"))
    return kExitNoDisplay;
  ClipPlayer player;
  const HRESULT opened = player.Open(options.clip, [] {
    if (HWND window = g_window.load()) PostMessage(window, kPictureMessage, 0, 0);
  });
  if (FAILED(opened)) {
    std::fprintf(stderr, "rvvplay: cannot play %s: %s\n", options.clip.c_str(),
                 WhyNotOpened(options.clip, opened, player.OpenReason()).c_str());
    StopDisplayBackend();
    return kFailed;
  }
  std::printf("playing %s: %lld ms\n", options.clip.c_str(), static_cast<long long>(player.DurationMs()));
  FlushStandardOutput();
  if (options.headless) {
    // Where seeks landed, the shots' times and how far it played are the run's result.
    const int code = PlayHeadless(player, options, options.clip);
    return code == 0 && !StandardOutputWritten("rvvplay") ? kFailed : code;
  }
  g_player = &player;
  g_name = BaseName(options.clip);
  const int result = PlayInWindow(player);
  g_window = nullptr;
  StopDisplayBackend();
  g_player = nullptr;
  return result;
} catch (...) {
  return platform::EndOnEscapedException("rvvplay", kFailed);
}
