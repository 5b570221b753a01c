#pragma once
// A filter's settings saved into a stream (IPersistStream): the stream starts with the filter's
// software version, written as 11 digits and a blank in UTF-16 ("%011d ", 24 bytes), then what the
// filter writes itself. Load reads the version back (FileVersion) and hands the rest to the
// filter. The filter class answers IUnknown and GetClassID; this class only the persistence.
#include <cstdint>

#include "platform/media/SourceInterfaces.h"

namespace platform {

class CPersistStream : public IPersistStream {
 public:
  static constexpr uint32_t kVersionBytes = 24;

  CPersistStream(IUnknown* outer, HRESULT* hr);
  virtual ~CPersistStream() = default;

  HRESULT IsDirty() override { return m_bDirty ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(uint64_t* size) override;

  void SetDirty(bool dirty) { m_bDirty = dirty; }
  // The version the last Load read.
  DWORD FileVersion() const { return m_dwFileVersion; }

  // "%011d " in UTF-16, and reading it back (STG_E_READFAULT when the stream ends first).
  static HRESULT WriteInt(IStream* stream, int32_t value);
  static HRESULT ReadInt(IStream* stream, int32_t* value);

 protected:
  virtual DWORD GetSoftwareVersion() { return 0; }
  virtual HRESULT WriteToStream(IStream*) { return S_OK; }
  virtual HRESULT ReadFromStream(IStream*) { return S_OK; }
  // Bytes WriteToStream needs at most.
  virtual uint64_t SizeMax() { return 0; }

 private:
  bool m_bDirty = false;
  DWORD m_dwFileVersion = 0;
};

}  // namespace platform
