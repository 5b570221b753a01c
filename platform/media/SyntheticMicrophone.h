#pragma once
// The synthetic microphone: a live sound capture source whose capture pin ("Capture") delivers a
// 440 Hz tone, each buffer stamped with its number (SyntheticPicture.h), one buffer per buffer
// length of the graph's clock. It offers 16-bit PCM at 8000 Hz mono (its default), 16000 Hz mono
// and 44100 Hz stereo, and takes buffer suggestions through IAMBufferNegotiation: the buffer
// length is the period (two buffers of 4000 bytes at 8000 Hz mono: 250 ms).
#include <vector>

#include "platform/media/LiveSource.h"

namespace platform {

class CSyntheticSoundPin : public CLiveSourceStream, public IAMBufferNegotiation {
 public:
  // Without a suggestion: two buffers of a quarter of a second.
  static constexpr LONG kDefaultBuffers = 2;
  static constexpr LONG kDefaultBuffersPerSecond = 4;

  // formats: the first is the current one.
  CSyntheticSoundPin(CLiveSource* filter, HRESULT* hr, const OLECHAR* pinName,
                     std::vector<WAVEFORMATEX> formats);

  static CMediaType MakeSoundType(const WAVEFORMATEX& format);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) override;
  HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) override;

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

 protected:
  std::vector<CMediaType> OfferedFormats() override;
  bool AcceptsFormat(const CMediaType& type) override;
  REFERENCE_TIME Period(const CMediaType& format) override;
  HRESULT FillCapture(IMediaSample* sample, uint64_t sequence, uint64_t period, REFERENCE_TIME start,
                      REFERENCE_TIME stop) override;

  std::vector<WAVEFORMATEX> m_formats;
  ALLOCATOR_PROPERTIES m_suggested{};
  std::atomic<LONG> m_bufferBytes{0};
};

class CSyntheticMicrophone : public CLiveSource {
 public:
  // {9B1C4D2E-3A5F-4C71-8E60-2D4B7F1A9C38}
  static constexpr CLSID kClassId = {
      0x9B1C4D2E, 0x3A5F, 0x4C71, {0x8E, 0x60, 0x2D, 0x4B, 0x7F, 0x1A, 0x9C, 0x38}};
  static constexpr const char* kFriendlyName = "Synthetic Microphone";

  static std::vector<WAVEFORMATEX> DefaultFormats();
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);

  explicit CSyntheticMicrophone(IUnknown* outer);

 protected:
  // A microphone without pins, for a derived one that makes its own.
  CSyntheticMicrophone(IUnknown* outer, const char* objectName);
};

}  // namespace platform
