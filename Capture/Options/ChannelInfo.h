#pragma once
// What the capture window knows of the channel it sends: its option text, whether media types
// and address are fixed by the options, the channel setup (name, server, proxy and media types,
// from the options or from the setup wizard), the raw HTTP session's login and reference key,
// and the capture limits made from the setup. The capture window owns one and runs it on its
// user-interface thread.
//
// How the window applies an option text (SetParams, also once at creation):
//   1. CCaptureChannelInfo::SetParams (the pairs and the fixed-media and fixed-address flags);
//   2. loop = Options().GetInt(kOptionLoop, current loop setting);
//   3. an existing uploader's kind = Options().GetInt(kOptionSessionKind);
//   4. logo = Options().GetText(kOptionCustomLogo, DefaultLogoUrl()); an empty one keeps the
//      current logo;
//   5. select Options().GetInt(kOptionVideoDevice, current) and the same for kOptionAudioDevice
//      (nothing happens for the current index);
//   6. fire the state.
#include <memory>
#include <string>

#include "Capture/Options/CaptureLimits.h"
#include "Capture/Options/CaptureOptions.h"
#include "Capture/Presets/PresetsWizard.h"
#include "transport/CaptureSite/ChannelSetup.h"

namespace Capture {

// The registry key of the presets below HKEY_CURRENT_USER.
inline constexpr const char* kPresetsRegistryPath = "Software\\PgCapture21\\Wizard";

// The raw HTTP session's login ("u", "p") and the streams item's reference key ("rk"). The
// window starts them from its settings (user and password, CaptureProfile.h) and "Public".
struct CaptureLogin {
  std::string User;
  std::string Password;
  std::string RefKey;
};

class CCaptureChannelInfo {
 public:
  // LoadChannelInfo results.
  static constexpr int kLoaded = 1;
  static constexpr int kNotLoaded = 0;  // nothing chosen, or the presets key cannot be opened
  // RebuildLimits results.
  static constexpr int kLimitsBuilt = 1;
  static constexpr int kNoLimits = 0;  // no memory for the limits

  CCaptureChannelInfo() = default;
  CCaptureChannelInfo(const CCaptureChannelInfo&) = delete;
  CCaptureChannelInfo& operator=(const CCaptureChannelInfo&) = delete;

  // Replaces the option pairs by those of the text and, when "fixmedia" is on, sets the
  // fixed-media flag, else when "fixaddress" is on the fixed-address flag. Neither flag is ever
  // cleared. The attribute list's parse result.
  int SetParams(const char* text);
  const CCaptureOptions& Options() const { return m_Options; }
  bool FixedMedia() const { return m_bFixedMedia; }
  bool FixedAddress() const { return m_bFixedAddress; }

  // Builds the channel setup and the limits: from the option keys when media are fixed; else
  // through the wizard over the presets below kPresetsRegistryPath (created when missing),
  // only its media-types page when the address is fixed (the options' channel, address and
  // login then replace what it filled in). The wizard's pages belong to owner (the top-level
  // window holding the capture window; null: no window). kLoaded, or kNotLoaded.
  int LoadChannelInfo(IPresetsWizard& wizard, platform::HWND owner, bool useVideo, bool useAudio);

  // Channel name from "ch" and host address from "a" (each cut to its field), the login from
  // "u" and "p" and the reference key from "rk"; each empty when absent.
  void CopyOptions();

  // New limits from the setup's media types; marks the limits ready.
  int RebuildLimits(bool useVideo, bool useAudio);

  Transport::ChannelSetup& Setup() { return m_Setup; }
  const Transport::ChannelSetup& Setup() const { return m_Setup; }
  CaptureLogin& Login() { return m_Login; }
  const CaptureLogin& Login() const { return m_Login; }
  // The limits, or null before the first RebuildLimits.
  const CCaptureLimits* Limits() const { return m_pLimits.get(); }
  // The limits, made with their initial values when there are none yet (the graph is built
  // with them before any channel is chosen).
  const CCaptureLimits& EnsureLimits();
  bool LimitsReady() const { return m_bLimitsReady; }

 private:
  // The fixed media types: "channelscount" (low 8 bits) entries, from the plain keys for 1 and
  // from the keys with the suffixes 0 to n-1 for n of 2 or more.
  void FillFixedMediaTypes();

  CCaptureOptions m_Options;
  bool m_bFixedMedia = false;
  bool m_bFixedAddress = false;
  Transport::ChannelSetup m_Setup;
  CaptureLogin m_Login;
  std::unique_ptr<CCaptureLimits> m_pLimits;
  bool m_bLimitsReady = false;
};

}  // namespace Capture
