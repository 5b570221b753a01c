/*
 * Imitates the two filters that play a clip, without parsing a file. The source checks that the
 * named file exists and offers an AVI byte stream on one pin; the splitter has a matching input
 * pin, but the connection between them carries no data. What the splitter plays is generated in
 * its constructor from the shared clip description, which SetFakeClip replaces under a lock. The
 * description must therefore be set before the graph creates the splitter.
 */
#include "Capture/Graph/testing/FakeClipFilters.h"

#include <filesystem>
#include <mutex>
#include <new>

#include "platform/core/Utf16.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "platform/media/MediaType.h"
#include "platform/media/SourceInterfaces.h"
#include "platform/media/SyntheticPicture.h"

namespace Capture {

using namespace platform;

namespace {

// Guards g_clip, which the test sets and splitter constructors read.
std::mutex g_clipLock;
FakeClip g_clip;

// Returns a copy, so the lock is not held while pictures and sound are generated.
FakeClip CurrentClip() {
  std::lock_guard<std::mutex> hold(g_clipLock);
  return g_clip;
}

// A pin of the byte stream between the source and the splitter; it carries no samples.
class CStreamPin final : public CBasePin {
 public:
  // One class serves both ends: the source makes it as output, the splitter as input.
  CStreamPin(CBaseFilter* filter, CriticalSection* lock, const OLECHAR* name, PIN_DIRECTION direction)
      : CBasePin("clip stream pin", filter, lock, nullptr, name, direction) {}
  // Accepts every stream subtype, not just AVI; anything but S_OK counts as a refusal when pins
  // connect.
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type != nullptr && type->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
  }
  // Offers a single type, at position 0; the result for later positions ends the enumeration.
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(MEDIATYPE_Stream);
    type->subtype = MEDIASUBTYPE_Avi;
    return S_OK;
  }
  // No samples pass through this pin, so a flush has nothing to discard.
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
};

// Stands under the class id of the platform's file reader, so a graph that creates its source by
// that id gets this one.
class CFakeClipSource final : public CBaseFilter, public IFileSourceFilter {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out) {
    return CreateComObject<CFakeClipSource, false>(outer, iid, out);
  }
  explicit CFakeClipSource(IUnknown*) : CBaseFilter("fake clip source", nullptr, &m_lock, CLSID_AsyncReader) {
    m_output = new (std::nothrow) CStreamPin(this, &m_lock, u"Output", PINDIR_OUTPUT);
  }
  ~CFakeClipSource() override { delete m_output; }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // The base class does not know this interface, and LoadClipIntoSource fails without it.
    if (iid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_output : nullptr; }

  // Neither the path nor the contents are kept: whichever existing file is named, the clip set by
  // SetFakeClip plays. The error_code overload makes a file system error count as a missing file
  // instead of throwing.
  HRESULT Load(const OLECHAR* fileName, const AM_MEDIA_TYPE*) override {
    if (fileName == nullptr) return E_POINTER;
    std::error_code error;
    return std::filesystem::exists(Utf16ToUtf8(fileName), error) ? S_OK : E_FAIL;
  }
  HRESULT GetCurFile(OLECHAR**, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

 private:
  CriticalSection m_lock;
  CBasePin* m_output;
};

// Builds every picture in advance, numbered by its index so that a test can tell which one it
// received.
std::vector<ScriptedSample> Pictures(const FakeClip& clip) {
  std::vector<ScriptedSample> samples;
  // Rows are padded to a multiple of 4 bytes: a width of 160 gives 480 bytes and 57600 for 120
  // rows, while a width of 162 gives 486, padded to 488.
  const DWORD bytes = static_cast<DWORD>(((clip.width * 3 + 3) & ~3) * clip.height);
  for (int i = 0; i < clip.pictures; ++i) {
    ScriptedSample sample;
    sample.data.resize(bytes);
    DrawSyntheticPicture(sample.data.data(), bytes, MEDIASUBTYPE_RGB24, clip.width, clip.height,
                         static_cast<uint32_t>(i));
    // Times are in units of 100 ns, 10000 to the millisecond. At 100 ms per picture, picture 1
    // runs from 1000000 to 2000000. The cast comes first so that the product is computed in 64
    // bits.
    sample.start = static_cast<REFERENCE_TIME>(i) * clip.frameIntervalMs * 10000;
    sample.stop = static_cast<REFERENCE_TIME>(i + 1) * clip.frameIntervalMs * 10000;
    samples.push_back(std::move(sample));
  }
  return samples;
}

