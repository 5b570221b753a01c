#pragma once
// The capture side's encoders by codec id. Unknown ids give no encoder.
#include <functional>
#include <memory>

#include "codecs/Common/MediaCodec.h"
#include "codecs/Common/VideoEncoder.h"

namespace Transport {

// Audio ids 1, 3, 4 (LPC B), 2 (PCM), 5 (LPC A), 6 to 8 (Ogg Vorbis at 16000, 8000 and 32000
// bits per second); null for other ids or when the encoder cannot be set up.
std::unique_ptr<Codecs::CMediaCodec> MakeAudioEncoder(int codecId);

// Video ids 1, 2 and 4 to 8 (the difference encoder in its WAVE or OBMC mode, with the precision,
// key-rate and scene flags of the id), 3 (MPEG-4) and 9 (wavelet; colourFlag 1 codes colour);
// null for other ids.
std::unique_ptr<Codecs::CVideoEncoder> MakeVideoEncoder(int codecId, int width, int height, float frameRate,
                                                        int bitRate, int colourFlag);

// Makers a stream uses instead of the functions above (tests).
using AudioEncoderMaker = std::function<std::unique_ptr<Codecs::CMediaCodec>(int codecId)>;
using VideoEncoderMaker = std::function<std::unique_ptr<Codecs::CVideoEncoder>(
    int codecId, int width, int height, float frameRate, int bitRate, int colourFlag)>;

}  // namespace Transport
