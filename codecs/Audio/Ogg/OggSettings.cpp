#include "codecs/Audio/Ogg/OggSettings.h"

#include <vorbis/vorbisenc.h>

namespace Codecs {

namespace {

// The reservoir stands for the limit window; the damping (how fast the average tracker may swing)
// for the average window. A managed stream keeps the nominal rate as its average and its ceiling.
// 0, or kRateManagementUnread when the encoder does not give its rate management.
constexpr int kRateManagementUnread = -1;
int ApplyRateManagement(vorbis_info* info, const OggSettings& settings, bool managed) {
  ovectl_ratemanage2_arg arg{};
  if (vorbis_encode_ctl(info, OV_ECTL_RATEMANAGE2_GET, &arg) != 0) return kRateManagementUnread;
  if (settings.nominal > 0) {
    arg.bitrate_limit_reservoir_bits = static_cast<long>(settings.nominal * kLimitWindowSeconds);
  }
  arg.bitrate_average_damping = kAverageWindowSeconds;
  if (managed) {
    arg.management_active = 1;
    arg.bitrate_limit_min_kbps = kManagedFloorBitRate / 1000;
    arg.bitrate_limit_max_kbps = settings.nominal / 1000;
    arg.bitrate_average_kbps = settings.nominal / 1000;
  }
  return vorbis_encode_ctl(info, OV_ECTL_RATEMANAGE2_SET, &arg);
}

}  // namespace

int SetUpVorbisEncoder(vorbis_info* info, const OggSettings& settings) {
  // Without any bit rate the stream cannot be managed.
  const bool managed =
      settings.managed != 0 && !(settings.minimum < 0 && settings.nominal < 0 && settings.maximum < 0);
  vorbis_info_init(info);
  int r = vorbis_encode_setup_managed(info, settings.channels, settings.rate,
                                      settings.maximum > 0 ? settings.maximum : -1, settings.nominal,
                                      settings.minimum > 0 ? settings.minimum : -1);
  if (r == 0) r = ApplyRateManagement(info, settings, managed);
  if (r == 0) r = vorbis_encode_setup_init(info);
  if (r != 0) vorbis_info_clear(info);
  return r;
}

}  // namespace Codecs
