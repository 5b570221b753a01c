/*
 * Implements a stream over a byte vector and a small tagged format for VARIANT values on top of
 * any IStream. The stream's methods share one position and one vector under a mutex, so each call
 * is atomic, but a value written or read in several calls is not. The VARIANT functions go through
 * WriteAll and ReadAll, which turn a short transfer into an error, and through the little-endian
 * helpers, which keep the bytes the same on every host.
 */
#include "platform/com/Stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {
namespace {

// Stores the lowest byte first: 0x1234 in 2 bytes becomes 34 12.
void PutLittleEndian(uint8_t* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittleEndian(const uint8_t* in, int bytes) {
  uint32_t value = 0;
  // The byte is widened to unsigned before the shift, since a promoted int shifted by 24 could
  // reach the sign bit.
  for (int i = 0; i < bytes; ++i) value |= uint32_t{in[i]} << (8 * i);
  return value;
}

HRESULT WriteAll(IStream* stream, const void* data, uint32_t size) {
  uint32_t written = 0;
  const HRESULT hr = stream->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : STG_E_WRITEFAULT;
}

// A stream may report success with fewer bytes at its end, so the count has to be compared as well
// as the result.
HRESULT ReadAll(IStream* stream, void* buffer, uint32_t size) {
  uint32_t read = 0;
  const HRESULT hr = stream->Read(buffer, size, &read);
  if (FAILED(hr)) return hr;
  return read == size ? S_OK : STG_E_READFAULT;
}

}  // namespace

ComPtr<MemoryStream> MemoryStream::Create(std::vector<uint8_t> bytes) {
  auto* stream = new (std::nothrow) MemoryStream(std::move(bytes));
  return ComPtr<MemoryStream>(stream);
}

HRESULT MemoryStream::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // One pointer serves both ids because IStream derives from ISequentialStream.
  if (iid == IID_ISequentialStream || iid == IID_IStream)
    return GetInterface(static_cast<IStream*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT MemoryStream::Read(void* buffer, uint32_t size, uint32_t* read) {
  if (buffer == nullptr && size > 0) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> hold(m_lock);
  uint32_t count = 0;
  // A seek or a shrink can leave the position past the end, where the unsigned subtraction would
  // wrap. With 10 bytes held and position 8, a request for 5 yields 2.
  if (m_position < m_bytes.size())
    count = static_cast<uint32_t>(std::min<uint64_t>(size, m_bytes.size() - m_position));
  if (count > 0) std::memcpy(buffer, m_bytes.data() + m_position, count);
  m_position += count;
  if (read) *read = count;
  return S_OK;
}

HRESULT MemoryStream::Write(const void* data, uint32_t size, uint32_t* written) {
  // Cleared before any check, so a failed write reports zero bytes.
  if (written) *written = 0;
  if (data == nullptr && size > 0) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> hold(m_lock);
  const uint64_t end = m_position + size;
  if (end > kMaxBytes) return STG_E_MEDIUMFULL;
  try {
    // Resizing fills any gap with zeros: 3 bytes written at position 10 of a 4-byte stream make it
    // 13 long, with bytes 4 to 9 zero.
    if (end > m_bytes.size()) m_bytes.resize(end);
  } catch (const std::bad_alloc&) {
    return STG_E_MEDIUMFULL;
  }
  if (size > 0) std::memcpy(m_bytes.data() + m_position, data, size);
  m_position = end;
  if (written) *written = size;
  return S_OK;
}

HRESULT MemoryStream::Seek(int64_t move, uint32_t origin, uint64_t* position) {
  std::lock_guard<std::mutex> hold(m_lock);
  int64_t base = 0;
  if (origin == STREAM_SEEK_CUR)
    base = static_cast<int64_t>(m_position);
  else if (origin == STREAM_SEEK_END)
    base = static_cast<int64_t>(m_bytes.size());
  else if (origin != STREAM_SEEK_SET)
    return STG_E_INVALIDFUNCTION;
  // The position stays unchanged when a move is refused.
  if ((move < 0 && base + move < 0) || (move > 0 && static_cast<uint64_t>(base + move) > kMaxBytes))
    return STG_E_INVALIDFUNCTION;
  m_position = static_cast<uint64_t>(base + move);
  if (position) *position = m_position;
  return S_OK;
}

HRESULT MemoryStream::SetSize(uint64_t size) {
  if (size > kMaxBytes) return STG_E_MEDIUMFULL;
  std::lock_guard<std::mutex> hold(m_lock);
  try {
    // The position is not moved, so after shrinking below it reads return no bytes until a seek or
    // further growth.
    m_bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

std::vector<uint8_t> MemoryStream::Bytes() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_bytes;
}

HRESULT WriteVariantToStream(IStream* stream, const VARIANT& value) {
  if (stream == nullptr) return E_POINTER;
  uint8_t header[6];
  // The type tag fills the first two header bytes and the data or length starts at offset 2, so a
  // VT_I2 takes 4 bytes and a VT_I4 takes 6.
  PutLittleEndian(header, value.vt, 2);
  switch (value.vt) {
    case VT_EMPTY: return WriteAll(stream, header, 2);
    case VT_I2:
      PutLittleEndian(header + 2, static_cast<uint16_t>(value.iVal), 2);
      return WriteAll(stream, header, 4);
    case VT_I4:
      PutLittleEndian(header + 2, static_cast<uint32_t>(value.lVal), 4);
      return WriteAll(stream, header, 6);
    case VT_BSTR: {
      const uint32_t bytes = SysStringByteLen(value.bstrVal);
      PutLittleEndian(header + 2, bytes, 4);
      HRESULT hr = WriteAll(stream, header, 6);
      if (FAILED(hr) || bytes == 0) return hr;
      // The characters go least significant byte first whatever the host's order.
      std::vector<uint8_t> text(bytes);
      const auto* units = value.bstrVal;
      // Whole UTF-16 units are converted here. A length of 5 handles offsets 0 and 2, and the odd
      // last byte is copied unchanged below.
      for (uint32_t i = 0; i + 1 < bytes; i += 2) PutLittleEndian(&text[i], units[i / 2], 2);
      if (bytes % 2) text[bytes - 1] = reinterpret_cast<const uint8_t*>(value.bstrVal)[bytes - 1];
      return WriteAll(stream, text.data(), bytes);
    }
    default: return DISP_E_BADVARTYPE;
  }
}

HRESULT ReadVariantFromStream(IStream* stream, VARIANT* value) {
  if (stream == nullptr || value == nullptr) return E_POINTER;
  // Clearing first means a failed read leaves no old value behind; the type is set only once its
  // data has arrived.
  VariantClear(value);
  uint8_t bytes[4];
  HRESULT hr = ReadAll(stream, bytes, 2);
  if (FAILED(hr)) return hr;
  const auto type = static_cast<VARTYPE>(GetLittleEndian(bytes, 2));
  switch (type) {
    case VT_EMPTY: return S_OK;
    case VT_I2:
      if (FAILED(hr = ReadAll(stream, bytes, 2))) return hr;
      value->vt = VT_I2;
      value->iVal = static_cast<int16_t>(GetLittleEndian(bytes, 2));
      return S_OK;
    case VT_I4:
      if (FAILED(hr = ReadAll(stream, bytes, 4))) return hr;
      value->vt = VT_I4;
      value->lVal = static_cast<int32_t>(GetLittleEndian(bytes, 4));
      return S_OK;
    case VT_BSTR: {
      if (FAILED(hr = ReadAll(stream, bytes, 4))) return hr;
      const uint32_t length = GetLittleEndian(bytes, 4);
      // The length comes from the stream, so it is checked before anything is allocated from it.
      if (length > kMaxStreamedTextBytes) return STG_E_READFAULT;
      std::vector<uint8_t> raw(length);
      if (length > 0 && FAILED(hr = ReadAll(stream, raw.data(), length))) return hr;
      // A null source only reserves the space; the loop then fills it in the host's byte order.
      BSTR text = SysAllocStringByteLen(nullptr, length);
      if (text == nullptr) return E_OUTOFMEMORY;
      for (uint32_t i = 0; i + 1 < length; i += 2)
        text[i / 2] = static_cast<char16_t>(GetLittleEndian(&raw[i], 2));
      if (length % 2) reinterpret_cast<uint8_t*>(text)[length - 1] = raw[length - 1];
      value->vt = VT_BSTR;
      value->bstrVal = text;
      return S_OK;
    }
    default: return DISP_E_BADVARTYPE;
  }
}

}  // namespace platform
