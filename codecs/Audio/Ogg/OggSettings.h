#pragma once
// The Vorbis encoder's set-up for a stream's settings (the settings of each audio type are in
// the codec table).
#include <vorbis/codec.h>

#include "codecs/Common/CodecTable.h"

namespace Codecs {

// Rate management of a managed stream: the bit rate may fall to this floor and never exceed the
// nominal rate, over a bit reservoir that spans the limit window.
constexpr int kManagedFloorBitRate = 1000;
constexpr double kLimitWindowSeconds = 0.125;
constexpr double kAverageWindowSeconds = 0.25;

// vorbis_info_init on info, then the managed set-up for the settings and the rate management
// above, then vorbis_encode_setup_init. 0 on success; on failure info is already cleared.
int SetUpVorbisEncoder(vorbis_info* info, const OggSettings& settings);

}  // namespace Codecs
