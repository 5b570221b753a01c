/*
 * Reads uncompressed AVI clips from disk and pushes their pictures and sound downstream.
 * CAsyncFileSource::Load opens the file and makes one pin that answers positioned reads through
 * IAsyncReader, so it must run before the splitter can be connected. When the splitter's input
 * connects, CompleteConnect passes that reader to CAviSplitter::Open, which reads the layout and
 * makes the output pins; breaking the connection removes them through Close. Each output pin then
 * fetches its own chunks in FillBuffer, so the pins share one open file but no read position.
 */
#include "platform/media/AviSplitter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/com/TaskMemory.h"
#include "platform/core/Utf16.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "platform/media/SyntheticMicrophone.h"

namespace platform {

// The open file, shared by the source and every reader still holding its pin.
struct CAsyncFileSource::OpenFile {
  int fd = -1;
  uint64_t length = 0;
  // Runs when the last shared_ptr goes, so a Load that fails after opening closes the descriptor
  // without any cleanup of its own.
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

class CAsyncFileSource::COutputPin final : public CBasePin, public IAsyncReader {
 public:
  COutputPin(CAsyncFileSource* filter, CriticalSection* lock, std::shared_ptr<OpenFile> file,
             const CMediaType& type)
      : CBasePin("file source output", filter, lock, nullptr, u"Output", PINDIR_OUTPUT),
        m_file(std::move(file)),
        m_type(type) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), out);
    return CBasePin::NonDelegatingQueryInterface(iid, out);
  }

  // A refusal is S_FALSE, which SUCCEEDED accepts, so callers must compare the answer with S_OK.
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type != nullptr && type->majortype == MEDIATYPE_Stream &&
                   (type->subtype == m_type.subtype || type->subtype == GUID_NULL)
               ? S_OK
               : S_FALSE;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = m_type;
    return S_OK;
  }
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }

  // Only the synchronous calls, SyncRead and Length, are served. The queued ones answer E_NOTIMPL
  // and null their out pointer, so a caller cannot use a stale one.
  HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator** actual) override {
    if (actual != nullptr) *actual = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT WaitForNext(DWORD, IMediaSample** sample, DWORD_PTR*) override {
    if (sample != nullptr) *sample = nullptr;
    return E_NOTIMPL;
  }
  HRESULT SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  // Answers S_OK only when all of length was read. At the end of the file it answers S_FALSE, with
  // the bytes before the end already in buffer; that is a success code, so callers here test for
  // S_OK. A zero length succeeds without touching buffer, even a null one.
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (buffer == nullptr && length > 0) return E_POINTER;
    if (position < 0 || length < 0) return E_INVALIDARG;
    LONG done = 0;
    while (done < length) {
      // pread takes its own position and leaves the descriptor's offset alone, so several stream
      // pins can read through one descriptor without disturbing each other. It may return fewer
      // bytes than asked, hence the loop.
      const ssize_t r =
          ::pread(m_file->fd, buffer + done, static_cast<size_t>(length - done), position + done);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return E_FAIL;
      if (r == 0) return S_FALSE;
      done += static_cast<LONG>(r);
    }
    return S_OK;
  }
  HRESULT Length(LONGLONG* total, LONGLONG* available) override {
    if (total != nullptr) *total = static_cast<LONGLONG>(m_file->length);
    if (available != nullptr) *available = static_cast<LONGLONG>(m_file->length);
    return S_OK;
  }

 private:
  std::shared_ptr<OpenFile> m_file;
  CMediaType m_type;
};

HRESULT CAsyncFileSource::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CAsyncFileSource>(outer, iid, out);
}

// m_lock is built after the base class, which is fine because CBaseFilter's constructor only
// stores its address.
CAsyncFileSource::CAsyncFileSource(IUnknown* outer)
    : CBaseFilter("file source", outer, &m_lock, CLSID_AsyncReader) {}

CAsyncFileSource::~CAsyncFileSource() { delete m_pin; }

HRESULT CAsyncFileSource::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), out);
  return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

