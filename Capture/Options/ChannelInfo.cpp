/*
 * Turns the option text, or the user's choice in the presets wizard, into a channel setup, and
 * that setup into capture limits. SetParams comes first, since LoadChannelInfo picks its path by
 * the flags set there. Whichever path fills m_Setup, RebuildLimits then derives the limits from
 * its media types. A load that ends in kNotLoaded leaves the earlier limits and the ready flag as
 * they were.
 */
#include "Capture/Options/ChannelInfo.h"

#include <new>

#include "platform/registry/Registry.h"

namespace Capture {

using Transport::ChannelSetup;
using Transport::MediaTypeEntry;

int CCaptureChannelInfo::SetParams(const char* text) {
  const int parsed = m_Options.SetText(text);
  if (m_Options.IsOn(kOptionFixMedia))
    m_bFixedMedia = true;
  else if (m_Options.IsOn(kOptionFixAddress))
    m_bFixedAddress = true;
  return parsed;
}

void CCaptureChannelInfo::CopyOptions() {
  m_Setup.ChannelName = ChannelSetup::FieldText(m_Options.GetText(kOptionChannel).c_str());
  m_Setup.HostAddress = ChannelSetup::FieldText(m_Options.GetText(kOptionAddress).c_str());
  m_Login.User = m_Options.GetText(kOptionUser);
  m_Login.Password = m_Options.GetText(kOptionPassword);
  m_Login.RefKey = m_Options.GetText(kOptionRefKey);
}

void CCaptureChannelInfo::FillFixedMediaTypes() {
  m_Setup.MediaTypes.clear();
  // Only the low byte counts: 258 gives 2 entries, 256 gives none and -1 gives 255.
  const int count = m_Options.GetInt(kOptionChannelsCount) & 0xFF;
  const auto entry = [](float fps, int bitRate, int width, int height, int video, int audio) {
    MediaTypeEntry type;  // fixed media types have no names
    type.FrameRate = fps;
    type.BitRate = bitRate;
    type.SizeX = width;
    type.SizeY = height;
    type.VCT = video;
    type.ACT = audio;
    return type;
  };
  if (count == 1) {
    m_Setup.MediaTypes.push_back(entry(m_Options.GetFraction(kOptionFps), m_Options.GetInt(kOptionBandwidth),
                                       m_Options.GetInt(kOptionWidth), m_Options.GetInt(kOptionHeight),
                                       m_Options.GetInt(kOptionVideo), m_Options.GetInt(kOptionAudio)));
    return;
  }
  // A missing indexed key takes the key's default, not the plain key's value: with two types,
  // bandwidth="20000" alone still gives both 7000.
  for (int i = 0; count >= 2 && i < count; ++i)
    m_Setup.MediaTypes.push_back(
        entry(m_Options.GetIndexedFraction(kOptionFps, i), m_Options.GetIndexedInt(kOptionBandwidth, i),
              m_Options.GetIndexedInt(kOptionWidth, i), m_Options.GetIndexedInt(kOptionHeight, i),
              m_Options.GetIndexedInt(kOptionVideo, i), m_Options.GetIndexedInt(kOptionAudio, i)));
}

int CCaptureChannelInfo::LoadChannelInfo(IPresetsWizard& wizard, platform::HWND owner, bool useVideo,
                                         bool useAudio) {
  if (m_bFixedMedia) {
    CopyOptions();
    FillFixedMediaTypes();
    return RebuildLimits(useVideo, useAudio) == kLimitsBuilt ? kLoaded : kNotLoaded;
  }
  platform::ScopedKey root;
  if (platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, kPresetsRegistryPath,
                               platform::KEY_READ | platform::KEY_WRITE,
                               root.Out()) != platform::ERROR_SUCCESS)
    return kNotLoaded;
  int chosen = IPresetsWizard::kNotChosen;
  if (m_bFixedAddress) {
    chosen = wizard.RunMediaTypesWizard(owner, m_Setup, root.Get());
    // Must follow the wizard, which writes into the same setup; run earlier, the wizard's channel
    // name would win over the options. It also runs after a cancelled wizard.
    CopyOptions();
  } else {
    chosen = wizard.RunSetupWizard(owner, m_Setup, root.Get());
  }
  if (chosen != IPresetsWizard::kChosen) return kNotLoaded;
  return RebuildLimits(useVideo, useAudio) == kLimitsBuilt ? kLoaded : kNotLoaded;
}

int CCaptureChannelInfo::RebuildLimits(bool useVideo, bool useAudio) {
  // The new limits are finished before they replace the old ones, so running out of memory here
  // keeps the old. The replacement ends the life of the object that Limits() or EnsureLimits()
  // handed out before.
  std::unique_ptr<CCaptureLimits> limits(new (std::nothrow) CCaptureLimits());
  if (!limits) return kNoLimits;
  limits->UpdateFromChannels(m_Setup.MediaTypes, useVideo, useAudio);
  m_pLimits = std::move(limits);
  m_bLimitsReady = true;
  return kLimitsBuilt;
}

const CCaptureLimits& CCaptureChannelInfo::EnsureLimits() {
  // Does not set m_bLimitsReady: initial limits do not stand for a chosen channel.
  if (!m_pLimits) m_pLimits = std::make_unique<CCaptureLimits>();
  return *m_pLimits;
}

}  // namespace Capture
