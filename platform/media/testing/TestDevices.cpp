/*
 * Builds the devices that tests capture from. A TestCameraOptions value travels from a preset or a
 * DeviceEntry into CTestCamera, which creates pins from it and passes a copy to its video pin;
 * that pin applies the changes to types and pictures while the synthetic base class does the
 * actual capture. Crossbars appear only once the camera joins a graph, and their routes go to a
 * log shared with the test. The microphone follows the same pattern with a sound pin. The overlay
 * mixer and DV decoder stand apart: they mainly store what they are given, under their own lock,
 * and hand it back.
 */
#include "platform/media/testing/TestDevices.h"

#include <algorithm>
#include <new>

#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"

namespace platform::Testing {
namespace {

// A pin of some video kind with a category: a camera's video port pin, the mixer's pins.
class CCategoryVideoPin final : public CBasePin, public CPinCategoryProperties {
 public:
  CCategoryVideoPin(CBaseFilter* filter, CriticalSection* lock, const OLECHAR* name, PIN_DIRECTION direction,
                    const GUID& category)
      : CBasePin("category pin", filter, lock, nullptr, name, direction), CPinCategoryProperties(category) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // The property set is how a caller asks for the pin's category, so it has to be answered here
    // before the base class sees the request.
    if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), out);
    return CBasePin::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    // An output pin lists exactly one type, at position 0. An input pin lists none, and a negative
    // position is an error on either.
    if (position != 0 || m_dir != PINDIR_OUTPUT) return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(MEDIATYPE_Video);
    type->SetFormatType(&FORMAT_None);
    return S_OK;
  }
  // The pin keeps no samples, so a flush has nothing to discard.
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
};

// Wraps the synthetic video pin and bends it by the options: what it lists, what it accepts, and
// what each picture looks like. It keeps its own copy of the options.
class CTestVideoPin final : public CSyntheticVideoPin {
 public:
  CTestVideoPin(CLiveSource* filter, const TestCameraOptions& options)
      : CSyntheticVideoPin(filter, nullptr, options.pinName.c_str(), options.formats, kDefaultFrameInterval,
                           options.majorType),
        m_options(options) {}

  HRESULT GetMediaType(int position, CMediaType* type) override {
    // With listing off, even position 0 reports the end of the list, so connecting depends on
    // AgreeMediaType below.
    if (!m_options.listTypes) return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
    return CSyntheticVideoPin::GetMediaType(position, type);
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
    const SyntheticVideoFormat& to = m_options.changeTo;
    // Room for the changeTo picture is requested up front, because the type changes while buffers
    // are already in use. An RGB24 picture of 320 by 240, for example, needs 320 * 240 * 3 =
    // 230400 bytes. This is done whether or not a change is planned.
    properties->cbBuffer = std::max<LONG>(properties->cbBuffer,
                                          static_cast<LONG>(PictureBytes(to.subtype, to.width, to.height)));
    return CSyntheticVideoPin::DecideBufferSize(allocator, properties);
  }

