/*
 * Plays PCM through a DirectShow-style graph: an in-process source filter feeds whatever renderer
 * the graph picks for its pin. CDSWaveOut is the outer handle. It builds one CDShowOutInstance,
 * keeps it only if the graph started, and shares it with threads that are writing. A write travels
 * from CDSWaveOut to the instance, which cuts it into buffer-sized samples and queues them on the
 * source's pin, where the running graph collects them. Teardown sets the pin's quit event first,
 * then stops the graph, then releases filter and graph.
 */
#include "TarvoXIE/Sound/DSWaveOut.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Capture/Graph/MediaRenderer.h"
#include "platform/com/Runtime.h"
#include "platform/media/GraphInterfaces.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "platform/media/MediaType.h"
#include "shared/LogHook.h"

namespace TarvoXIE {

using Shared::LogLine;
using Shared::LogScope;

using namespace platform;

namespace {

constexpr char kSource[] = "Sound/DSWaveOut";
constexpr uint16_t kFullVolumeStep = 16;
constexpr double kVolumeBase = 1.7782;

// The component layer for the building thread while the graph is built: the loader's thread,
// which makes the player's output, never initialised it itself. A thread that already has it
// keeps its own (RPC_E_CHANGED_MODE for an apartment thread is fine as it is).
class BuildingThreadCom {
 public:
  // A thread that was already initialised in the same mode gets S_FALSE, which still counts as
  // success and still needs its own CoUninitialize. Only a failed call, such as
  // RPC_E_CHANGED_MODE, must not be balanced.
  BuildingThreadCom() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~BuildingThreadCom() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  BuildingThreadCom(const BuildingThreadCom&) = delete;
  BuildingThreadCom& operator=(const BuildingThreadCom&) = delete;

 private:
  const HRESULT m_hr;
};

// The line is a parameter so that callers pass their own __LINE__; taken in here, it would be the
// same for every message.
void Step(int line, const char* text) { LogLine("(%s:%i) %s\n", kSource, line, text); }
void Failure(int line, const char* text) { LogLine("### FAILURE ### (%s:%i) %s\n", kSource, line, text); }

}  // namespace

WAVEFORMATEX DefaultSoundFormat() { return PcmFormat(8000, 1, 16); }

// The curve is steep near the bottom and flat near the top: step 15 gives -1, step 12 gives -9,
// step 8 gives -99 and step 1 gives -5619. The two early returns also keep the exponent between 1
// and 15.
LONG VolumeForStep(uint16_t step) {
  if (step == 0) return kVolumeSilence;
  if (step >= kFullVolumeStep) return kVolumeFull;
  return -static_cast<LONG>(std::pow(kVolumeBase, kFullVolumeStep - step));
}

CRVSourceAudioStream::CRVSourceAudioStream(CRVSource* filter, const WAVEFORMATEX& format)
    : CRVSourceStream(filter, u"AudioOutput", kQueueLength), m_format(format) {}

// The pin offers exactly one type, at position 0. VFW_S_NO_MORE_ITEMS is a success code, so a
// caller has to compare with S_OK to know that *type was filled.
HRESULT CRVSourceAudioStream::GetMediaType(int position, CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  ScopedLock hold(m_formatLock);
  AM_MEDIA_TYPE made{};
  const HRESULT hr = CreateAudioMediaType(&m_format, &made, TRUE);
  if (FAILED(hr)) return hr;
  *type = made;
  // The format block made for the local type is released here, so *type must own a separate copy
  // by this point.
  FreeMediaType(made);
  return S_OK;
}

HRESULT CRVSourceAudioStream::CheckMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  CMediaType own;
  // Testing for S_OK rather than SUCCEEDED keeps a success code that delivers no type from passing
  // as a match.
  if (GetMediaType(0, &own) != S_OK) return E_FAIL;
  return own == *type ? S_OK : S_FALSE;
}

HRESULT CRVSourceAudioStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (allocator == nullptr || properties == nullptr) return E_POINTER;
  // Starts from the downstream request, so its prefix and alignment wishes survive; only the count
  // and size are overridden. A missing alignment becomes 1, which means no constraint.
  ALLOCATOR_PROPERTIES wanted = *properties;
  wanted.cBuffers = 1;
  wanted.cbBuffer = kBufferSize;
  if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  // The allocator may grant something other than what was asked, so the decision below rests on
  // actual, not on wanted.
  const HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // A smaller buffer would cut every sample: the connection fails instead.
  return actual.cbBuffer < kBufferSize ? E_FAIL : S_OK;
}

