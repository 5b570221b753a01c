#pragma once
// Media types as values: CMediaType owns its format block and copies it with itself; the free
// functions handle the task-allocator copies that pins, samples and stream configurations hand
// out (DeleteMediaType frees them).
#include "platform/media/MediaFormats.h"

namespace platform {

class CMediaType : public AM_MEDIA_TYPE {
 public:
  // Every GUID null, fixed-size samples of 1 byte, no format block.
  CMediaType();
  explicit CMediaType(const GUID& majorType);
  CMediaType(const AM_MEDIA_TYPE& other);
  CMediaType(const CMediaType& other);
  CMediaType& operator=(const AM_MEDIA_TYPE& other);
  CMediaType& operator=(const CMediaType& other);
  ~CMediaType();

  // Same major type, subtype, format type and format bytes.
  bool operator==(const CMediaType& other) const;
  // False for an empty type; a copy that could not take memory for its format block is empty.
  bool IsValid() const { return majortype != GUID_NULL; }

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* type) { majortype = *type; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* type) { subtype = *type; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* type) { formattype = *type; }
  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Replaces the format block with length zero bytes; null when memory runs out.
  BYTE* AllocFormatBuffer(ULONG length);
  // Replaces the format block with a copy of length bytes; false when memory runs out.
  bool SetFormat(const BYTE* format, ULONG length);
  void ResetFormatBuffer();
  void SetTemporalCompression(bool compressed) { bTemporalCompression = compressed ? TRUE : FALSE; }
  void SetSampleSize(ULONG size);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }

  // A type with a null major type, subtype or format type leaves that part open.
  bool IsPartiallySpecified() const;
  // Whether this type fits every part the partial type fixes.
  bool MatchesPartial(const CMediaType* partial) const;

 private:
  void CopyFrom(const AM_MEDIA_TYPE& other);
};

// Frees the format block (and the unused pUnk) and leaves the type without one.
void FreeMediaType(AM_MEDIA_TYPE& type);
// FreeMediaType, then the record itself (a task-allocator copy); null is ignored.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// A task-allocator copy of source, its format block copied too; null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
// target = a copy of source (target's own block is not freed first); E_OUTOFMEMORY.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// The sound type of a wave format: major type audio, the format tag as subtype, samples of one
// block, and (when setFormat) the format with its extra bytes as format block.
HRESULT CreateAudioMediaType(const WAVEFORMATEX* format, AM_MEDIA_TYPE* type, BOOL setFormat);
// An uncompressed 24-bit video type with a VIDEOINFOHEADER (height < 0: rows top to bottom).
CMediaType MakeRgb24VideoType(LONG width, LONG height, REFERENCE_TIME frameInterval);

}  // namespace platform