int CAsyncFileSource::GetPinCount() {
  // CBaseFilter's Stop, Pause, Run and FindPin call this with the same lock already held, so the
  // lock must allow one thread to take it again.
  ScopedLock hold(m_lock);
  return m_pin != nullptr ? 1 : 0;
}

CBasePin* CAsyncFileSource::GetPin(int n) {
  ScopedLock hold(m_lock);
  return n == 0 ? m_pin : nullptr;
}

HRESULT CAsyncFileSource::Load(const OLECHAR* fileName, const AM_MEDIA_TYPE* type) {
  if (fileName == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  // The pin doubles as the mark that a file is loaded. It is set only near the end, so after a
  // failed Load another one may be tried.
  if (m_pin != nullptr) return E_UNEXPECTED;
  std::string path = Utf16ToUtf8(fileName);
  std::replace(path.begin(), path.end(), '\\', '/');
  auto file = std::make_shared<OpenFile>();
  file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file->fd < 0) return HRESULT_FROM_WIN32(errno == ENOENT ? 2 : 5);  // not found, access denied
  struct stat info {};
  // Only regular files pass: st_size must be the real length, and pread needs a file that can be
  // read at any position.
  if (::fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode)) return E_FAIL;
  file->length = static_cast<uint64_t>(info.st_size);
  CMediaType offered(MEDIATYPE_Stream);
  // A type given by the caller is taken as it is, without looking at the file.
  if (type != nullptr) {
    offered = CMediaType(*type);
  } else {
    // A RIFF file starts with "RIFF", a four-byte size and then the form type, so "AVI " is looked
    // for at offset 8. A file shorter than 12 bytes fails the length comparison and is not marked
    // as AVI.
    uint8_t head[12] = {};
    if (::pread(file->fd, head, sizeof(head), 0) == static_cast<ssize_t>(sizeof(head)) &&
        std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0)
      offered.SetSubtype(&MEDIASUBTYPE_Avi);
  }
  m_pin = new (std::nothrow) COutputPin(this, &m_lock, std::move(file), offered);
  if (m_pin == nullptr) return E_OUTOFMEMORY;
  m_name = fileName;
  return S_OK;
}

