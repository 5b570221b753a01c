/*
 * Generates the contents of synthetic buffers and reads their stamps back. Stamp, picture and tone
 * are separate writes into the caller's buffer and depend only on their arguments, so equal
 * numbers give equal bytes. All of them start at the first byte, so the stamp has to be written
 * last.
 */
#include "platform/media/SyntheticPicture.h"

#include <cmath>
#include <cstring>

#include "platform/media/MediaGuids.h"

namespace platform {
namespace {

constexpr BYTE kMagic[4] = {'T', 'S', 'Y', 'N'};
constexpr double kToneHz = 440.0;
constexpr double kToneAmplitude = 8000.0;

// Shifting puts the lowest byte first whatever the host's byte order: 0x1234 in two bytes becomes
// 34 12.
void PutLittleEndian(BYTE* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

uint64_t GetLittleEndian(const BYTE* in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

void WriteSyntheticStamp(BYTE* data, size_t length, uint32_t number, int64_t timeMs) {
  if (data == nullptr || length < kSyntheticStampSize) return;
  std::memcpy(data, kMagic, sizeof kMagic);
  PutLittleEndian(data + 4, number, 4);
  PutLittleEndian(data + 8, static_cast<uint64_t>(timeMs), 8);
}

bool ReadSyntheticStamp(const BYTE* data, size_t length, uint32_t* number, int64_t* timeMs) {
  if (data == nullptr || length < kSyntheticStampSize || std::memcmp(data, kMagic, sizeof kMagic) != 0)
    return false;
  if (number != nullptr) *number = static_cast<uint32_t>(GetLittleEndian(data + 4, 4));
  if (timeMs != nullptr) *timeMs = static_cast<int64_t>(GetLittleEndian(data + 8, 8));
  return true;
}

void DrawSyntheticPicture(BYTE* data, size_t length, const GUID& subtype, LONG width, LONG height,
                          uint32_t number) {
  if (data == nullptr || width <= 0 || height == 0) return;
  const LONG rows = height < 0 ? -height : height;
  // The bar moves one row per picture and wraps: with 240 rows, picture 245 has it in row 5.
  const LONG bar = static_cast<LONG>(number % static_cast<uint32_t>(rows));
  if (subtype == MEDIASUBTYPE_RGB24) {
    // Rounds the row up to a multiple of 4 bytes: a width of 322 gives 966 bytes, stored as 968.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    for (LONG y = 0; y < rows && static_cast<size_t>(y + 1) * stride <= length; ++y) {
      BYTE* row = data + static_cast<size_t>(y) * stride;
      for (LONG x = 0; x < width; ++x) {
        const bool onBar = y == bar;
        row[x * 3 + 0] = onBar ? 255 : static_cast<BYTE>(x + number);
        row[x * 3 + 1] = onBar ? 255 : static_cast<BYTE>(y * 2);
        row[x * 3 + 2] = onBar ? 255 : static_cast<BYTE>((x ^ y) + number * 3);
      }
    }
  } else if (subtype == MEDIASUBTYPE_YUY2) {
    const size_t stride = static_cast<size_t>(width) * 2;
    for (LONG y = 0; y < rows && static_cast<size_t>(y + 1) * stride <= length; ++y) {
      BYTE* row = data + static_cast<size_t>(y) * stride;
      // Two pixels share one pair of chroma bytes, so columns are drawn in pairs and an odd last
      // column is left untouched.
      for (LONG x = 0; x + 1 < width; x += 2) {
        // The pattern's luma stays within 16 to 215, so the bar at 235 stands out; chroma 128
        // keeps it all grey.
        const BYTE luma = y == bar ? 235 : static_cast<BYTE>(16 + ((x + y + number) % 200));
        row[x * 2 + 0] = luma;
        row[x * 2 + 1] = 128;
        row[x * 2 + 2] = luma;
        row[x * 2 + 3] = 128;
      }
    }
  } else {
    std::memset(data, static_cast<int>(number & 0xFF), length);
  }
}

void FillSyntheticTone(BYTE* data, size_t length, const WAVEFORMATEX& format, uint64_t firstSample) {
  if (data == nullptr || format.wBitsPerSample != 16 || format.nChannels == 0 || format.nSamplesPerSec == 0)
    return;
  const size_t frames = length / format.nBlockAlign;
  // The phase is worked out from the absolute sample number, so a buffer that starts where the
  // last one ended continues the wave without a jump.
  const double step = 2.0 * M_PI * kToneHz / format.nSamplesPerSec;
  for (size_t i = 0; i < frames; ++i) {
    const auto value =
        static_cast<int16_t>(kToneAmplitude * std::sin(step * static_cast<double>(firstSample + i)));
    for (WORD channel = 0; channel < format.nChannels; ++channel)
      PutLittleEndian(data + i * format.nBlockAlign + channel * 2u, static_cast<uint16_t>(value), 2);
  }
}

}  // namespace platform
