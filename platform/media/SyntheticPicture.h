#pragma once
// What the synthetic camera and microphone put into their buffers, and how a receiver reads it
// back. Every buffer starts with a stamp: the bytes "TSYN", the buffer's sequence number (32-bit)
// and its start time in milliseconds (64-bit), little-endian. Pictures then show a moving
// pattern and a bar whose height follows the number, so a person sees them move; sound is a
// 440 Hz tone.
#include <cstddef>
#include <cstdint>

#include "platform/media/MediaFormats.h"

namespace platform {

inline constexpr size_t kSyntheticStampSize = 16;

// Writes the stamp into the first kSyntheticStampSize bytes (nothing when the buffer is shorter).
void WriteSyntheticStamp(BYTE* data, size_t length, uint32_t number, int64_t timeMs);
// Reads a stamp; false when the buffer does not start with one.
bool ReadSyntheticStamp(const BYTE* data, size_t length, uint32_t* number, int64_t* timeMs);

// Draws picture `number` in the format's layout: 24-bit rows padded to 4 bytes (RGB24) or YUY2
// pairs; other subtypes get a plain fill.
void DrawSyntheticPicture(BYTE* data, size_t length, const GUID& subtype, LONG width, LONG height,
                          uint32_t number);
// Fills 16-bit PCM with the tone, continuing from sample number `firstSample`.
void FillSyntheticTone(BYTE* data, size_t length, const WAVEFORMATEX& format, uint64_t firstSample);

}  // namespace platform