CRVSource::CRVSource(const WAVEFORMATEX* format) : CSource("", nullptr, kClassId) {
  // A failed allocation leaves the pin null without any other sign; whoever creates the filter has
  // to check Pin() before using it.
  m_pPin = new (std::nothrow) CRVSourceAudioStream(this, format != nullptr ? *format : DefaultSoundFormat());
}

// Each stage returns on failure with m_bInited still 0, so a partly built object is possible and
// the destructor has to cope with null members. Only the last stage, Start, can set m_bInited.
CDShowOutInstance::CDShowOutInstance(const WAVEFORMATEX* format) {
  LogScope("CDShowOutInstance::CDShowOutInstance");
  // Declared first so that it is destroyed last: the local pin reference below is released before
  // this thread's initialisation is undone.
  const BuildingThreadCom com;
  Step(__LINE__, "attempt to m_spGraph.CreateInstance...");
  if (FAILED(
          CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, m_spGraph.OutVoid())) ||
      FAILED(OleRun(m_spGraph.Get()))) {
    m_spGraph.Reset();
    Failure(__LINE__, "CreateInstance failure. done.");
    return;
  }
  Step(__LINE__, "attempt to new CRVSource...");
  m_pSource = new (std::nothrow) CRVSource(format);
  // No interface reference has been taken yet, so the filter is deleted directly. Once the query
  // below succeeds, m_spSource holds the reference and m_pSource is just a plain pointer to the
  // same object, which must not be deleted.
  if (m_pSource == nullptr || m_pSource->Pin() == nullptr) {
    delete m_pSource;
    m_pSource = nullptr;
    Failure(__LINE__, "NULL == m_pSource. done.");
    return;
  }
  Step(__LINE__, "attempt to CRVSource::GetOwner...");
  if (FAILED(m_pSource->GetOwner()->QueryInterface(IID_IBaseFilter, m_spSource.OutVoid()))) {
    Failure(__LINE__, "NULL == m_spSource. done.");
    return;
  }
  Step(__LINE__, "attempt to m_spGraph->AddFilter...");
  if (FAILED(m_spGraph->AddFilter(m_spSource.Get(), u"RVSource"))) {
    Failure(__LINE__, "FAILED. done.");
    return;
  }
  Step(__LINE__, "attempt to m_spGraph->Render...");
  const ComPtr<IPin> out = Capture::CMediaRenderer::GetOutPin(m_spSource.Get(), nullptr);
  // Render adds and connects the filters needed downstream of the pin, so the source has to be in
  // the graph before this call.
  if (!out || FAILED(m_spGraph->Render(out.Get()))) {
    Failure(__LINE__, "FAILED. done.");
    return;
  }
  Step(__LINE__, "attempt to Start...");
  m_bInited = Start() == kStartDone ? 1 : 0;
  if (!m_bInited) {
    Failure(__LINE__, "!m_bInited. done.");
    return;
  }
  Step(__LINE__, "done.");
}

// The order matters: writers are released and the graph stopped before the downstream filters are
// taken apart, and m_pSource is cleared before the reference that keeps its object alive is
// dropped.
CDShowOutInstance::~CDShowOutInstance() {
  LogScope("CDShowOutInstance::~CDShowOutInstance");
  Step(__LINE__, "attempt to Stop...");
  Stop();
  if (m_bInited && m_spSource && m_spGraph) {
    Step(__LINE__, "attempt to NukeDownstream...");
    Capture::CMediaRenderer::NukeDownstream(m_spSource.Get(), m_spGraph.Get());
    m_pSource = nullptr;
  }
  Step(__LINE__, "attempt to m_spSource = NULL...");
  m_spSource.Reset();
  Step(__LINE__, "attempt to m_spGraph = NULL...");
  // The control pointer lives only inside this block, so its reference is gone before Reset gives
  // up the graph itself.
  if (m_spGraph) {
    // The graph lets go of its filters once it is released; the source goes with it.
    ComPtr<IMediaControl> control;
    if (SUCCEEDED(m_spGraph.As(&control))) control->Stop();
  }
  m_spGraph.Reset();
  Step(__LINE__, "done.");
}

