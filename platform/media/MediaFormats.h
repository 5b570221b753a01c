#pragma once
// The records that describe media on a pin, with the platform's layouts: the media type (major
// type, subtype, format block), the video and sound format blocks, allocator properties.
// Times are REFERENCE_TIME: 100-nanosecond units.
#include <cstdint>

#include "platform/com/Unknown.h"
#include "platform/win32/GdiValues.h"
#include "platform/win32/Types.h"

namespace platform {

using REFERENCE_TIME = int64_t;
using LONGLONG = int64_t;

// 100-nanosecond units in a millisecond and in a second.
inline constexpr REFERENCE_TIME kUnitsPerMs = 10000;
inline constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

// A media type. pbFormat (cbFormat bytes, from the task allocator) is the format block that
// formattype names; pUnk is unused and always null here.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};

// Format block of FORMAT_VideoInfo.
struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

// Format block of FORMAT_VideoInfo2: the bitmap header sits further in than in VIDEOINFOHEADER.
struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  DWORD dwControlFlags;
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};

inline constexpr WORD WAVE_FORMAT_PCM = 1;

// Format block of FORMAT_WaveFormatEx: 18 bytes, packed, followed by cbSize extra bytes.
#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)

static_assert(sizeof(VIDEOINFOHEADER) == 88 && sizeof(VIDEOINFOHEADER2) == 112 && sizeof(WAVEFORMATEX) == 18);

// Buffers an allocator keeps: how many, the usable bytes of each, their alignment and the bytes
// reserved in front of each.
struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};

// A video format's bitmap header, wherever its format type keeps it; null for other formats or a
// block too short to hold it.
const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& type);
// The wave format of a FORMAT_WaveFormatEx type, or null.
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& type);
// Bytes of one 24-bit picture of the header's size: rows of width x 3 rounded up to 4 bytes.
DWORD ImageSize24(LONG width, LONG height);
// A PCM sound format.
WAVEFORMATEX PcmFormat(DWORD samplesPerSecond, WORD channels, WORD bitsPerSample);

}  // namespace platform
