#pragma once
// Streams and the persistence of objects into them: IStream as the programs use it (read, write,
// seek, size), a stream over memory, IPersistStreamInit, and VARIANT values written to and read
// from a stream, the form in which controls persist their properties.
//
// Rules reproduced:
// - Read at or past the end gives S_OK with fewer (or no) bytes; a seek before the start is
//   STG_E_INVALIDFUNCTION; a seek past the end is allowed, and a write there fills the gap with
//   zeros.
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

namespace platform {

inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistStreamInit = {
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};

inline constexpr uint32_t STREAM_SEEK_SET = 0;
inline constexpr uint32_t STREAM_SEEK_CUR = 1;
inline constexpr uint32_t STREAM_SEEK_END = 2;

class ISequentialStream : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_ISequentialStream;
  // *read / *written (optional) get the byte count moved.
  virtual HRESULT Read(void* buffer, uint32_t size, uint32_t* read) = 0;
  virtual HRESULT Write(const void* data, uint32_t size, uint32_t* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
 public:
  static constexpr const IID& kIid = IID_IStream;
  // Moves the position by move from origin (STREAM_SEEK_*); *position (optional) gets the new one.
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) = 0;
  virtual HRESULT SetSize(uint64_t size) = 0;

 protected:
  ~IStream() = default;
};

class IPersist : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IPersist;
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};

class IPersistStreamInit : public IPersist {
 public:
  static constexpr const IID& kIid = IID_IPersistStreamInit;
  // S_OK when the object changed since it was last saved, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  // clearDirty: the object counts as saved afterwards.
  virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
  virtual HRESULT GetSizeMax(uint64_t* size) = 0;
  // The state of a new object, when there is no stream to load.
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};

// A stream over a growing block of memory, safe to use from several threads.
class MemoryStream final : public CUnknown, public IStream {
 public:
  // A new stream holding bytes, positioned at its start; null when memory runs out.
  static ComPtr<MemoryStream> Create(std::vector<uint8_t> bytes = {});

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT Read(void* buffer, uint32_t size, uint32_t* read) override;
  HRESULT Write(const void* data, uint32_t size, uint32_t* written) override;
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) override;
  HRESULT SetSize(uint64_t size) override;

  // A copy of the stream's whole content.
  std::vector<uint8_t> Bytes() const;

  // The largest content a memory stream grows to; writes beyond it give STG_E_MEDIUMFULL.
  static constexpr uint64_t kMaxBytes = uint64_t{1} << 30;

 private:
  explicit MemoryStream(std::vector<uint8_t> bytes) : CUnknown(nullptr, nullptr), m_bytes(std::move(bytes)) {}

  mutable std::mutex m_lock;
  std::vector<uint8_t> m_bytes;
  uint64_t m_position = 0;
};

// The longest text ReadVariantFromStream accepts, so that a damaged stream cannot make it
// allocate without bound.
inline constexpr uint32_t kMaxStreamedTextBytes = 16u << 20;

// Writes a value as its 2-byte type followed by its data, all little-endian: 2 bytes for VT_I2,
// 4 for VT_I4, a 4-byte byte count and the UTF-16 bytes for VT_BSTR (a null BSTR as empty),
// nothing for VT_EMPTY. DISP_E_BADVARTYPE for interfaces; a failed write's result otherwise.
HRESULT WriteVariantToStream(IStream* stream, const VARIANT& value);
// Reads a value written that way into *value (cleared first). STG_E_READFAULT when the stream
// ends early, DISP_E_BADVARTYPE for a type it cannot hold, E_OUTOFMEMORY.
HRESULT ReadVariantFromStream(IStream* stream, VARIANT* value);

}  // namespace platform
