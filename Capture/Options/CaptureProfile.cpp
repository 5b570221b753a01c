/*
 * Loads and stores the capture window's settings through the platform's profile calls, all in one
 * section. Reading applies each value's default, turns numbers into flags and resolves the clip
 * path before the window sees it. Writing takes a snapshot of the window's state and stores it
 * value by value, reporting one combined result.
 */
#include "Capture/Options/CaptureProfile.h"

#include "kernel/base/AttributeList.h"
#include "platform/core/Paths.h"
#include "platform/registry/Profile.h"
#include "platform/shell/Folders.h"

namespace Capture {

int ReadProfileInt(const CaptureProfileValue& value) {
  // A null default counts as 0 here, so a key without a default can still be read.
  const int defaultNumber = ZPRKernel::DecimalToInt(value.defaultValue ? value.defaultValue : "0");
  return platform::GetProfileInt(kCaptureProfileSection, value.name, defaultNumber);
}

bool WriteProfileInt(const CaptureProfileValue& value, int number) {
  return platform::WriteProfileInt(kCaptureProfileSection, value.name, number);
}

bool WriteProfileText(const CaptureProfileValue& value, const std::string& text) {
  return platform::WriteProfileString(kCaptureProfileSection, value.name, text.c_str());
}

std::string ResolveClipPath(const std::string& path) {
  // Returning early keeps an empty path from turning into the user folder itself, and front()
  // below needs a non-empty string.
  if (path.empty()) return path;
  const std::string local = platform::LocalPath(path);
  // The default "capture.avi" has no leading slash, so it becomes UserRoot() + "/capture.avi".
  return local.front() == '/' ? local : platform::UserRoot() + "/" + local;
}

std::string ReadClipPath() {
  return ResolveClipPath(platform::GetProfileString(kCaptureProfileSection, kProfileAviFile.name,
                                                    kProfileAviFile.defaultValue, kClipPathBytes));
}

CaptureWindowSettings ReadCaptureWindowSettings() {
  CaptureWindowSettings settings;
  settings.VideoDevice = ReadProfileInt(kProfileVideoDevice);
  settings.AudioDevice = ReadProfileInt(kProfileAudioDevice);
  settings.UseMulti = ReadProfileInt(kProfileUseMulti) != 0;
  settings.Loop = ReadProfileInt(kProfileLoop) != 0;
  settings.ClipPath = ReadClipPath();
  // Cuts the login name to 255 bytes, which leaves room for the terminator in kUserNameBytes.
  std::string login = platform::GetUserName().substr(0, kUserNameBytes - 1);
  if (login.empty()) login = kAnonymousUser;
  // The login name is only the default, so a stored "User" value wins over it.
  settings.User = platform::GetProfileString(kCaptureProfileSection, kProfileUser.name, login);
  settings.Password = platform::GetProfileString(kCaptureProfileSection, kProfilePassword.name,
                                                 kProfilePassword.defaultValue);
  return settings;
}

bool WriteCaptureWindowSettings(const CaptureWindowState& state) {
  bool written = WriteProfileText(kProfileUser, state.User);
  // The &= operator evaluates its right side even after a failure, whereas && would skip the
  // remaining writes.
  written &= WriteProfileInt(kProfilePreview, state.Preview ? 1 : 0);
  written &= WriteProfileInt(kProfileAreaLeft, state.VideoArea.left);
  written &= WriteProfileInt(kProfileAreaRight, state.VideoArea.right);
  written &= WriteProfileInt(kProfileAreaTop, state.VideoArea.top);
  written &= WriteProfileInt(kProfileAreaBottom, state.VideoArea.bottom);
  written &= WriteProfileInt(kProfileVideoDevice, state.VideoDevice);
  written &= WriteProfileInt(kProfileAudioDevice, state.AudioDevice);
  written &= WriteProfileInt(kProfileUseMulti, state.UseMulti ? 1 : 0);
  written &= WriteProfileInt(kProfileLoop, state.Loop ? 1 : 0);
  written &= WriteProfileText(kProfileAviFile, state.ClipPath);
  return written;
}

}  // namespace Capture
