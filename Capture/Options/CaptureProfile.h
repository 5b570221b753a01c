#pragma once
// The capture window's settings in the win.ini section "PgCaptureCtrl", read and written through
// the profile calls with numbers as decimal text: which devices it used, whether it captured
// from a clip and which one, its user name and its video area. Each value is listed with its
// default and the moments it is read and written.
#include <string>

#include "platform/win32/Types.h"

namespace Capture {

inline constexpr const char* kCaptureProfileSection = "PgCaptureCtrl";

struct CaptureProfileValue {
  const char* name;
  const char* defaultValue;  // null: no default (the value is never read)
  const char* read;
  const char* written;
};

inline constexpr CaptureProfileValue kProfileVideoDevice{"VideoDevice", "0", "window creation",
                                                         "window destruction"};
inline constexpr CaptureProfileValue kProfileAudioDevice{"AudioDevice", "0", "window creation",
                                                         "window destruction"};
inline constexpr CaptureProfileValue kProfileUseMulti{"UseMulti", "0", "window creation",
                                                      "\"Capture From &File\" command, destruction"};
inline constexpr CaptureProfileValue kProfileLoop{"Loop", "1", "window creation", "destruction"};
inline constexpr CaptureProfileValue kProfileVideoInput{"VideoInput", "-1", "ICaptureSettings::GetVideoInput",
                                                        "ICaptureSettings::SetVideoInput"};
inline constexpr CaptureProfileValue kProfileAutoOnline{"AutoOnline", "0", "the setup command",
                                                        "ToggleOnline"};
inline constexpr CaptureProfileValue kProfileAviFile{"AVIFile", "capture.avi", "window creation",
                                                     "clip selection command, destruction"};
inline constexpr CaptureProfileValue kProfileUser{
    "User", "", "window creation (default: the login name, else \"anonymous\")", "destruction"};
// The raw HTTP session's password until the options give "p"; set by the operator, never
// written by the window, and empty unless set.
inline constexpr CaptureProfileValue kProfilePassword{"Password", "", "window creation", "never"};
inline constexpr CaptureProfileValue kProfilePreview{"Preview", nullptr, "never", "destruction"};
inline constexpr CaptureProfileValue kProfileAreaLeft{"L", nullptr, "never",
                                                      "destruction (the video area's left)"};
inline constexpr CaptureProfileValue kProfileAreaRight{"R", nullptr, "never",
                                                       "destruction (the video area's right)"};
inline constexpr CaptureProfileValue kProfileAreaTop{"T", nullptr, "never",
                                                     "destruction (the video area's top)"};
inline constexpr CaptureProfileValue kProfileAreaBottom{"B", nullptr, "never",
                                                        "destruction (the video area's bottom)"};

// Longest clip path and user name kept, in bytes with their terminator.
inline constexpr size_t kClipPathBytes = 520;
inline constexpr size_t kUserNameBytes = 256;
// The user name when the login name is unknown.
inline constexpr const char* kAnonymousUser = "anonymous";

// A value of the section as an integer, with its default.
int ReadProfileInt(const CaptureProfileValue& value);
// Writes the integer as decimal text; false when the file cannot be written.
bool WriteProfileInt(const CaptureProfileValue& value, int number);
bool WriteProfileText(const CaptureProfileValue& value, const std::string& text);

// The clip to capture from: "AVIFile" (at most kClipPathBytes - 1 bytes), resolved with
// ResolveClipPath.
std::string ReadClipPath();
// A relative clip path lies in the per-user folder, not the working directory; "c:\..." paths
// map below the per-user root; an absolute path stays. Empty stays empty.
std::string ResolveClipPath(const std::string& path);

// What the window reads at its creation.
struct CaptureWindowSettings {
  int VideoDevice = 0;
  int AudioDevice = 0;
  bool UseMulti = false;
  bool Loop = true;
  std::string ClipPath;  // resolved
  std::string User;
  std::string Password;
};
CaptureWindowSettings ReadCaptureWindowSettings();

// What the window writes at its destruction, in this order: "User", "Preview", the video area's
// "L", "R", "T", "B", "VideoDevice", "AudioDevice", "UseMulti", "Loop", "AVIFile".
struct CaptureWindowState {
  std::string User;
  bool Preview = true;
  platform::RECT VideoArea;
  int VideoDevice = 0;
  int AudioDevice = 0;
  bool UseMulti = false;
  bool Loop = true;
  std::string ClipPath;
};
// False when a value could not be written (the others are still tried).
bool WriteCaptureWindowSettings(const CaptureWindowState& state);

}  // namespace Capture
