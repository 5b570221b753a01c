// The test capture control and its in-process server: class factory, lock count and
// registration under HKEY_CLASSES_ROOT\CLSID with the module's own absolute path; the control's
// window, which its host's thread runs, fires the states the broadcast thread posts.
#include "tests/fakes/capture/TestCaptureControl.h"

#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Capture/Interfaces/PgXCapture.h"
#include "codecs/MediaStreams/testing/SyntheticSource.h"
#include "codecs/Video/Wavelet/ZPREncoder.h"
#include "kernel/base/AttributeList.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Registration.h"
#include "platform/com/Stream.h"
#include "platform/comhost/ControlSiteLink.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/sync/Event.h"
#include "platform/ui/Ui.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/ZPRSource/ZPRSourceSession.h"
#include "transport/Utils/EndWorker.h"

namespace test_capture {
namespace {

using namespace platform;
using namespace Capture;

ModuleLockCount g_locks;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kDefaultBitRate = 700000;
constexpr float kLargestFps = 30.0f;
constexpr int32_t kSendingState = kStateSendingVideo | kStateCapturingVideo;

constexpr const char* kWindowClass = "TestCaptureControl";
// Posted to the control's window when states wait to be fired.
constexpr UINT kStatesPostedMessage = WM_USER + 1;

// One broadcast: its stop event, shared with its thread, which may outlive Stop's wait, and
// whether it is over (ended by itself, or stopped), which the mailbox's lock guards.
struct Broadcast {
  platform::Event stop{EventKind::Manual};
  bool over = false;
};

// States a broadcast thread posts for the host's thread to fire, and the control's window that
// fires them. Its lock decides whether a broadcast ended by itself or was stopped, so that
// exactly one of the two reports state 0, and no state of a stopped broadcast arrives after
// Stop's.
class Mailbox {
 public:
  void Post(Broadcast& broadcast, int32_t state) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (broadcast.over) return;
    Queue(state);
  }
  // The broadcast ended by itself: posts 0 unless it was stopped first.
  void PostEnd(Broadcast& broadcast) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (broadcast.over) return;
    broadcast.over = true;
    Queue(0);
  }
  // Stop takes over: true when the broadcast was still running, and then its states not yet
  // fired are dropped, being older than the stop.
  bool TakeOver(Broadcast& broadcast) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (broadcast.over) return false;
    broadcast.over = true;
    m_states.clear();
    return true;
  }
  bool IsOver(const Broadcast& broadcast) {
    std::lock_guard<std::mutex> hold(m_lock);
    return broadcast.over;
  }
  std::deque<int32_t> Take() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::deque<int32_t> taken;
    taken.swap(m_states);
    return taken;
  }
  // The window that fires the states (null: none now); states that wait are announced to it.
  void SetWindow(HWND window) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_hWnd = window;
    if (m_hWnd && !m_states.empty()) PostMessage(m_hWnd, kStatesPostedMessage, 0, 0);
  }

 private:
  // Under the lock.
  void Queue(int32_t state) {
    m_states.push_back(state);
    if (m_hWnd) PostMessage(m_hWnd, kStatesPostedMessage, 0, 0);
  }

  std::mutex m_lock;
  std::deque<int32_t> m_states;
  HWND m_hWnd = nullptr;
};

// What one broadcast needs, read from the options when it starts.
struct BroadcastSettings {
  std::string address;
  std::string user;
  std::string password;
  std::string channel;
  float fps = kDefaultFps;
  int bitRate = kDefaultBitRate;
  int colour = 1;
};

BroadcastSettings SettingsFrom(const std::string& options) {
  const ZPRKernel::AttributeList list(options.c_str());
  BroadcastSettings settings;
  settings.address = list.Get("a", "").GetBuffer();
  settings.user = list.Get("user", "").GetBuffer();
  settings.password = list.Get("password", "").GetBuffer();
  settings.channel = list.Get("channel", "").GetBuffer();
  const float fps = std::strtof(list.Get("fps", "").GetBuffer(), nullptr);
  if (fps > 0) settings.fps = fps < kLargestFps ? fps : kLargestFps;
  const int bitRate = list.GetInt("bandwidth", 0);
  if (bitRate > 0) settings.bitRate = bitRate;
  settings.colour = list.GetInt("color", 1) != 0 ? 1 : 0;
  return settings;
}

