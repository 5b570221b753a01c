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
#include "codecs/Video/Wavelet/ZPREncoder.h"
#include "kernel/base/AttributeList.h"
#include "platform/com/Registration.h"
#include "platform/com/Stream.h"
#include "platform/comhost/WindowedControl.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/sync/Event.h"
#include "platform/ui/Ui.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/ZPRSource/ZPRSourceSession.h"
#include "transport/Utils/EndWorker.h"

using namespace Transport::Testing;

namespace Fakes {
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
  const Transport::Testing::SyntheticPictureSource pictures(kWidth, kHeight);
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
      if (!session.SendFrame(&packet, &broadcast->stop)) break;
      if (!announced) {
        announced = true;
        mailbox->Post(*broadcast, kSendingState);
      }
    }
    broadcast->stop.Wait(intervalMs);
  }
  mailbox->PostEnd(*broadcast);
}

class TestCaptureControl final : public WindowedControl<TestCaptureControl, IPgXCapture>,
                                 public SingleTextPersistence,
                                 public ITestCaptureControl {
 public:
  explicit TestCaptureControl(IUnknown* outer)
      : WindowedControl(outer, &g_locks, CLSID_PgCapture, DIID__IPgXCaptureEvents, kWindowClass) {
    const char* mode = std::getenv(kBroadcastVariable);
    m_bBroadcasting = mode != nullptr && std::string(mode) == "1";
  }
  ~TestCaptureControl() override {
    EndBroadcast();
    m_pMailbox->SetWindow(nullptr);
  }

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IChatSite) return GetInterface(static_cast<IPgXCapture*>(this), out);
    if (iid == IID_IPersistStreamInit || iid == IID_IPersist)
      return GetInterface(static_cast<IPersistStreamInit*>(this), out);
    if (iid == IID_ITestCaptureControl) return GetInterface(static_cast<ITestCaptureControl*>(this), out);
    return WindowedControl::NonDelegatingQueryInterface(iid, out);
  }
  DECLARE_IUNKNOWN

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
  HRESULT GetClassID(CLSID* clsid) override { return GetUserClassID(clsid); }
  HRESULT Load(IStream* stream) override {
    Record("Load");
    return SingleTextPersistence::Load(stream);
  }
  HRESULT Save(IStream* stream, bool clearDirty) override {
    Record("Save");
    return SingleTextPersistence::Save(stream, clearDirty);
  }
  HRESULT InitNew() override {
    Record("InitNew");
    Locked([&] { m_strOptions.clear(); });
    return SingleTextPersistence::InitNew();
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
    return FireEvent(DISPID_PgXCaptureEvents_onstate, {value.Get()});
  }

 private:
  friend class WindowedControl;

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kStatesPostedMessage) {
      for (int32_t state : m_pMailbox->Take()) FireState(state);
      return 0;
    }
    if (message == WM_NCDESTROY) m_pMailbox->SetWindow(nullptr);
    return DefWindowProc(window, message, wParam, lParam);
  }
  void OnActivated() override { m_pMailbox->SetWindow(Window()); }

  std::string PersistedText() override { return Options(); }
  HRESULT LoadPersistedText(const std::string& text) override { return StoreOptions(text); }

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
  bool WindowPresent() const { return Window() != nullptr; }
  bool Broadcasting() {
    return Locked([&] { return m_bBroadcasting; });
  }
  std::string Options() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_strOptions;
  }

  // Keeps the text whatever it holds; E_FAIL when it does not read as name="value" pairs.
  HRESULT StoreOptions(const std::string& text) {
    Locked([&] { m_strOptions = text; });
    SetDirty();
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
    m_worker->Start([broadcast = m_pBroadcast, mailbox = m_pMailbox, settings = SettingsFrom(Options())](
                        platform::RequestQueue&) { RunBroadcast(broadcast, mailbox, settings); });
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

  static constexpr const auto& kEventNames = kPgXCaptureEventNames;
  static constexpr DispatchMember<TestCaptureControl> kMembers[] = {
      {.id = DISPID_PgXCapture_Options,
       .name = "Options",
       .get = TextGet<&TestCaptureControl::get_Options>,
       .put = TextPut<&TestCaptureControl::put_Options>},
      {.id = DISPID_PgXCapture_Start, .name = "Start", .method = Method<&TestCaptureControl::Start>},
      {.id = DISPID_PgXCapture_Stop, .name = "Stop", .method = Method<&TestCaptureControl::Stop>},
      {.id = DISPID_PgXCapture_Setup, .name = "Setup", .method = Method<&TestCaptureControl::Setup>},
      {.id = DISPID_PgXCapture_TogglePreview,
       .name = "TogglePreview",
       .method = Method<&TestCaptureControl::TogglePreview>},
  };

  std::mutex m_lock;
  std::vector<std::string> m_calls;
  std::string m_strOptions;
  bool m_bBroadcasting = false;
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
}  // namespace Fakes

extern "C" {

platform::HRESULT DllGetClassObject(platform::REFCLSID clsid, platform::REFIID iid, void** out) {
  return platform::GetServedClassObject(Fakes::kClasses, &Fakes::g_locks, clsid, iid, out);
}

platform::HRESULT DllCanUnloadNow() { return Fakes::g_locks.CanUnloadNow(); }

platform::HRESULT DllRegisterServer() {
  return platform::RegisterScript(platform::HKEY_CLASSES_ROOT, Fakes::Script());
}

platform::HRESULT DllUnregisterServer() {
  return platform::UnregisterScript(platform::HKEY_CLASSES_ROOT, Fakes::Script());
}

}  // extern "C"