// With 70000 bytes the loop queues 32000, 32000 and 6000. A refusal part-way returns at once, and
// the chunks queued before it stay queued. A length of 0 still makes one PutSample call, with no
// bytes.
int CDShowOutInstance::Write(const uint8_t* pcm, int length) {
  if (pcm == nullptr) return kWriteNoData;
  if (m_pSource == nullptr) return kWriteNoSource;
  CRVSourceAudioStream* pin = m_pSource->Pin();
  if (pin == nullptr) return kWriteRefused;
  // A block longer than the pin's buffer goes as several samples, so none of it is cut off.
  int offset = 0;
  do {
    const int chunk = std::min<int>(length - offset, CRVSourceAudioStream::kBufferSize);
    if (pin->PutSample(pcm + offset, chunk, 0) != CRVSourceStream::kPutDone) return kWriteRefused;
    offset += chunk;
  } while (offset < length);
  return kWriteDone;
}

// The audio interface is asked for on each call and not kept. Without a graph, or if the graph has
// no such interface, the call changes nothing.
void CDShowOutInstance::SetVolume(uint16_t step) {
  LogScope("SetVolume");
  ComPtr<IBasicAudio> audio;
  if (!m_spGraph || FAILED(m_spGraph.As(&audio))) return;
  const LONG value = VolumeForStep(step);
  if (step != 0) LogLine("new value : %u (%i).\n", static_cast<unsigned>(step), static_cast<int>(value));
  audio->put_Volume(value);
}

int CDShowOutInstance::Start() {
  LogScope("CDShowOutInstance::Start");
  ComPtr<IMediaControl> control;
  // Run may answer S_FALSE while filters are still getting ready; that counts as started. After a
  // failure some filters may already be running, hence the Stop below.
  if (!m_spGraph || FAILED(m_spGraph.As(&control)) || FAILED(control->Run())) {
    Failure(__LINE__, "run failure.");
    if (control) control->Stop();
    Step(__LINE__, "exit.");
    return kStartFailed;
  }
  Step(__LINE__, "exit.");
  return kStartDone;
}

// An ordinary teardown comes through here twice, from ~CDSWaveOut and again from
// ~CDShowOutInstance, so each step has to bear repetition.
void CDShowOutInstance::Stop() {
  LogScope("CDShowOutInstance::Start");
  if (m_pSource != nullptr && m_pSource->Pin() != nullptr) m_pSource->Pin()->m_hQuitEvent.Set();
  ComPtr<IMediaControl> control;
  if (!m_spGraph || FAILED(m_spGraph.As(&control))) {
    Step(__LINE__, "no media control exit.");
    return;
  }
  control->Stop();
  Step(__LINE__, "exit.");
}

CDSWaveOut::CDSWaveOut(void*) {
  // The null format selects DefaultSoundFormat. An instance that did not start is destroyed at the
  // end of this constructor, so a non-null m_pInstance means the graph was started.
  auto instance = std::shared_ptr<CDShowOutInstance>(new (std::nothrow) CDShowOutInstance(nullptr));
  if (instance && instance->m_bInited) {
    m_pInstance = std::move(instance);
    m_bOpen = true;
  }
}

// The pointer is taken under the lock, but Stop runs outside it. If a writer still holds a copy,
// the instance is destroyed on that writer's thread when its Write returns.
CDSWaveOut::~CDSWaveOut() {
  std::shared_ptr<CDShowOutInstance> instance;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    instance = std::move(m_pInstance);
  }
  // The quit event comes first, so that a writer waiting for the slot returns at once.
  if (instance) instance->Stop();
}

void CDSWaveOut::SetVolume(int step) {
  std::shared_ptr<CDShowOutInstance> instance;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    instance = m_pInstance;
  }
  // Negative steps become 0, which is silence, instead of wrapping to a large unsigned step that
  // would mean full volume.
  if (instance) instance->SetVolume(static_cast<uint16_t>(std::max(step, 0)));
}

bool CDSWaveOut::Write(const uint8_t* pcm, int length) {
  std::shared_ptr<CDShowOutInstance> instance;
  {
    // The lock covers only the copy. Held across the write, which can wait for the queue slot, it
    // would keep the destructor from reaching the Stop that ends that wait.
    std::lock_guard<std::mutex> hold(m_lock);
    instance = m_pInstance;
  }
  return instance && instance->Write(pcm, length) >= 0;
}

void InstallDSWaveOutMaker() {
  Transport::SetAudioOutputMaker([](void* window) -> std::unique_ptr<Transport::CAudioOutput> {
    // An output whose graph failed is still returned, not null, so the receiver has to ask IsOpen.
    auto output = std::unique_ptr<CDSWaveOut>(new (std::nothrow) CDSWaveOut(window));
    return output;
  });
}

}  // namespace TarvoXIE
