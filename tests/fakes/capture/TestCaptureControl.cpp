// The test capture control and its in-process server: class factory, lock count and
// registration under HKEY_CLASSES_ROOT\CLSID with the module's own absolute path.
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
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/sync/Event.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/ZPRSource/ZPRSourceSession.h"
#include "transport/Utils/WorkerThread.h"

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

// Seam: the window layer's cursor position goes here; until then Setup sees (0, 0).
struct Point {
  int x = 0;
  int y = 0;
};
Point CursorPoint() { return {}; }

// One broadcast: its stop event, shared with its thread, which may outlive Stop's wait, and
// whether it is over (ended by itself, or stopped), which the mailbox's lock guards.
struct Broadcast {
  platform::Event stop{EventKind::Manual};
  bool over = false;
};

// States a broadcast thread posts for the host's thread to fire. Its lock decides whether a
// broadcast ended by itself or was stopped, so that exactly one of the two reports state 0, and
// no state of a stopped broadcast arrives after Stop's.
class Mailbox {
 public:
  void Post(Broadcast& broadcast, int32_t state) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (broadcast.over) return;
    m_states.push_back(state);
    m_posted.Set();
  }
  // The broadcast ended by itself: posts 0 unless it was stopped first.
  void PostEnd(Broadcast& broadcast) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (broadcast.over) return;
    broadcast.over = true;
    m_states.push_back(0);
    m_posted.Set();
  }
  // Stop takes over: true when the broadcast was still running, and then its states not yet
  // fired are dropped, being older than the stop.
  bool TakeOver(Broadcast& broadcast) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (broadcast.over) return false;
    broadcast.over = true;
    m_states.clear();
    m_posted.Reset();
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
    m_posted.Reset();
    return taken;
  }
  bool Wait(uint32_t ms) { return m_posted.Wait(ms); }

 private:
  std::mutex m_lock;
  std::deque<int32_t> m_states;
  platform::Event m_posted{EventKind::Manual};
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
                                 public ITestCaptureControl {
 public:
  explicit TestCaptureControl(IUnknown* outer) : CUnknown(outer, &g_locks) {
    const char* mode = std::getenv(kBroadcastVariable);
    m_bBroadcasting = mode != nullptr && std::string(mode) == "1";
  }
  ~TestCaptureControl() override { EndBroadcast(); }

  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IPgXCapture || iid == IID_IChatSite || iid == IID_IDispatch)
      return GetInterface(static_cast<IPgXCapture*>(this), out);
    if (iid == IID_IPersistStreamInit || iid == IID_IPersist)
      return GetInterface(static_cast<IPersistStreamInit*>(this), out);
    if (iid == IID_IConnectionPointContainer) return GetInterface(static_cast<IConnectionPointContainer*>(this), out);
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
    const Point point = CursorPoint();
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

  // ITestCaptureControl
  std::vector<std::string> Calls() override {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
  }
  void SetWindowPresent(bool present) override {
    Locked([&] { m_bWindow = present; });
  }
  void SetBroadcasting(bool on) override {
    Locked([&] { m_bBroadcasting = on; });
  }
  HRESULT FireState(int32_t state) override {
    const Variant value(state);
    return m_events.Fire(DISPID_PgXCaptureEvents_onstate, {value.Get()});
  }
  bool WaitPostedState(uint32_t ms) override { return m_pMailbox->Wait(ms); }
  int FirePostedStates() override {
    const std::deque<int32_t> states = m_pMailbox->Take();
    for (int32_t state : states) FireState(state);
    return static_cast<int>(states.size());
  }

 private:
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
  bool WindowPresent() { return Locked([&] { return m_bWindow; }); }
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
    m_thread.Start([broadcast = m_pBroadcast, mailbox = m_pMailbox, settings = SettingsFrom(Options())] {
      RunBroadcast(broadcast, mailbox, settings);
    });
  }

  // Stops a broadcast; true when it was still running (a broadcast that ended by itself has
  // posted its 0 for the host already).
  bool EndBroadcast() {
    if (!m_pBroadcast) return false;
    const bool running = m_pMailbox->TakeOver(*m_pBroadcast);
    m_pBroadcast->stop.Set();
    m_thread.Finish(kStopWaitMs, "test capture control");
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
  bool m_bWindow = false;
  bool m_bBroadcasting = false;
  std::shared_ptr<Mailbox> m_pMailbox = std::make_shared<Mailbox>();
  std::shared_ptr<Broadcast> m_pBroadcast;
  Transport::WorkerThread m_thread;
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
