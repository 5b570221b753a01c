#pragma once
// The encoders and decoders of each codec id, made from the codec table
// (codecs/Common/CodecTable.h): the capture side's media streams make their encoders here and the
// player's loader its decoders, so both ends of a stream read the same kind and settings. Unknown
// ids, and codecs that cannot be set up, give no object.
#include <memory>

#include "codecs/Common/AudioDecoder.h"
#include "codecs/Common/MediaCodec.h"
#include "codecs/Common/VideoDecoder.h"
#include "codecs/Common/VideoEncoder.h"

namespace Codecs {

// Audio ids 1, 3, 4 (LPC B), 2 (PCM), 5 (LPC A), 6 to 8 (Ogg Vorbis at 16000, 8000 and 32000
// bits per second).
std::unique_ptr<CMediaCodec> MakeAudioEncoder(int codecId);
// The same ids; videoMail selects the LPC codecs' fixed-count decoding.
std::unique_ptr<CAudioDecoder> MakeAudioDecoder(int codecId, int videoMail);

// Video ids 1, 2 and 4 to 8 (the difference codec in its WAVE or OBMC mode, with the precision,
// key-rate and scene flags of the id), 3 (MPEG-4) and 9 (the ZPR encoder; colourFlag 1 codes
// colour). An MPEG-4 or ZPR encoder is made even when its library refuses the size: its Encode
// then fails.
std::unique_ptr<CVideoEncoder> MakeVideoEncoder(int codecId, int width, int height, float frameRate,
                                                int bitRate, int colourFlag);
// The same ids; the MPEG-4 decoder takes the absolute height and is null when its library refuses
// the size; wordSwap is the wavelet decoder's flag.
std::unique_ptr<CVideoDecoder> MakeVideoDecoder(int codecId, int width, int height, int wordSwap);

}  // namespace Codecs