// Cuts the tone into whole blocks until the pictures' duration is covered. Ten pictures of 100 ms
// with 250 ms blocks give 4 blocks; three pictures give 2, the last ending at 500 ms. soundBlockMs
// must be above 0 or the loop does not advance.
std::vector<ScriptedSample> Sound(const FakeClip& clip) {
  std::vector<ScriptedSample> samples;
  const int durationMs = clip.pictures * clip.frameIntervalMs;
  const WAVEFORMATEX format = PcmFormat(8000, 1, 16);
  uint64_t first = 0;
  for (int at = 0; at < durationMs; at += clip.soundBlockMs) {
    ScriptedSample sample;
    // 8000 Hz is 8 frames per millisecond, so 250 ms is 2000 frames, or 4000 bytes of 16-bit mono.
    const size_t frames = static_cast<size_t>(8 * clip.soundBlockMs);
    sample.data.resize(frames * 2);
    FillSyntheticTone(sample.data.data(), sample.data.size(), format, first);
    // Counts frames over all blocks, so each block's tone starts where the previous one stopped.
    first += frames;
    sample.start = static_cast<REFERENCE_TIME>(at) * 10000;
    sample.stop = static_cast<REFERENCE_TIME>(at + clip.soundBlockMs) * 10000;
    samples.push_back(std::move(sample));
  }
  return samples;
}

// Takes its clip once, at construction; a later SetFakeClip leaves an existing splitter as it is.
class CFakeAviSplitter final : public CSource {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out) {
    return CreateComObject<CFakeAviSplitter, false>(outer, iid, out);
  }
  explicit CFakeAviSplitter(IUnknown*) : CSource("fake avi splitter", nullptr, CLSID_AviSplitter) {
    const FakeClip clip = CurrentClip();
    // This pin is kept outside CSource's own list of streams, so the class counts, returns and
    // deletes it itself. The streams below attach through the this argument, and their pointers
    // are not stored.
    m_input = new (std::nothrow) CStreamPin(this, pStateLock(), u"Input", PINDIR_INPUT);
    new (std::nothrow) CScriptedStream(this, MakeRgb24VideoType(clip.width, clip.height,
                                                                clip.frameIntervalMs * 10000LL),
                                       Pictures(clip), false, u"Video");
    // Without sound there is no "Audio" pin at all, which lets a test cover a clip with pictures
    // only.
    if (clip.sound) {
      const WAVEFORMATEX format = PcmFormat(8000, 1, 16);
      CMediaType type;
      CreateAudioMediaType(&format, &type, TRUE);
      new (std::nothrow) CScriptedStream(this, type, Sound(clip), false, u"Audio");
    }
  }
  ~CFakeAviSplitter() override { delete m_input; }

  // The input pin comes first, then the stream pins.
  int GetPinCount() override { return CSource::GetPinCount() + 1; }
  // Index 0 is the input, so CSource's streams move up by one: 1 is "Video" and 2, if present, is
  // "Audio".
  CBasePin* GetPin(int n) override { return n == 0 ? m_input : CSource::GetPin(n - 1); }

 private:
  CBasePin* m_input;
};

}  // namespace

void SetFakeClip(const FakeClip& clip) {
  std::lock_guard<std::mutex> hold(g_clipLock);
  g_clip = clip;
}

ScopedFakeClipFilters::ScopedFakeClipFilters(const FakeClip& clip)
    : m_source(CLSID_AsyncReader, CFakeClipSource::Create), m_splitter(CLSID_AviSplitter, CFakeAviSplitter::Create) {
  SetFakeClip(clip);
}

// The clip returns to the defaults, not to one set earlier. This body runs before the members are
// destroyed, so the registrations end after the reset.
ScopedFakeClipFilters::~ScopedFakeClipFilters() { SetFakeClip({}); }

}  // namespace Capture