 protected:
  // A pin that lists no types still connects with its format.
  HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* partial) override {
    // The usual negotiation is kept when types are listed. Otherwise the pin's own format is tried
    // directly, and the partial type is not consulted.
    if (m_options.listTypes) return CSyntheticVideoPin::AgreeMediaType(receivePin, partial);
    const CMediaType format = Format();
    return AttemptConnection(receivePin, &format);
  }

  bool AcceptsFormat(const CMediaType& type) override {
    // When a change is planned, the new subtype is accepted from the start, not just after the
    // change. Only major type and subtype are compared here, not the picture size.
    if (m_options.changeTypeAt >= 0 && type.subtype == m_options.changeTo.subtype)
      return type.majortype == m_majorType;
    return CSyntheticVideoPin::AcceptsFormat(type);
  }

  HRESULT FillCapture(IMediaSample* sample, uint64_t sequence, uint64_t period, REFERENCE_TIME start,
                      REFERENCE_TIME stop) override {
    // With stopAfter 3, sequence numbers 0, 1 and 2 pass and 3 gets S_FALSE. This check comes
    // first, so a type change planned for a later picture never happens.
    if (m_options.stopAfter >= 0 && sequence >= static_cast<uint64_t>(m_options.stopAfter)) return S_FALSE;
    const bool change =
        m_options.changeTypeAt >= 0 && sequence == static_cast<uint64_t>(m_options.changeTypeAt);
    CMediaType changed;
    // The format is switched before the base class fills the sample, so that this very picture is
    // already in the new format. The sample gets the type attached further down, and later
    // pictures go without it.
    if (change) {
      changed = MakeVideoType(m_majorType, m_options.changeTo, kDefaultFrameInterval);
      ChangeFormat(changed);
    }
    const HRESULT hr = CSyntheticVideoPin::FillCapture(sample, sequence, period, start, stop);
    if (FAILED(hr)) return hr;
    if (change) sample->SetMediaType(&changed);
    // The length is cut only after the picture is complete, so the sample's reported length
    // shrinks while its buffer keeps the full picture.
    if (m_options.length == SampleLength::Half)
      sample->SetActualDataLength(sample->GetActualDataLength() / 2);
    if (m_options.length == SampleLength::Zero) sample->SetActualDataLength(0);
    return hr;
  }

 private:
  TestCameraOptions m_options;
};

// The number beside each connector is the index of its partner on the same side, or -1 for none.
// Unchained, video tuner input 0 points to audio input 3 and input 3 points back to 0. Chained,
// the AUX input at index 1 has no partner and takes the picture from the upstream crossbar.
CrossbarDescription NextToCamera(bool chained) {
  if (chained)
    return {{{PhysConn_Video_Tuner, 2}, {PhysConn_Video_AUX, -1}, {PhysConn_Audio_Tuner, 0}},
            {{PhysConn_Video_VideoDecoder, 1}, {PhysConn_Audio_AudioDecoder, 0}}};
  return {{{PhysConn_Video_Tuner, 3},
           {PhysConn_Video_Composite, 4},
           {PhysConn_Video_SVideo, -1},
           {PhysConn_Audio_Tuner, 0},
           {PhysConn_Audio_Line, 1}},
          {{PhysConn_Video_VideoDecoder, 1}, {PhysConn_Audio_AudioDecoder, 0}}};
}

// Its single output feeds input 1 of the chained description above.
CrossbarDescription Upstream() {
  return {{{PhysConn_Video_Composite, -1}, {PhysConn_Video_SVideo, -1}}, {{PhysConn_Video_VideoDecoder, -1}}};
}

// Adds optional pins and crossbars to the synthetic camera. Pins made here beyond the capture pin
// live in m_extra, which owns them; m_analogIn merely points at one of those.
class CTestCamera final : public CSyntheticCamera {
 public:
  CTestCamera(IUnknown* outer, TestCameraOptions options)
      : CSyntheticCamera(outer, "test camera"), m_options(std::move(options)) {
    if (m_options.capturePin) new (std::nothrow) CTestVideoPin(this, m_options);
    if (m_options.videoPortPin)
      m_extra.push_back(new (std::nothrow) CCategoryVideoPin(this, pStateLock(), u"VP", PINDIR_OUTPUT,
                                                             PIN_CATEGORY_VIDEOPORT));
    if (m_options.crossbars > 0) {
      m_analogIn = new (std::nothrow)
          CAnalogVideoPin(this, pStateLock(), u"Analog Video In", PINDIR_INPUT, PIN_CATEGORY_ANALOGVIDEOIN);
      m_extra.push_back(m_analogIn);
    }
  }
  ~CTestCamera() override {
    for (CBasePin* pin : m_extra) delete pin;
  }

