#pragma once
// Ogg Vorbis sound on the integer decoder. Every sound frame of a channel carries one Ogg page of
// Vorbis audio packets; the three header packets never travel, so the decoder is primed with the
// ones the capture side's encoder makes for audio type 7, stored in the program as data.
#include <cstddef>
#include <cstdint>

namespace DeskViewer {

struct OggDecodeState;

// Frames of this size or more are refused; the first output block has this many bytes.
inline constexpr int kOggLargestFrame = 65536;
inline constexpr int kOggOutputStart = 65535;
// Samples per channel converted in one step.
inline constexpr int kOggConversionSamples = 65535;
// Serial number of the capture side's pages; pages of other streams are not decoded.
inline constexpr int kOggStreamSerial = 1;

// A primed decoder, or null when the stored headers are refused or memory is short.
OggDecodeState* decode_init();
// The same primed with other header packets (each a 4-byte big-endian length and its bytes,
// identification, comment and setup in turn).
OggDecodeState* decode_init(const uint8_t* storedHeaders, size_t size);
// Decodes the first Ogg page of a frame into 16-bit PCM: the bytes written to output (0 for
// nothing: no whole page, a frame of 65536 bytes or more, or more sound than the capacity), and
// *consumed = the frame length when something was decoded. The synthesis carries over from frame
// to frame, so sound after a lost frame goes on.
int decode_frame(OggDecodeState* state, const uint8_t* frame, int length, uint8_t* output, int capacity,
                 int* consumed);
// Frees the decoder; null is ignored.
void decode_clear(OggDecodeState* state);

// The stored header packets of audio type 7.
extern const uint8_t kStoredVorbisHeaders[];
extern const size_t kStoredVorbisHeadersSize;

}  // namespace DeskViewer