HRESULT CAsyncFileSource::GetCurFile(OLECHAR** fileName, AM_MEDIA_TYPE* type) {
  if (fileName == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  *fileName = nullptr;
  if (m_pin == nullptr) return E_FAIL;
  *fileName = CoTaskMemCopyText(m_name);
  if (type != nullptr) {
    CMediaType current;
    m_pin->GetMediaType(0, &current);
    CopyMediaType(type, &current);
  }
  // The name is a task memory copy that the caller frees; a null copy means the allocation failed.
  return *fileName != nullptr ? S_OK : E_OUTOFMEMORY;
}

// One stream of the clip on its own output pin.
class CAviOutputPin final : public CSeekingSourceStream {
 public:
  CAviOutputPin(CAviSplitter* filter, HRESULT* hr, const OLECHAR* name, ComPtr<IAsyncReader> reader,
                AviStream stream)
      : CSeekingSourceStream("avi stream", hr, filter, name),
        m_reader(std::move(reader)),
        m_stream(std::move(stream)) {
    // Chunk start times: pictures one frame apart; sound by the bytes before it.
    uint64_t bytes = 0;
    // Runs one step past the last chunk so that m_starts also holds the end of the stream. An
    // empty stream therefore still has one entry, 0, and Duration and FillBuffer can index without
    // special cases.
    for (size_t i = 0; i <= m_stream.chunks.size(); ++i) {
      if (m_stream.kind == AviStream::Kind::Video) {
        // Computed from i each time, not by adding a rounded interval, so rounding does not build
        // up. With scale 1 and rate 15, in 100 ns units, the starts are 0, 666666, 1333333 and
        // 2000000.
        m_starts.push_back(static_cast<REFERENCE_TIME>(
            i * m_stream.scale * static_cast<uint64_t>(kUnitsPerSecond) / m_stream.rate));
      } else {
        // At 44100 bytes per second, a first chunk of 22050 bytes puts the second at 5000000, half
        // a second. The bytes are added after the push, so each entry counts only the chunks
        // before it.
        m_starts.push_back(
            static_cast<REFERENCE_TIME>(bytes * kUnitsPerSecond / m_stream.audio.nAvgBytesPerSec));
        if (i < m_stream.chunks.size()) bytes += m_stream.chunks[i].size;
      }
    }
  }

  // The picture interval is the start of the second entry; a stream without pictures has only one
  // entry and falls back to a fifteenth of a second.
  HRESULT GetMediaType(CMediaType* type) override {
    if (m_stream.kind == AviStream::Kind::Video) {
      const BITMAPINFOHEADER& h = m_stream.video;
      *type =
          MakeRgb24VideoType(h.biWidth, h.biHeight, m_starts.size() > 1 ? m_starts[1] : kUnitsPerSecond / 15);
    } else {
      *type = CSyntheticSoundPin::MakeSoundType(m_stream.audio);
    }
    return S_OK;
  }

  // Asking for the largest chunk lets every chunk pass the size check in FillBuffer. The floor of
  // 1 avoids a zero-sized request when the stream holds no data.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
    return AskForBuffers(allocator, *properties, 2,
                         std::max<LONG>(static_cast<LONG>(m_stream.largestChunk), 1));
  }

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override {
    size_t index;
    bool discontinuity;
    {
      // SeekTo changes both fields under this lock, so the chunk index and its discontinuity mark
      // are taken together. The lock is released before the file is read, so a seek does not wait
      // for the disk.
      std::lock_guard<std::mutex> hold(m_lock);
      // S_FALSE tells the streaming loop that the stream has ended; it is not an error.
      if (m_next >= m_stream.chunks.size()) return S_FALSE;
      index = m_next++;
      discontinuity = std::exchange(m_discontinuity, false);
    }
    const AviChunk& chunk = m_stream.chunks[index];
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || static_cast<uint32_t>(sample->GetSize()) < chunk.size)
      return E_FAIL;
    if (m_reader->SyncRead(static_cast<LONGLONG>(chunk.offset), static_cast<LONG>(chunk.size), data) != S_OK)
      return kAviMalformed;
    sample->SetActualDataLength(static_cast<LONG>(chunk.size));
    // Times are sent relative to the position last sought. After a seek to 1000000 at 15 pictures
    // a second, chunk 2 (1333333 to 2000000) is stamped 333333 to 1000000.
    const REFERENCE_TIME position = Position();
    REFERENCE_TIME start = m_starts[index] - position;
    REFERENCE_TIME stop = m_starts[index + 1] - position;
    sample->SetTime(&start, &stop);
    // Uncompressed data depends on no earlier sample, so playback can begin at any chunk.
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(discontinuity);
    return S_OK;
  }

  LONGLONG Duration() override { return m_starts.back(); }

  void SeekTo(REFERENCE_TIME position) override {
    std::lock_guard<std::mutex> hold(m_lock);
    // Picks the first chunk starting at or after position: with starts 0, 666666, 1333333, a seek
    // to 1000000 gives chunk 2. The end entry is left out of the search, so a position past the
    // last start gives the chunk count, and FillBuffer then ends the stream at once.
    m_next = static_cast<size_t>(std::lower_bound(m_starts.begin(), m_starts.end() - 1, position) -
                                 m_starts.begin());
    m_discontinuity = true;
  }

 private:
  ComPtr<IAsyncReader> m_reader;
  AviStream m_stream;
  std::vector<REFERENCE_TIME> m_starts;  // one more than the chunks: the end of the last
  std::mutex m_lock;
  size_t m_next = 0;
  bool m_discontinuity = false;
};

class CAviSplitter::CInputPin final : public CBasePin {
 public:
  CInputPin(CAviSplitter* splitter, CriticalSection* lock)
      : CBasePin("avi splitter input", splitter, lock, nullptr, u"input pin", PINDIR_INPUT),
        m_splitter(splitter) {}