  int GetPinCount() override { return CSyntheticCamera::GetPinCount() + static_cast<int>(m_extra.size()); }
  CBasePin* GetPin(int n) override {
    const int streams = CSyntheticCamera::GetPinCount();
    if (n < streams) return CSyntheticCamera::GetPin(n);
    // Extra pins are numbered after the base class's own. If the base has one pin, n = 1 is the
    // first extra pin, and the first index past the last one yields null.
    const auto extra = static_cast<size_t>(n - streams);
    return extra < m_extra.size() ? m_extra[extra] : nullptr;
  }

  HRESULT Run(REFERENCE_TIME start) override {
    // Only a failure code replaces running; any success code lets the camera run normally.
    if (FAILED(m_options.runResult)) return m_options.runResult;
    return CSyntheticCamera::Run(start);
  }

  // Joining a graph brings the card's crossbars along, connected to the analogue input.
  HRESULT JoinFilterGraph(IFilterGraph* graph, const OLECHAR* name) override {
    const HRESULT hr = CSyntheticCamera::JoinFilterGraph(graph, name);
    // A null graph means the camera is leaving, so nothing is added. The flag keeps a later join
    // from adding a second set of crossbars.
    if (FAILED(hr) || graph == nullptr || m_analogIn == nullptr || m_crossbarsAdded) return hr;
    m_crossbarsAdded = true;
    const bool chained = m_options.crossbars > 1;
    ComPtr<CCrossbarFilter> near(new (std::nothrow) CCrossbarFilter(nullptr, NextToCamera(chained), Hook(0)));
    // Trouble with a crossbar does not fail the join: the result stays that of the base class.
    if (!near || FAILED(graph->AddFilter(near.Get(), u"Crossbar"))) return hr;
    // Output 0 is the video decoder output in both descriptions. The filter is already in the
    // graph when its pins are connected.
    near->OutputPin(0)->Connect(m_analogIn, nullptr);
    if (chained) {
      ComPtr<CCrossbarFilter> far(new (std::nothrow) CCrossbarFilter(nullptr, Upstream(), Hook(1)));
      if (far && SUCCEEDED(graph->AddFilter(far.Get(), u"Upstream Crossbar")))
        far->OutputPin(0)->Connect(near->InputPin(1), nullptr);
    }
    return hr;
  }

 private:
  CCrossbarFilter::RouteHook Hook(int crossbar) {
    // The hook holds its own reference to the log, so recording works even if the camera is gone.
    // Without a log, routes are still accepted but leave no trace.
    std::shared_ptr<CrossbarRouteLog> log = m_options.routeLog;
    return [log, crossbar](LONG output, LONG input) {
      if (log) {
        std::lock_guard<std::mutex> hold(log->lock);
        log->routes.push_back({crossbar, output, input});
      }
      return S_OK;
    };
  }

  TestCameraOptions m_options;
  std::vector<CBasePin*> m_extra;
  CAnalogVideoPin* m_analogIn = nullptr;
  bool m_crossbarsAdded = false;
};

// Applies the same shortening as the video pin, but to sound: a buffer of 1764 bytes reports 882
// with Half and 0 with Zero.
class CTestSoundPin final : public CSyntheticSoundPin {
 public:
  CTestSoundPin(CLiveSource* filter, std::vector<WAVEFORMATEX> formats, SampleLength length)
      : CSyntheticSoundPin(filter, nullptr, u"Capture", std::move(formats)), m_length(length) {}

 protected:
  HRESULT FillCapture(IMediaSample* sample, uint64_t sequence, uint64_t period, REFERENCE_TIME start,
                      REFERENCE_TIME stop) override {
    const HRESULT hr = CSyntheticSoundPin::FillCapture(sample, sequence, period, start, stop);
    if (m_length == SampleLength::Half) sample->SetActualDataLength(sample->GetActualDataLength() / 2);
    if (m_length == SampleLength::Zero) sample->SetActualDataLength(0);
    return hr;
  }

 private:
  SampleLength m_length;
};

class CTestMicrophone final : public CSyntheticMicrophone {
 public:
  CTestMicrophone(IUnknown* outer, std::vector<WAVEFORMATEX> formats, SampleLength length)
      : CSyntheticMicrophone(outer, "test microphone") {
    new (std::nothrow) CTestSoundPin(this, std::move(formats), length);
  }
};

}  // namespace

