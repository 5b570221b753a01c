/*
 * Reads format blocks only after checking their type tag, length and pointer, and computes the
 * derived sizes of picture and PCM formats.
 */
#include "platform/media/MediaFormats.h"

#include "platform/media/MediaGuids.h"

namespace platform {

const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& type) {
  // A length of at least the fixed structure is required; the cbSize extra bytes that may follow
  // it are not checked here.
  if (type.formattype != FORMAT_WaveFormatEx || type.cbFormat < sizeof(WAVEFORMATEX) ||
      type.pbFormat == nullptr)
    return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
}

const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& type) {
  if (type.pbFormat == nullptr) return nullptr;
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
  return nullptr;
}

DWORD ImageSize24(LONG width, LONG height) {
  // Adding 3 and clearing the low two bits rounds up to a multiple of 4: width 5 needs 15 bytes
  // and takes 16.
  const int64_t stride = ((static_cast<int64_t>(width < 0 ? -width : width) * 3) + 3) & ~int64_t{3};
  // A negative height, used for top-down bitmaps, counts as the same number of rows, so 5 x -4
  // gives 64 bytes.
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  return static_cast<DWORD>(stride * rows);
}

WAVEFORMATEX PcmFormat(DWORD samplesPerSecond, WORD channels, WORD bitsPerSample) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = samplesPerSecond;
  // One block holds one sample of every channel: 2 channels of 16 bits make 4 bytes, and at 44100
  // samples per second 176400 bytes per second.
  format.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
  format.nAvgBytesPerSec = samplesPerSecond * format.nBlockAlign;
  format.wBitsPerSample = bitsPerSample;
  format.cbSize = 0;
  return format;
}

}  // namespace platform