  // An unset subtype is accepted too; whether the data really is a clip is settled when Open reads
  // the layout.
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type != nullptr && type->majortype == MEDIATYPE_Stream &&
                   (type->subtype == MEDIASUBTYPE_Avi || type->subtype == GUID_NULL)
               ? S_OK
               : S_FALSE;
  }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }

 protected:
  // The output pins are made here, as part of connecting, so a failure from Open fails the
  // connection.
  HRESULT CompleteConnect(IPin* receivePin) override {
    HRESULT hr = CBasePin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    ComPtr<IAsyncReader> reader;
    if (receivePin == nullptr ||
        FAILED(receivePin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.Out()))))
      return VFW_E_NO_TRANSPORT;
    return m_splitter->Open(reader.Get());
  }
  HRESULT BreakConnect() override {
    // The output pins go first, while the input is still connected, because they read through the
    // upstream reader.
    m_splitter->Close();
    return CBasePin::BreakConnect();
  }

 private:
  CAviSplitter* m_splitter;
};

HRESULT CAviSplitter::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CAviSplitter>(outer, iid, out);
}

CAviSplitter::CAviSplitter(IUnknown* outer) : CSource("avi splitter", outer, CLSID_AviSplitter) {
  m_input = new (std::nothrow) CInputPin(this, pStateLock());
}

// Close must run here, while CSource's pin list still exists.
CAviSplitter::~CAviSplitter() {
  Close();
  delete m_input;
}

int CAviSplitter::GetPinCount() { return CSource::GetPinCount() + (m_input != nullptr ? 1 : 0); }

// Index 0 is the input, so the outputs are shifted by one: GetPin(1) is CSource's pin 0.
CBasePin* CAviSplitter::GetPin(int n) {
  if (n == 0) return m_input;
  return CSource::GetPin(n - 1);
}

HRESULT CAviSplitter::Open(IAsyncReader* reader) {
  // Drops pins left from an earlier connection, so that the count at the end covers only this
  // clip.
  Close();
  LONGLONG total = 0;
  if (FAILED(reader->Length(&total, nullptr)) || total < 0) return VFW_E_NO_TRANSPORT;
  AviLayout layout;
  const HRESULT hr = ReadAviLayout(
      static_cast<uint64_t>(total),
      [reader](uint64_t position, uint32_t length, uint8_t* out) {
        return reader->SyncRead(static_cast<LONGLONG>(position), static_cast<LONG>(length), out) == S_OK;
      },
      &layout);
  if (FAILED(hr)) return hr;
  ComPtr<IAsyncReader> shared(reader);
  for (size_t i = 0; i < layout.streams.size(); ++i) {
    if (layout.streams[i].kind == AviStream::Kind::Other) continue;
    // The number is the stream's place in the clip, not among the pins, so a skipped stream leaves
    // a gap. Two digits are enough for kAviMaxStreams: index 12 gives "Stream 12".
    const std::u16string name = u"Stream " + Utf8ToUtf16(std::string(1, static_cast<char>('0' + i / 10)) +
                                                         std::string(1, static_cast<char>('0' + i % 10)));
    HRESULT made = S_OK;
    // The pin is not stored here. The count below and Close both rely on the CSourceStream base
    // entering it in m_paStreams.
    auto* pin =
        new (std::nothrow) CAviOutputPin(this, &made, name.c_str(), shared, std::move(layout.streams[i]));
    if (pin == nullptr) return E_OUTOFMEMORY;
    if (FAILED(made)) return made;
  }
  return CSource::GetPinCount() > 0 ? S_OK : VFW_E_NO_ACCEPTABLE_TYPES;
}

// The loop removes nothing from m_paStreams itself; it ends because deleting a pin takes it off
// the list.
void CAviSplitter::Close() {
  while (!m_paStreams.empty()) {
    CSourceStream* pin = m_paStreams.back();
    if (IPin* peer = pin->GetConnected()) {
      // Each side drops only its own half of the connection, so both are told. The peer comes
      // first, while this pin still holds on to it.
      peer->Disconnect();
      pin->Disconnect();
    }
    delete pin;
  }
}

}  // namespace platform