// The broadcast thread: sends pictures until stopped or until the session fails; a broadcast
// that ends by itself is reported as state 0.
void RunBroadcast(const std::shared_ptr<Broadcast>& broadcast, const std::shared_ptr<Mailbox>& mailbox,
                  const BroadcastSettings& settings) {
  Transport::CZPRSourceSession session(nullptr, nullptr, settings.address.c_str(), settings.user.c_str(),
                                       settings.password.c_str(), settings.channel.c_str(), &broadcast->stop,
                                       nullptr, 0);
  if (!session.IsConnected()) {
    mailbox->PostEnd(*broadcast);
    return;
  }
  Codecs::CZPREncoder encoder(kWidth, kHeight, settings.fps, settings.bitRate, settings.colour);
  const Codecs::SyntheticPictureSource pictures(kWidth, kHeight);
  const auto intervalMs = static_cast<uint32_t>(1000.0f / settings.fps);
  const uint64_t start = NowMs();
  bool announced = false;
  for (uint32_t number = 0; !broadcast->stop.IsSet(); ++number) {
    const std::vector<uint8_t> picture = pictures.Picture(number);
    if (!encoder.Encode(picture.data(), 0)) break;
    if (encoder.GetOutputLength() > 0) {
      Transport::CFramePacket packet(Transport::kNetworkVersion);
      auto* item = new Transport::CVideoFrameItem(encoder.GetOutput(), encoder.GetOutputLength(),
                                                  encoder.IsKeyFrame(), 0);
      item->SetTime(static_cast<int64_t>(NowMs() - start));
      packet.AddItem(item);
      if (session.SendFrame(&packet, &broadcast->stop) != 1) break;
      if (!announced) {
        announced = true;
        mailbox->Post(*broadcast, kSendingState);
      }
    }
    broadcast->stop.Wait(intervalMs);
  }
  mailbox->PostEnd(*broadcast);
}