TestCameraOptions TestCameraOptions::TildeCapturePin() {
  TestCameraOptions options;
  options.pinName = u"~Capture";
  // This makes the pin connect through AgreeMediaType with its own format.
  options.listTypes = false;
  return options;
}

TestCameraOptions TestCameraOptions::InterleavedPin() {
  TestCameraOptions options;
  // The DV format matches that of DvCamera; only the major type differs, which is what tells the
  // two presets apart.
  options.majorType = MEDIATYPE_Interleaved;
  options.formats = {{MEDIASUBTYPE_dvsd, 720, 480}};
  return options;
}

TestCameraOptions TestCameraOptions::DvCamera() { return OnlyFormat(MEDIASUBTYPE_dvsd, 720, 480); }

TestCameraOptions TestCameraOptions::VideoPortPin() {
  TestCameraOptions options;
  options.videoPortPin = true;
  return options;
}

// A count of 0 gives no analogue input, 1 gives a single crossbar, and anything above 1 gives the
// chained pair.
TestCameraOptions TestCameraOptions::Crossbars(int count, std::shared_ptr<CrossbarRouteLog> log) {
  TestCameraOptions options;
  options.crossbars = count;
  options.routeLog = std::move(log);
  return options;
}

TestCameraOptions TestCameraOptions::NoCapturePin() {
  TestCameraOptions options;
  options.capturePin = false;
  return options;
}

TestCameraOptions TestCameraOptions::OnlyFormat(const GUID& subtype, LONG width, LONG height) {
  TestCameraOptions options;
  options.formats = {{subtype, width, height}};
  return options;
}

HRESULT CreateTestCamera(const TestCameraOptions& options, REFIID iid, void** out) {
  return MakeComObject<CTestCamera>(iid, out, nullptr, options);
}

DeviceEntry TestCameraEntry(std::string name, TestCameraOptions options) {
  // The options are copied into the entry, so each bind builds a fresh camera from the same
  // settings. The route log is a shared pointer, however, so all cameras from one entry write to
  // the same log.
  return {std::move(name), true,
          [options](REFIID iid, void** out) { return CreateTestCamera(options, iid, out); }};
}

DeviceEntry FailingBindEntry(std::string name, HRESULT result) {
  return {std::move(name), true, [result](REFIID, void** out) {
            // The output is cleared so that a caller that looks at it after the failure finds
            // null.
            if (out != nullptr) *out = nullptr;
            return result;
          }};
}

DeviceEntry UnnamedEntry() {
  // The false flag marks the name as unreadable; the device itself is an ordinary camera with
  // default options.
  return {"", false, [](REFIID iid, void** out) { return CreateTestCamera({}, iid, out); }};
}

HRESULT CreateTestMicrophone(const std::vector<WAVEFORMATEX>& formats, SampleLength length, REFIID iid,
                             void** out) {
  return MakeComObject<CTestMicrophone>(iid, out, nullptr, formats, length);
}

DeviceEntry TestMicrophoneEntry(std::string name, std::vector<WAVEFORMATEX> formats, SampleLength length) {
  // The formats are captured by value, so the entry does not depend on the caller's vector.
  return {std::move(name), true, [formats, length](REFIID iid, void** out) {
            return CreateTestMicrophone(formats, length, iid, out);
          }};
}

HRESULT CFakeOverlayMixer::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CFakeOverlayMixer, false>(outer, iid, out);
}

CFakeOverlayMixer::CFakeOverlayMixer(IUnknown*)
    : CBaseFilter("overlay mixer", nullptr, &m_lock, CLSID_OverlayMixer) {
  // Both pins carry GUID_NULL as their category, unlike the camera's pins of the same class.
  m_input = new (std::nothrow) CCategoryVideoPin(this, &m_lock, u"Input0", PINDIR_INPUT, GUID_NULL);
  m_output = new (std::nothrow) CCategoryVideoPin(this, &m_lock, u"Output", PINDIR_OUTPUT, GUID_NULL);
}

