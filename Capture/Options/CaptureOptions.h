#pragma once
// The capture control's option text: name="value" pairs that the host gives (the attribute-list
// form: at most 256 pairs, exact and case-sensitive names). Every key the control reads is
// listed below with its type, its default and what it does; the capture window reads its
// options through CCaptureOptions so that types and defaults are applied one way everywhere.
//
// Reading rules: a missing key gives its default; integers are read as atoi does (text that is
// not a number gives 0); fractions as "%f" does (likewise 0); a flag is on only when its value
// is exactly "y".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/base/AttributeList.h"

namespace Capture {

enum class OptionType {
  kText,
  kInteger,
  kFlag,
  kFraction,
};

struct CaptureOptionKey {
  const char* name;
  OptionType type;
  // The value a missing key stands for; null when the window supplies it (its current setting).
  const char* defaultValue;
  const char* effect;
};

inline constexpr CaptureOptionKey kOptionChannel{"ch", OptionType::kText, "",
                                                 "the channel's name: goes into the channel setup when media "
                                                 "or address are fixed, and is kept for going public"};
inline constexpr CaptureOptionKey kOptionRefKey{"rk", OptionType::kText, "",
                                                "reference key sent in the streams item"};
inline constexpr CaptureOptionKey kOptionUser{"u", OptionType::kText, "",
                                              "user the raw HTTP session logs in as and names as owner"};
inline constexpr CaptureOptionKey kOptionPassword{"p", OptionType::kText, "",
                                                  "password of the raw HTTP session"};
inline constexpr CaptureOptionKey kOptionAddress{"a", OptionType::kText, "",
                                                 "server address the session connects to"};
inline constexpr CaptureOptionKey kOptionMaxBitRate{"b", OptionType::kInteger, "9600",
                                                    "highest bit rate, in bits per second, any stream may use"};
inline constexpr CaptureOptionKey kOptionFixMedia{
    "fixmedia", OptionType::kFlag, "", "media types come from the keys below instead of the wizard"};
inline constexpr CaptureOptionKey kOptionFixAddress{
    "fixaddress", OptionType::kFlag, "",
    "alone (no fixmedia): options give the address, so the wizard asks only for the media types"};
inline constexpr CaptureOptionKey kOptionChannelsCount{
    "channelscount", OptionType::kInteger, "1", "number of media types given by the keys below (low 8 bits)"};
inline constexpr CaptureOptionKey kOptionBandwidth{"bandwidth", OptionType::kInteger, "7000",
                                                   "bit rate of a fixed media type"};
inline constexpr CaptureOptionKey kOptionFps{"fps", OptionType::kFraction, "1",
                                             "frame rate of a fixed media type"};
inline constexpr CaptureOptionKey kOptionVideo{"video", OptionType::kInteger, "3",
                                               "video codec type of a fixed media type"};
inline constexpr CaptureOptionKey kOptionAudio{"audio", OptionType::kInteger, "1",
                                               "audio codec type of a fixed media type"};
inline constexpr CaptureOptionKey kOptionWidth{"width", OptionType::kInteger, "160",
                                               "picture width of a fixed media type"};
inline constexpr CaptureOptionKey kOptionHeight{"height", OptionType::kInteger, "120",
                                                "picture height of a fixed media type"};
inline constexpr CaptureOptionKey kOptionSessionKind{
    "stype", OptionType::kInteger, "0",
    "uploader session: 0 raw HTTP, 1 datagram, 3 clip file, 4 relay; also the address form, connect packet "
    "and clip controls"};
inline constexpr CaptureOptionKey kOptionColor{"color", OptionType::kInteger, "1", "1 = colour video"};
inline constexpr CaptureOptionKey kOptionLoop{
    "loop", OptionType::kInteger, nullptr, "restart a clip at its end (default: the window's loop setting)"};
inline constexpr CaptureOptionKey kOptionToolbar{"toolbar", OptionType::kInteger, "1",
                                                 "1 = the window shows its toolbar"};
inline constexpr CaptureOptionKey kOptionDrawLogo{
    "drawlogo", OptionType::kInteger, nullptr,
    "1 = stamp the picture label (default 1 for pictures sent, 0 for pictures saved)"};
inline constexpr CaptureOptionKey kOptionWaitClient{
    "waitclient", OptionType::kFlag, "", "send frames only between the server's start and stop items"};
inline constexpr CaptureOptionKey kOptionCustomLogo{
    "customlogo", OptionType::kText, nullptr,
    "picture shown while no preview is drawn (default: DefaultLogoUrl())"};
inline constexpr CaptureOptionKey kOptionPreviewFps{"previewfps", OptionType::kFraction, "5.0",
                                                    "preview frame rate, read when the window is made"};
inline constexpr CaptureOptionKey kOptionVideoDevice{"videodevice", OptionType::kInteger, nullptr,
                                                     "video device to select (default: the current one)"};
inline constexpr CaptureOptionKey kOptionAudioDevice{"audiodevice", OptionType::kInteger, nullptr,
                                                     "sound device to select (default: the current one)"};
inline constexpr CaptureOptionKey kOptionSessionUser{"user", OptionType::kText, "",
                                                     "user name of the relay session"};
inline constexpr CaptureOptionKey kOptionSessionPassword{"password", OptionType::kText, "",
                                                         "password of the relay session"};
inline constexpr CaptureOptionKey kOptionSessionChannel{"channel", OptionType::kText, "",
                                                        "channel of the relay session"};
inline constexpr CaptureOptionKey kOptionStg{
    "stg", OptionType::kText, "", "\"yes\" adds the flag item to a raw HTTP session's connect packet"};
// Written only: the device lists that the control's Options property reports.
inline constexpr CaptureOptionKey kOptionVideoDevices{
    "videodevices", OptionType::kInteger, "0", "number of video devices; \"videodevices<i>\" names device i"};
inline constexpr CaptureOptionKey kOptionAudioDevices{
    "audiodevices", OptionType::kInteger, "0", "number of sound devices; \"audiodevices<i>\" names device i"};

// Every key above, in that order.
inline constexpr const CaptureOptionKey* kCaptureOptionKeys[] = {
    &kOptionChannel,        &kOptionRefKey,      &kOptionUser,
    &kOptionPassword,       &kOptionAddress,     &kOptionMaxBitRate,
    &kOptionFixMedia,       &kOptionFixAddress,  &kOptionChannelsCount,
    &kOptionBandwidth,      &kOptionFps,         &kOptionVideo,
    &kOptionAudio,          &kOptionWidth,       &kOptionHeight,
    &kOptionSessionKind,    &kOptionColor,       &kOptionLoop,
    &kOptionToolbar,        &kOptionDrawLogo,    &kOptionWaitClient,
    &kOptionCustomLogo,     &kOptionPreviewFps,  &kOptionVideoDevice,
    &kOptionAudioDevice,    &kOptionSessionUser, &kOptionSessionPassword,
    &kOptionSessionChannel, &kOptionStg,         &kOptionVideoDevices,
    &kOptionAudioDevices,
};

// The name of a key for media type `index` of a list ("bandwidth0", "fps1", ...).
std::string IndexedOptionName(const CaptureOptionKey& key, int index);

// The logo shown when "customlogo" is missing: "file://" and the full path of "zpr.jpg" beside
// the module that holds the capture control.
std::string DefaultLogoUrl();

class CCaptureOptions {
 public:
  CCaptureOptions() = default;
  CCaptureOptions(const CCaptureOptions&) = delete;
  CCaptureOptions& operator=(const CCaptureOptions&) = delete;