class TestCaptureControl final : public CUnknown,
                                 public IPgXCapture,
                                 public IPersistStreamInit,
                                 public IConnectionPointContainer,
                                 public IOleObject,
                                 public IOleInPlaceObject,
                                 public IProvideClassInfo2,
                                 public ITestCaptureControl {
 public:
  explicit TestCaptureControl(IUnknown* outer) : CUnknown(outer, &g_locks) {
    const char* mode = std::getenv(kBroadcastVariable);
    m_bBroadcasting = mode != nullptr && std::string(mode) == "1";
  }
  ~TestCaptureControl() override {
    EndBroadcast();
    // A host lets go of the control through Close; a window still here must not reach it.
    if (m_hWnd) {
      m_pMailbox->SetWindow(nullptr);
      SetWindowLongPtr(m_hWnd, GWLP_USERDATA, 0);
      DestroyWindow(m_hWnd);
    }
  }

  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IPgXCapture || iid == IID_IChatSite || iid == IID_IDispatch)
      return GetInterface(static_cast<IPgXCapture*>(this), out);
    if (iid == IID_IPersistStreamInit || iid == IID_IPersist)
      return GetInterface(static_cast<IPersistStreamInit*>(this), out);
    if (iid == IID_IConnectionPointContainer) return GetInterface(static_cast<IConnectionPointContainer*>(this), out);
    if (iid == IID_IOleObject) return GetInterface(static_cast<IOleObject*>(this), out);
    if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
      return GetInterface(static_cast<IOleInPlaceObject*>(this), out);
    if (iid == IID_IProvideClassInfo2 || iid == IID_IProvideClassInfo)
      return GetInterface(static_cast<IProvideClassInfo2*>(this), out);
    if (iid == IID_ITestCaptureControl) return GetInterface(static_cast<ITestCaptureControl*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // IDispatch
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
    return IdsFromTable<TestCaptureControl>(kMembers, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 uint32_t* argErr) override {
    return InvokeFromTable<TestCaptureControl>(*this, kMembers, id, iid, flags, params, result, argErr);
  }

  // IChatSite: not used by the hosts this control stands in for.
  HRESULT AddMessage(int16_t, BSTR, int16_t) override { return Unsupported("AddMessage"); }
  HRESULT put_Target(IDispatch*) override { return Unsupported("put_Target"); }

  // IPgXCapture
  HRESULT get_Options(BSTR* pVal) override {
    Record("get_Options");
    if (pVal == nullptr) return E_POINTER;
    *pVal = BstrFromUtf8(OptionsWithDevices());
    return *pVal ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT put_Options(BSTR newVal) override {
    const std::string text = Utf8FromBstr(newVal);
    Record("put_Options " + text);
    return StoreOptions(text);
  }
  HRESULT Start() override {
    Record("Start");
    if (!WindowPresent()) return E_FAIL;
    if (Broadcasting()) StartBroadcast();
    return S_OK;
  }
  HRESULT Stop() override {
    Record("Stop");
    if (!WindowPresent()) return E_FAIL;
    if (EndBroadcast()) FireState(0);
    return S_OK;
  }
  HRESULT Setup() override {
    POINT point;
    GetCursorPos(&point);
    Record("Setup " + std::to_string(point.x) + "," + std::to_string(point.y));
    return WindowPresent() ? S_OK : E_FAIL;
  }
  HRESULT TogglePreview() override {
    Record("TogglePreview");
    return WindowPresent() ? S_OK : E_FAIL;
  }
  HRESULT AVIPlay() override { return Unsupported("AVIPlay"); }
  HRESULT AVIStop() override { return Unsupported("AVIStop"); }
  HRESULT SendShot(BSTR) override { return Unsupported("SendShot"); }

  // IPersistStreamInit: the stream holds the options, one VARIANT of text.
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_PgCapture;
    return S_OK;
  }
  HRESULT IsDirty() override { return Locked([&] { return m_bDirty; }) ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override {
    Record("Load");
    Variant options;
    const HRESULT hr = ReadVariantFromStream(stream, options.Get());
    if (FAILED(hr)) return hr;
    if (options.Type() != VT_BSTR) return E_FAIL;
    const HRESULT stored = StoreOptions(Utf8FromBstr(options.Get()->bstrVal));
    Locked([&] { m_bDirty = false; });
    return stored;
  }
  HRESULT Save(IStream* stream, bool clearDirty) override {
    Record("Save");
    const Variant options(Options());
    const HRESULT hr = WriteVariantToStream(stream, *options.Get());
    if (SUCCEEDED(hr) && clearDirty) Locked([&] { m_bDirty = false; });
    return hr;
  }
  HRESULT GetSizeMax(uint64_t* size) override {
    if (size == nullptr) return E_POINTER;
    *size = 6 + 2 * uint64_t{SysStringLen(OwnedBstr(Options()).Get())};
    return S_OK;
  }
  HRESULT InitNew() override {
    Record("InitNew");
    Locked([&] {
      m_strOptions.clear();
      m_bDirty = false;
    });
    return S_OK;
  }

  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
    if (points) *points = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    if (iid != DIID__IPgXCaptureEvents) return CONNECT_E_NOCONNECTION;
    return GetInterface(&m_events, reinterpret_cast<void**>(point));
  }

  // IOleObject: in-place activation is the one verb; the window comes from the site.
  HRESULT SetClientSite(IOleClientSite* site) override { return m_site.SetClientSite(site); }
  HRESULT GetClientSite(IOleClientSite** site) override { return m_site.GetClientSite(site); }
  HRESULT Close(uint32_t) override {
    InPlaceDeactivate();
    return m_site.SetClientSite(nullptr);
  }
  HRESULT DoVerb(LONG verb, IOleClientSite* activeSite) override {
    if (verb != OLEIVERB_INPLACEACTIVATE) return OLEOBJ_E_INVALIDVERB;
    if (m_hWnd) return S_OK;
    RegisterWindowClass();
    const HRESULT hr = m_site.ActivateWithWindow(activeSite, kWindowClass, this, &m_hWnd);
    if (FAILED(hr)) return hr;
    m_pMailbox->SetWindow(m_hWnd);
    return S_OK;
  }
  HRESULT GetUserClassID(CLSID* clsid) override { return GetClassID(clsid); }

  // IOleInPlaceObject
  HRESULT GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;
  }
  HRESULT InPlaceDeactivate() override {
    if (m_hWnd) DestroyWindow(m_hWnd);  // its procedure lets go of it
    m_site.Deactivated();
    return S_OK;
  }
  HRESULT SetObjectRects(const RECT* position, const RECT*) override {
    return ControlSiteLink::MoveControlWindow(m_hWnd, position);
  }

  // IProvideClassInfo2: onstate's interface is the default source.
  HRESULT GetClassInfo(ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetGUID(uint32_t kind, GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = DIID__IPgXCaptureEvents;
    return S_OK;
  }

  // ITestCaptureControl
  std::vector<std::string> Calls() override {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
  }
  void SetBroadcasting(bool on) override {
    Locked([&] { m_bBroadcasting = on; });
  }
  HRESULT FireState(int32_t state) override {
    const Variant value(state);
    return m_events.Fire(DISPID_PgXCaptureEvents_onstate, {value.Get()});
  }
 private:
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
      SetWindowLongPtr(window, GWLP_USERDATA,
                       reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<TestCaptureControl*>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (self != nullptr && message == kStatesPostedMessage) {
      // A handler may let go of the control while its event runs.
      const ComPtr<IUnknown> alive(self->GetOwner());
      self->FirePostedStates();
      return 0;
    }
    if (self != nullptr && message == WM_NCDESTROY) {
      // Destroyed by the control or, with its parent, by the host: either way it is gone.
      self->m_pMailbox->SetWindow(nullptr);
      self->m_hWnd = nullptr;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }
  static void RegisterWindowClass() {
    WNDCLASSEX wc;
    wc.lpfnWndProc = WindowProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kWindowClass;
    RegisterClassEx(&wc);  // the class stays registered once made: the module stays loaded
  }
  void FirePostedStates() {
    for (int32_t state : m_pMailbox->Take()) FireState(state);
  }

  template <class F>
  auto Locked(F use) -> decltype(use()) {
    std::lock_guard<std::mutex> hold(m_lock);
    return use();
  }
  void Record(std::string call) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.push_back(std::move(call));
  }
  HRESULT Unsupported(const char* call) {
    Record(call);
    return E_NOTIMPL;
  }
  // The window is made and destroyed on the host's thread, where the control is called.
  bool WindowPresent() const { return m_hWnd != nullptr; }
  bool Broadcasting() { return Locked([&] { return m_bBroadcasting; }); }
  std::string Options() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_strOptions;
  }

  // Keeps the text whatever it holds; E_FAIL when it does not read as name="value" pairs.
  HRESULT StoreOptions(const std::string& text) {
    Locked([&] {
      m_strOptions = text;
      m_bDirty = true;
    });
    ZPRKernel::AttributeList list;
    return list.Parse(text.c_str()) > 0 ? S_OK : E_FAIL;
  }

  // The options written out again, with the window's devices while it exists.
  std::string OptionsWithDevices() {
    ZPRKernel::AttributeList list(Options().c_str());
    if (WindowPresent()) {
      list.SetInt("videodevice", list.GetInt("videodevice", 0));
      list.SetInt("audiodevice", list.GetInt("audiodevice", 0));
    }
    const ZPRKernel::String text = list.Serialize();
    return text.GetBuffer() ? text.GetBuffer() : "";
  }

  void StartBroadcast() {
    if (m_pBroadcast && !m_pMailbox->IsOver(*m_pBroadcast)) return;  // already sending
    EndBroadcast();
    m_pBroadcast = std::make_shared<Broadcast>();
    // A worker runs once: each broadcast gets its own.
    m_worker = std::make_unique<platform::Worker>();
    m_worker->Start([broadcast = m_pBroadcast, mailbox = m_pMailbox,
                     settings = SettingsFrom(Options())](platform::RequestQueue&) {
      RunBroadcast(broadcast, mailbox, settings);
    });
  }

  // Stops a broadcast; true when it was still running (a broadcast that ended by itself has
  // posted its 0 for the host already).
  bool EndBroadcast() {
    if (!m_pBroadcast) return false;
    const bool running = m_pMailbox->TakeOver(*m_pBroadcast);
    m_pBroadcast->stop.Set();
    if (m_worker) Transport::EndWorker(*m_worker, nullptr, kStopWaitMs, "test capture control");
    m_worker.reset();
    m_pBroadcast.reset();
    return running;
  }

  static HRESULT GetOptionsMember(TestCaptureControl& self, VARIANT* result) {
    BSTR text = nullptr;
    const HRESULT hr = self.get_Options(&text);
    if (FAILED(hr)) return hr;
    result->vt = VT_BSTR;
    result->bstrVal = text;
    return S_OK;
  }
  static HRESULT PutOptionsMember(TestCaptureControl& self, const DispatchArguments& args) {
    std::string text;
    const HRESULT hr = args.Text(0, &text);
    if (FAILED(hr)) return hr;
    const OwnedBstr value(text);
    return self.put_Options(value.Get());
  }
  template <HRESULT (TestCaptureControl::*kMethod)()>
  static HRESULT Method(TestCaptureControl& self, const DispatchArguments&, VARIANT*) {
    return (self.*kMethod)();
  }

  static constexpr DispatchMember<TestCaptureControl> kMembers[] = {
      {.id = DISPID_PgXCapture_Options, .name = "Options", .get = GetOptionsMember, .put = PutOptionsMember},
      {.id = DISPID_PgXCapture_Start, .name = "Start", .method = Method<&TestCaptureControl::Start>},
      {.id = DISPID_PgXCapture_Stop, .name = "Stop", .method = Method<&TestCaptureControl::Stop>},
      {.id = DISPID_PgXCapture_Setup, .name = "Setup", .method = Method<&TestCaptureControl::Setup>},
      {.id = DISPID_PgXCapture_TogglePreview, .name = "TogglePreview",
       .method = Method<&TestCaptureControl::TogglePreview>},
  };

  ConnectionPoint m_events{GetOwner(), this, DIID__IPgXCaptureEvents};
  std::mutex m_lock;
  std::vector<std::string> m_calls;
  std::string m_strOptions;
  bool m_bDirty = false;
  bool m_bBroadcasting = false;
  ControlSiteLink m_site;
  HWND m_hWnd = nullptr;
  std::shared_ptr<Mailbox> m_pMailbox = std::make_shared<Mailbox>();
  std::shared_ptr<Broadcast> m_pBroadcast;
  std::unique_ptr<platform::Worker> m_worker;
};

