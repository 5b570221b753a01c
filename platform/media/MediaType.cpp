/*
 * Manages the lifetime of media types and their format blocks, which live in task-allocator
 * memory. CMediaType's constructors and assignments go through CopyMediaType, and its destructor
 * through FreeMediaType, so the class and the free functions follow the same ownership rule: each
 * record has its own block. Copies drop pUnk instead of sharing it. The last two functions fill in
 * complete audio and RGB24 video types.
 */
#include "platform/media/MediaType.h"

#include <cstring>

#include "platform/com/TaskMemory.h"
#include "platform/media/MediaGuids.h"

namespace platform {
namespace {

// Overwrites the record without freeing anything, so a block it still owns must be released first.
void InitEmpty(AM_MEDIA_TYPE& type) {
  std::memset(&type, 0, sizeof type);
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = 1;
}

// A null GUID is a wildcard only on the wanted side; a null value does not match a specific wanted
// GUID.
bool PartMatches(const GUID& value, const GUID& wanted) { return wanted == GUID_NULL || value == wanted; }

}  // namespace

CMediaType::CMediaType() { InitEmpty(*this); }

CMediaType::CMediaType(const GUID& majorType) : CMediaType() { majortype = majorType; }

// Delegating to the default constructor puts the record in a defined state before the copy.
CMediaType::CMediaType(const AM_MEDIA_TYPE& other) : CMediaType() { CopyFrom(other); }

CMediaType::CMediaType(const CMediaType& other) : CMediaType() { CopyFrom(other); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
  // Self-assignment must be skipped, because freeing this type would also free the block about to
  // be copied.
  if (&other != this) {
    FreeMediaType(*this);
    CopyFrom(other);
  }
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other) {
  // The cast selects the AM_MEDIA_TYPE overload; without it this operator would call itself
  // endlessly.
  return *this = static_cast<const AM_MEDIA_TYPE&>(other);
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

void CMediaType::CopyFrom(const AM_MEDIA_TYPE& other) {
  // A failed block copy leaves an invalid type rather than a half copy.
  if (FAILED(CopyMediaType(this, &other))) InitEmpty(*this);
}

bool CMediaType::operator==(const CMediaType& other) const {
  if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype)
    return false;
  if (cbFormat != other.cbFormat) return false;
  // The length test comes first, so two types without a block are equal and memcmp never sees
  // their null pointers.
  return cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  // The new block is obtained before the old one is dropped, so running out of memory leaves the
  // current format intact.
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, length);
  ResetFormatBuffer();
  pbFormat = block;
  cbFormat = length;
  return block;
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length) {
  // Frees the current block on success, so format must not point into it.
  BYTE* block = AllocFormatBuffer(length);
  if (block == nullptr) return false;
  if (length > 0) std::memcpy(block, format, length);
  return true;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

void CMediaType::SetSampleSize(ULONG size) {
  if (size == 0) {
    // Only the flag changes here; lSampleSize keeps its earlier value.
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

bool CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

bool CMediaType::MatchesPartial(const CMediaType* partial) const {
  if (!PartMatches(majortype, partial->majortype) || !PartMatches(subtype, partial->subtype)) return false;
  // An open format type also leaves the format block open, so its bytes are not compared.
  if (partial->formattype == GUID_NULL) return true;
  if (formattype != partial->formattype || cbFormat != partial->cbFormat) return false;
  return cbFormat == 0 || std::memcmp(pbFormat, partial->pbFormat, cbFormat) == 0;
}

void FreeMediaType(AM_MEDIA_TYPE& type) {
  CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk != nullptr) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (copy == nullptr) return nullptr;
  // A failed copy has no block of its own, so freeing the bare record is enough.
  if (FAILED(CopyMediaType(copy, source))) {
    CoTaskMemFree(copy);
    return nullptr;
  }
  return copy;
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  *target = *source;
  // The assignment above copied the raw pointer without taking a reference; keeping it would make
  // FreeMediaType release a reference this copy does not own.
  target->pUnk = nullptr;
  if (source->cbFormat == 0 || source->pbFormat == nullptr) {
    // Length and pointer are cleared together, so a source with only one of them set still yields
    // a consistent empty format.
    target->cbFormat = 0;
    target->pbFormat = nullptr;
    return S_OK;
  }
  target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
  if (target->pbFormat == nullptr) {
    // The pointer is already null here; zeroing the length keeps the target fit for FreeMediaType.
    target->cbFormat = 0;
    return E_OUTOFMEMORY;
  }
  std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  return S_OK;
}

HRESULT CreateAudioMediaType(const WAVEFORMATEX* format, AM_MEDIA_TYPE* type, BOOL setFormat) {
  if (format == nullptr || type == nullptr) return E_POINTER;
  // Whatever the target held is overwritten, so the caller frees an earlier format block
  // beforehand.
  InitEmpty(*type);
  type->majortype = MEDIATYPE_Audio;
  type->subtype = FourccGuid(format->wFormatTag);
  type->formattype = FORMAT_WaveFormatEx;
  type->bFixedSizeSamples = TRUE;
  type->bTemporalCompression = FALSE;
  type->lSampleSize = format->nBlockAlign;
  if (setFormat) {
    const ULONG length = sizeof(WAVEFORMATEX) + format->cbSize;
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(length));
    // The descriptive fields stay filled on this path, but there is no block and cbFormat is still
    // 0.
    if (type->pbFormat == nullptr) return E_OUTOFMEMORY;
    std::memcpy(type->pbFormat, format, length);
    type->cbFormat = length;
  }
  return S_OK;
}

CMediaType MakeRgb24VideoType(LONG width, LONG height, REFERENCE_TIME frameInterval) {
  CMediaType type(MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_RGB24);
  type.SetFormatType(&FORMAT_VideoInfo);
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  // The empty type has a null major type, so callers detect the failure with IsValid.
  if (info == nullptr) return CMediaType();
  // The block arrives zeroed, so header fields not set here stay 0.
  info->AvgTimePerFrame = frameInterval;
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 24;
  info->bmiHeader.biCompression = BI_RGB;
  info->bmiHeader.biSizeImage = ImageSize24(width, height);
  type.SetTemporalCompression(false);
  type.SetSampleSize(info->bmiHeader.biSizeImage);
  return type;
}

}  // namespace platform
