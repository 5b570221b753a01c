/*
 * Saves and loads an object as a version number followed by its own data. The number is
 * fixed-width decimal text in 16-bit characters; WriteToStream and ReadFromStream handle what
 * follows, and the dirty flag is cleared only after success.
 */
#include "platform/media/PersistStream.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

CPersistStream::CPersistStream(IUnknown*, HRESULT*) {}

HRESULT CPersistStream::WriteInt(IStream* stream, int32_t value) {
  char text[16];
  // Eleven digits or sign plus a space make twelve characters: 42 becomes "00000000042 " and -42
  // becomes "-0000000042 ". Even the lowest int32_t fits.
  std::snprintf(text, sizeof text, "%011d ", value);
  char16_t wide[12];
  for (int i = 0; i < 12; ++i) wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  uint32_t written = 0;
  const HRESULT hr = stream->Write(wide, kVersionBytes, &written);
  if (FAILED(hr)) return hr;
  return written == kVersionBytes ? S_OK : STG_E_WRITEFAULT;
}

HRESULT CPersistStream::ReadInt(IStream* stream, int32_t* value) {
  char16_t wide[12];
  uint32_t read = 0;
  const HRESULT hr = stream->Read(wide, kVersionBytes, &read);
  if (FAILED(hr)) return hr;
  if (read != kVersionBytes) return STG_E_READFAULT;
  char text[13];
  // A character outside ASCII becomes '?', where strtol stops, instead of being truncated into a
  // digit.
  for (int i = 0; i < 12; ++i) text[i] = wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
  text[12] = 0;
  *value = static_cast<int32_t>(std::strtol(text, nullptr, 10));
  return S_OK;
}

HRESULT CPersistStream::Load(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  int32_t version = 0;
  HRESULT hr = ReadInt(stream, &version);
  if (FAILED(hr)) return hr;
  // Stored before ReadFromStream runs, so the version is available while the data is read.
  m_dwFileVersion = static_cast<DWORD>(version);
  hr = ReadFromStream(stream);
  if (SUCCEEDED(hr)) m_bDirty = false;
  return hr;
}

HRESULT CPersistStream::Save(IStream* stream, BOOL clearDirty) {
  if (stream == nullptr) return E_POINTER;
  HRESULT hr = WriteInt(stream, static_cast<int32_t>(GetSoftwareVersion()));
  if (SUCCEEDED(hr)) hr = WriteToStream(stream);
  // Without clearDirty the object stays marked as changed, as when saving a copy.
  if (SUCCEEDED(hr) && clearDirty) m_bDirty = false;
  return hr;
}

HRESULT CPersistStream::GetSizeMax(uint64_t* size) {
  if (size == nullptr) return E_POINTER;
  *size = kVersionBytes + SizeMax();
  return S_OK;
}

}  // namespace platform
