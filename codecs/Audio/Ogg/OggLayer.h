#pragma once
// Plain functions that turn 16-bit PCM into Ogg Vorbis pages and back. Only audio pages travel:
// the encoder drops its three header packets and the decoder makes identical ones by running the
// same encoder set-up, so encoder and decoder of a stream must be made with equal settings.
#include <cstdint>

#include "codecs/Audio/Ogg/OggSettings.h"

namespace Codecs {

struct OggEncoderState;
struct OggDecoderState;

// Serial number of every stream the encoder writes and the decoder accepts.
constexpr int kOggSerialNumber = 1;
// Initial size of the output buffers, and the largest coded frame the decoder takes.
constexpr int kOggFrameBytes = 65535;
// Samples per channel converted to 16 bits in one step.
constexpr int kOggConversionSamples = 65535;

// Encoder state or nullptr when the set-up fails (for instance without any bit rate).
OggEncoderState* encode_initialise(int channels, int rate, int pageSamples, int managed, int minimum,
                                   int nominal, int maximum, float quality);
// Feeds interleaved 16-bit little-endian PCM and collects the pages that are ready. Bytes of Ogg
// pages in *out (0 when none); kOggHeaderNotKept or kOggBodyNotKept when the output buffer cannot
// grow; kOggBadArguments.
constexpr int kOggHeaderNotKept = -1;
constexpr int kOggBodyNotKept = -2;
constexpr int kOggBadArguments = -3;
int encode_frame(OggEncoderState* state, const uint8_t* pcm, int length, uint8_t** out);
void encode_clear(OggEncoderState* state);

OggDecoderState* decode_init(int channels, int rate, int pageSamples, int managed, int minimum, int nominal,
                             int maximum, float quality);
// Decodes every page of serial number 1 in one coded frame. PCM bytes (16-bit, host byte order,
// channels interleaved) copied to destination; 0 when nothing was produced, the frame is larger
// than kOggFrameBytes or the sound does not fit the capacity.
int decode_frame(OggDecoderState* state, const uint8_t* data, int length, uint8_t* destination, int capacity);
void decode_clear(OggDecoderState* state);

// The settings forms, for callers that hold an OggSettings.
OggEncoderState* encode_initialise(const OggSettings& settings);
OggDecoderState* decode_init(const OggSettings& settings);

}  // namespace Codecs