const ServedClass kClasses[] = {{&CLSID_PgCapture, CreateComObject<TestCaptureControl>}};

std::vector<RegistryScriptKey> Script() {
  const std::string path = ModulePathOf(reinterpret_cast<const void*>(&g_locks));
  const std::string key = "CLSID\\" + GuidToString(CLSID_PgCapture);
  return {
      {"CLSID", KeyRemoval::NoRemove, {}},
      {key, KeyRemoval::ForceRemove, {{"", "Test capture control"}}},
      {key + "\\InprocServer32", KeyRemoval::Remove, {{"", path}, {"ThreadingModel", "Apartment"}}},
  };
}

}  // namespace
}  // namespace test_capture

extern "C" {

platform::HRESULT DllGetClassObject(platform::REFCLSID clsid, platform::REFIID iid, void** out) {
  return platform::GetServedClassObject(test_capture::kClasses, &test_capture::g_locks, clsid, iid, out);
}

platform::HRESULT DllCanUnloadNow() { return test_capture::g_locks.CanUnloadNow(); }

platform::HRESULT DllRegisterServer() {
  return platform::RegisterScript(platform::HKEY_CLASSES_ROOT, test_capture::Script());
}

platform::HRESULT DllUnregisterServer() {
  return platform::UnregisterScript(platform::HKEY_CLASSES_ROOT, test_capture::Script());
}

}  // extern "C"