CFakeOverlayMixer::~CFakeOverlayMixer() {
  delete m_input;
  delete m_output;
  // Drops the references taken by SetDDrawObject and SetDDrawSurface.
  if (m_directDraw != nullptr) m_directDraw->Release();
  if (m_surface != nullptr) m_surface->Release();
}

HRESULT CFakeOverlayMixer::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IDDrawExclModeVideo) return GetInterface(static_cast<IDDrawExclModeVideo*>(this), out);
  return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

CBasePin* CFakeOverlayMixer::GetPin(int n) { return n == 0 ? m_input : n == 1 ? m_output : nullptr; }

HRESULT CFakeOverlayMixer::SetDDrawObject(IDirectDraw* directDraw) {
  auto* object = reinterpret_cast<IUnknown*>(directDraw);
  ScopedLock hold(m_lock);
  // The new object is referenced before the old one is released, so setting the same object twice
  // cannot destroy it in between. Null simply clears the stored object.
  if (object != nullptr) object->AddRef();
  if (m_directDraw != nullptr) m_directDraw->Release();
  m_directDraw = object;
  return S_OK;
}

HRESULT CFakeOverlayMixer::GetDDrawObject(IDirectDraw** directDraw, BOOL* external) {
  if (directDraw == nullptr || external == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  *directDraw = reinterpret_cast<IDirectDraw*>(m_directDraw);
  // The caller receives its own reference and must release it. With nothing set, it gets a null
  // object, external is FALSE, and the call still succeeds.
  if (m_directDraw != nullptr) m_directDraw->AddRef();
  *external = m_directDraw != nullptr;
  return S_OK;
}

// Keeps its reference in the same order as SetDDrawObject, for the same reason.
HRESULT CFakeOverlayMixer::SetDDrawSurface(IDirectDrawSurface* surface) {
  auto* object = reinterpret_cast<IUnknown*>(surface);
  ScopedLock hold(m_lock);
  if (object != nullptr) object->AddRef();
  if (m_surface != nullptr) m_surface->Release();
  m_surface = object;
  return S_OK;
}

HRESULT CFakeOverlayMixer::GetDDrawSurface(IDirectDrawSurface** surface, BOOL* external) {
  if (surface == nullptr || external == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  *surface = reinterpret_cast<IDirectDrawSurface*>(m_surface);
  if (m_surface != nullptr) m_surface->AddRef();
  *external = m_surface != nullptr;
  return S_OK;
}

HRESULT CFakeOverlayMixer::SetDrawParameters(const RECT* source, const RECT* target) {
  ScopedLock hold(m_lock);
  // A null rectangle leaves the earlier one in place, so source and target can be set separately.
  if (source != nullptr) m_source = *source;
  if (target != nullptr) m_target = *target;
  return S_OK;
}

HRESULT CFakeDvDecoder::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CFakeDvDecoder, false>(outer, iid, out);
}

CFakeDvDecoder::CFakeDvDecoder(IUnknown*) : CBaseFilter("DV decoder", nullptr, &m_lock, CLSID_DVVideoCodec) {}

HRESULT CFakeDvDecoder::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IIPDVDec) return GetInterface(static_cast<IIPDVDec*>(this), out);
  return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT CFakeDvDecoder::get_IPDisplay(int* resolution) {
  if (resolution == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  *resolution = m_resolution;
  return S_OK;
}

HRESULT CFakeDvDecoder::put_IPDisplay(int resolution) {
  // Both ends of the range are valid. A value outside it is refused before the lock is taken, and
  // the stored resolution stays as it was.
  if (resolution < DVDECODERRESOLUTION_720x480 || resolution > DVDECODERRESOLUTION_88x60) return E_INVALIDARG;
  ScopedLock hold(m_lock);
  m_resolution = resolution;
  return S_OK;
}

}  // namespace platform::Testing
