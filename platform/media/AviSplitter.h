#pragma once
// Uncompressed AVI clips in the graph: the file source, whose output pin hands the file's bytes
// to a pulling input pin (IAsyncReader), and the AVI splitter, which reads the clip's layout when
// its input is connected and offers one output pin per stream it can deliver: 24-bit pictures
// (MEDIATYPE_Video, RGB24) and PCM sound (MEDIATYPE_Audio). Streams of other kinds get no pin, so
// a silent clip has no sound pin. Each output pin pushes its stream's chunks, stamped from the
// stream's rate, seeks in media time, and ends its stream after the last chunk. A malformed clip
// fails the connection (kAviMalformed) and nothing of it is read past the end of the file.
#include <memory>
#include <string>

#include "platform/media/AviFile.h"
#include "platform/media/BasePin.h"
#include "platform/media/SeekingSourceStream.h"
#include "platform/media/SourceInterfaces.h"

namespace platform {

class CAsyncFileSource final : public CBaseFilter, public IFileSourceFilter {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  explicit CAsyncFileSource(IUnknown* outer);
  ~CAsyncFileSource() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // Opens the file ('\' is read as '/'); the type is MEDIATYPE_Stream with MEDIASUBTYPE_Avi for
  // an AVI file. A second Load is refused (E_UNEXPECTED); a missing file answers its error.
  HRESULT Load(const OLECHAR* fileName, const AM_MEDIA_TYPE* type) override;
  HRESULT GetCurFile(OLECHAR** fileName, AM_MEDIA_TYPE* type) override;

  struct OpenFile;

 private:
  CriticalSection m_lock;
  class COutputPin;
  COutputPin* m_pin = nullptr;
  std::u16string m_name;
};

class CAviOutputPin;

class CAviSplitter final : public CSource {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  explicit CAviSplitter(IUnknown* outer);
  ~CAviSplitter() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

 private:
  class CInputPin;
  friend class CInputPin;
  // Makes the output pins for a connected reader.
  HRESULT Open(IAsyncReader* reader);
  void Close();

  CInputPin* m_input = nullptr;
};

}  // namespace platform
