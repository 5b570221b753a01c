/*
 * Produces a live tone in PCM buffers whose size sets the pace of the stream. DecideBufferSize
 * settles the byte count, and m_bufferBytes carries it to Period, which turns it into time, and to
 * FillCapture, which fills that many bytes. A suggestion through IAMBufferNegotiation therefore
 * has to come before the pin connects. The microphone filter only creates the pin and supplies its
 * formats.
 */
#include "platform/media/SyntheticMicrophone.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/media/MediaGuids.h"
#include "platform/media/SyntheticPicture.h"

namespace platform {
// The base class is initialised before m_formats, so the first format is read before the vector is
// moved from. An empty list makes at(0) throw.
CSyntheticSoundPin::CSyntheticSoundPin(CLiveSource* filter, HRESULT* hr, const OLECHAR* pinName,
                                       std::vector<WAVEFORMATEX> formats)
    : CLiveSourceStream("synthetic sound", hr, filter, pinName, MakeSoundType(formats.at(0))),
      m_formats(std::move(formats)) {}

CMediaType CSyntheticSoundPin::MakeSoundType(const WAVEFORMATEX& format) {
  AM_MEDIA_TYPE type{};
  // TRUE makes the call allocate the format block in type, so that block is freed once CMediaType
  // has its own copy. A failure gives an empty media type.
  if (FAILED(CreateAudioMediaType(&format, &type, TRUE))) return CMediaType();
  const CMediaType made(type);
  FreeMediaType(type);
  return made;
}

HRESULT CSyntheticSoundPin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IAMBufferNegotiation) return GetInterface(static_cast<IAMBufferNegotiation*>(this), out);
  return CLiveSourceStream::NonDelegatingQueryInterface(iid, out);
}

HRESULT CSyntheticSoundPin::SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) {
  if (properties == nullptr) return E_POINTER;
  ScopedLock hold(*m_pLock);
  if (IsConnected()) return E_UNEXPECTED;
  m_suggested = *properties;
  return S_OK;
}

HRESULT CSyntheticSoundPin::GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) {
  if (properties == nullptr) return E_POINTER;
  ScopedLock hold(*m_pLock);
  // Before there is an allocator the answer is the stored suggestion, all zeroes if none was made;
  // afterwards it is what the allocator really uses.
  if (m_pAllocator == nullptr) {
    *properties = m_suggested;
    return S_OK;
  }
  return m_pAllocator->GetProperties(properties);
}

HRESULT CSyntheticSoundPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  const CMediaType current = Format();
  const WAVEFORMATEX* format = WaveFormatOf(current);
  if (format == nullptr || format->nBlockAlign == 0) return E_FAIL;
  ALLOCATOR_PROPERTIES wanted = *properties;
  wanted.cBuffers =
      m_suggested.cBuffers > 0 ? m_suggested.cBuffers : std::max<LONG>(wanted.cBuffers, kDefaultBuffers);
  // Without a suggestion a buffer holds a quarter of a second: 8000 Hz mono 16-bit is 16000 bytes
  // a second, so 4000 bytes.
  LONG bytes = m_suggested.cbBuffer > 0
                   ? m_suggested.cbBuffer
                   : static_cast<LONG>(format->nAvgBytesPerSec / kDefaultBuffersPerSecond);
  // Cuts the size to whole sample frames, but never below one: with 4-byte frames, 4001 becomes
  // 4000 and 3 becomes 4.
  bytes = std::max<LONG>(format->nBlockAlign, bytes / format->nBlockAlign * format->nBlockAlign);
  wanted.cbBuffer = bytes;
  wanted.cbAlign = m_suggested.cbAlign > 0 ? m_suggested.cbAlign : std::max<LONG>(wanted.cbAlign, 1);
  wanted.cbPrefix = std::max<LONG>(m_suggested.cbPrefix, 0);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // The size asked for is kept, not a larger one the allocator may grant, so period and fill
  // length agree.
  m_bufferBytes = bytes;
  return actual.cbBuffer >= bytes ? S_OK : E_FAIL;
}

std::vector<CMediaType> CSyntheticSoundPin::OfferedFormats() {
  std::vector<CMediaType> offered;
  for (const WAVEFORMATEX& format : m_formats) offered.push_back(MakeSoundType(format));
  return offered;
}

bool CSyntheticSoundPin::AcceptsFormat(const CMediaType& type) {
  const WAVEFORMATEX* wanted = WaveFormatOf(type);
  if (type.majortype != MEDIATYPE_Audio || wanted == nullptr) return false;
  return std::any_of(m_formats.begin(), m_formats.end(), [&](const WAVEFORMATEX& f) {
    return f.wFormatTag == wanted->wFormatTag && f.nChannels == wanted->nChannels &&
           f.nSamplesPerSec == wanted->nSamplesPerSec && f.wBitsPerSample == wanted->wBitsPerSample &&
           f.nBlockAlign == wanted->nBlockAlign;
  });
}

REFERENCE_TIME CSyntheticSoundPin::Period(const CMediaType& format) {
  const WAVEFORMATEX* wave = WaveFormatOf(format);
  const LONG bytes = m_bufferBytes;
  if (wave == nullptr || wave->nAvgBytesPerSec == 0 || bytes <= 0)
    return kUnitsPerSecond / kDefaultBuffersPerSecond;
  // Multiplies before dividing, in 64 bits, to keep precision: 4000 bytes at 16000 bytes a second
  // give 2500000 units, or 250 ms.
  return static_cast<REFERENCE_TIME>(bytes) * kUnitsPerSecond / wave->nAvgBytesPerSec;
}

HRESULT CSyntheticSoundPin::FillCapture(IMediaSample* sample, uint64_t sequence, uint64_t period,
                                        REFERENCE_TIME start, REFERENCE_TIME stop) {
  const CMediaType format = Format();
  const WAVEFORMATEX* wave = WaveFormatOf(format);
  BYTE* data = nullptr;
  if (wave == nullptr || FAILED(sample->GetPointer(&data))) return E_FAIL;
  const LONG length = std::min<LONG>(sample->GetSize(), m_bufferBytes);
  const uint64_t framesPerBuffer = static_cast<uint64_t>(length) / wave->nBlockAlign;
  // The tone's position follows the period number, not the sequence number: with 2000 frames a
  // buffer, period 3 starts at sample 6000.
  FillSyntheticTone(data, static_cast<size_t>(length), *wave, period * framesPerBuffer);
  // Written after the tone, which would otherwise overwrite the stamp at the start of the buffer.
  WriteSyntheticStamp(data, static_cast<size_t>(length), static_cast<uint32_t>(sequence),
                      start / kUnitsPerMs);
  sample->SetActualDataLength(length);
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  return S_OK;
}

std::vector<WAVEFORMATEX> CSyntheticMicrophone::DefaultFormats() {
  return {PcmFormat(8000, 1, 16), PcmFormat(16000, 1, 16), PcmFormat(44100, 2, 16)};
}

HRESULT CSyntheticMicrophone::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CSyntheticMicrophone>(outer, iid, out);
}

CSyntheticMicrophone::CSyntheticMicrophone(IUnknown* outer)
    : CSyntheticMicrophone(outer, "synthetic microphone") {
  new (std::nothrow) CSyntheticSoundPin(this, nullptr, u"Capture", DefaultFormats());
}

CSyntheticMicrophone::CSyntheticMicrophone(IUnknown* outer, const char* objectName)
    : CLiveSource(objectName, outer, kClassId) {}

}  // namespace platform