  // Replaces every pair by those of the text; the attribute list's parse result (a malformed
  // text keeps the pairs before the fault).
  int SetText(const char* text);
  const ZPRKernel::AttributeList& Pairs() const { return m_Pairs; }

  bool Has(const char* name) const;
  // The value, or the key's default ("" when the window supplies it).
  std::string GetText(const CaptureOptionKey& key) const;
  std::string GetText(const CaptureOptionKey& key, const char* windowDefault) const;
  // The value read as atoi does, or the key's default.
  int GetInt(const CaptureOptionKey& key) const;
  int GetInt(const CaptureOptionKey& key, int windowDefault) const;
  // Media type `index` of a list: the indexed key, with the plain key's default.
  int GetIndexedInt(const CaptureOptionKey& key, int index) const;
  // The value read as "%f" does, or the key's default read so.
  float GetFraction(const CaptureOptionKey& key) const;
  float GetIndexedFraction(const CaptureOptionKey& key, int index) const;
  // On only when the value is exactly "y".
  bool IsOn(const CaptureOptionKey& key) const;

 private:
  int IntOf(const char* name, const char* defaultText) const;
  float FractionOf(const char* name, const char* defaultText) const;

  ZPRKernel::AttributeList m_Pairs;
};

// A device name as it may stand in an option value: the attribute list has no escapes, so a
// double quote would end the value, and control characters would break the one-line text; both
// are left out.
std::string DeviceNameForOptions(std::string_view name);

// Sets "videodevices" and "audiodevices" to the numbers of devices and "videodevices<i>" and
// "audiodevices<i>" to their names (made fit by DeviceNameForOptions), replacing present pairs.
void WriteDeviceLists(ZPRKernel::AttributeList& pairs, const std::vector<std::string>& videoDevices,
                      const std::vector<std::string>& audioDevices);

}  // namespace Capture
