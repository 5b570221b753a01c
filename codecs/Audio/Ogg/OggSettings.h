#pragma once
// How one Ogg Vorbis stream is set up. Encoder and decoder of a stream must use equal settings:
// the decoder rebuilds the header packets, which never travel, from them.
#include <vorbis/codec.h>

namespace Codecs {

struct OggSettings {
  int channels = 1;
  int rate = 8000;         // samples per second
  int pageSamples = 2000;  // a page is forced out once more samples than this wait
  int managed = 1;
  int minimum = -1;  // bits per second, -1 or less for none
  int nominal = -1;
  int maximum = -1;
  float quality = 0.0f;  // accepted and not used
};

// The settings of audio types 6, 7 and 8; false for any other type.
bool OggSettingsForAudioType(int audioType, OggSettings* settings);

// Rate management of a managed stream: the bit rate may fall to this floor and never exceed the
// nominal rate, over a bit reservoir that spans the limit window.
constexpr int kManagedFloorBitRate = 1000;
constexpr double kLimitWindowSeconds = 0.125;
constexpr double kAverageWindowSeconds = 0.25;

// vorbis_info_init on info, then the managed set-up for the settings and the rate management
// above, then vorbis_encode_setup_init. 0 on success; on failure info is already cleared.
int SetUpVorbisEncoder(vorbis_info* info, const OggSettings& settings);

}  // namespace Codecs
