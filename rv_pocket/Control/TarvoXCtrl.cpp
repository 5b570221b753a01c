// The handheld player control and its in-process server librv_pocket.so: class factory, lock
// count and registration. The control plays video mail through its loader; the loader thread and
// the drawing thread never touch the window: they post to it, and its own thread redraws and
// fires the events. What the loader side posts carries the generation of the connection it
// belongs to, so that a late report on a message the page has replaced is dropped.
#include "rv_pocket/Control/TarvoXCtrl.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ObjectSafety.h"
#include "platform/com/OleControl.h"
#include "platform/com/Registration.h"
#include "platform/comhost/PersistedProperties.h"
#include "platform/comhost/WindowedControl.h"
#include "platform/core/Paths.h"
#include "platform/core/Utf16.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/shell/Module.h"
#include "platform/shell/Process.h"
#include "platform/sync/CallGate.h"
#include "platform/sync/Event.h"
#include "platform/ui/Ui.h"
#include "rv_pocket/Control/LaunchArguments.h"
#include "rv_pocket/Control/PlayerDrawing.h"
#include "rv_pocket/Control/PocketLoader.h"
#include "rv_pocket/Utils/Utilities.h"
#include "transport/PlayerControl/PlayerControlParts.h"
#include "transport/Utils/PeriodicThread.h"

namespace RvPocket {
namespace {

using namespace platform;

ModuleLockCount g_locks;

constexpr const char* kWindowClass = "RvPocketTarvoXCtrl";

// The library's logo, shown while there is no picture.
constexpr int kLogoBitmap = 103;

// The messages every player control's worker threads post to its window, and the handheld's own;
// lParam is the connection generation.
using Transport::kPlayerBufferingMessage;
using Transport::kPlayerEndMessage;
using Transport::kPlayerEndOfStream;
using Transport::kPlayerRedrawMessage;
using Transport::kPlayerStatsMessage;
// The loader thread asks the window's thread to show a failed load's box.
constexpr UINT kShowBoxMessage = WM_USER + 17;

using Transport::kMaxBandwidth;
using Transport::kMaxBufferAlg;
using Transport::kMaxBufferTime;
using Transport::kMinBandwidth;
using Transport::kMinBufferAlg;
using Transport::kMinBufferTime;

std::string Narrow(BSTR text) { return Utf8FromBstr(text); }

class CTarvoXCtrl final : public WindowedControl<CTarvoXCtrl, ITarvoXCtrl>,
                          public PersistedProperties<CTarvoXCtrl>,
                          public SafetyOnEveryInterface<CTarvoXCtrl>,
                          public Transport::IPlayerSite,
                          public Transport::IPeriodicClient {
 public:
  explicit CTarvoXCtrl(IUnknown* outer)
      : WindowedControl(outer, &g_locks, CLSID_TarvoXCtrl, DIID__ITarvoXCtrlEvents, kWindowClass,
                        static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))) {
    m_hMenu = CreatePopupMenu();
    if (m_hMenu) {
      AppendMenu(m_hMenu, MF_SEPARATOR, 0, "Audio");
      Transport::AppendPlayerSoundItems(m_hMenu);
    }
    // A load the translator failed is shown in a box on the page's thread, owned by the control.
    // The hook may be called by a loader thread left running past the loader's stop, so it reaches
    // the control only through a gate the control closes as it goes.
    m_Loader.SetMessageBox([gate = m_boxGate, this](const std::string& text, const std::string& title) {
      gate->Run([&] { QueueBox(text, title); });
    });
    m_Loader.CreateThread();
  }
  ~CTarvoXCtrl() override {
    m_boxGate->Close(kBoxGateCloseWaitMs);
    m_closing.Set();  // ends the loader thread's report delay
    m_Loader.Disconnect();
    m_pDrawThread.reset();
    ForgetWindow();
    DestroyOwnWindow();
    m_frame.Clear();
    if (m_hLogoDC) {
      SelectObject(m_hLogoDC, m_hOldLogo);
      DeleteDC(m_hLogoDC);
    }
    if (m_hLogo) DeleteObject(m_hLogo);
    if (m_hMenu) DestroyMenu(m_hMenu);
  }

  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IPersistStreamInit || iid == IID_IPersist)
      return GetInterface(static_cast<IPersistStreamInit*>(this), out);
    if (iid == IID_IPersistPropertyBag) return GetInterface(static_cast<IPersistPropertyBag*>(this), out);
    if (iid == IID_IObjectSafety) return GetInterface(static_cast<IObjectSafety*>(this), out);
    return WindowedControl::NonDelegatingQueryInterface(iid, out);
  }

  // ITarvoXCtrl
  HRESULT get_src(BSTR* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = SysAllocString(m_src.c_str());
    return *pVal ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT put_src(BSTR newVal) override {
    if (newVal == nullptr) return Fail(E_POINTER, "Invalid src 4.");
    const std::u16string value(newVal, SysStringLen(newVal));
    if (value == m_src) return S_OK;
    m_src = value;
    SetDirty();
    return S_OK;
  }
  HRESULT put_UserName(BSTR newVal) override { return PutPersistedText(newVal, m_userName); }
  HRESULT put_Password(BSTR newVal) override { return PutPersistedText(newVal, m_password); }
  HRESULT put_Channel(BSTR newVal) override { return PutPersistedText(newVal, m_channel); }
  HRESULT put_ReferenceKey(BSTR newVal) override { return PutText(newVal, m_referenceKey); }
  HRESULT get_buffertime(int32_t* pVal) override {
    if (pVal == nullptr) return Fail(E_POINTER, "Invalid buffertime 1.");
    *pVal = m_bufferTime;
    return S_OK;
  }
  HRESULT put_buffertime(int32_t newVal) override {
    m_bufferTime = Transport::ClampProperty(newVal, kMinBufferTime, kMaxBufferTime);
    SetDirty();
    return S_OK;
  }
  HRESULT get_bandwidth(int32_t* pVal) override {
    if (pVal == nullptr) return Fail(E_POINTER, "Invalid Bandwidth 1.");
    *pVal = m_bandwidth;
    return S_OK;
  }
  HRESULT put_bandwidth(int32_t newVal) override {
    m_bandwidth = Transport::ClampProperty(newVal, kMinBandwidth, kMaxBandwidth);
    SetDirty();
    return S_OK;
  }
  HRESULT get_Bufferalg(int32_t* pVal) override {
    if (pVal == nullptr) return Fail(E_POINTER, "Invalid Bufferalg 1.");
    *pVal = m_bufferAlg;
    return S_OK;
  }
  HRESULT put_Bufferalg(int32_t newVal) override {
    m_bufferAlg = Transport::ClampProperty(newVal, kMinBufferAlg, kMaxBufferAlg);
    SetDirty();
    return S_OK;
  }
  HRESULT connect() override {
    Connect();
    m_bBackgroundClear = 0;
    m_bFrameShown = 0;
    m_bUser = 1;
    m_stats.Restart(Now64());
    return S_OK;
  }
  HRESULT disconnect() override {
    m_bUser = 0;
    m_Loader.Disconnect();
    return S_OK;
  }
  HRESULT get_StateString(BSTR* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    const std::string reason = m_Loader.GetErrorText();
    *pVal = BstrFromUtf8(reason.empty() ? std::string("Disconnected.") : "Disconnected: " + reason);
    return *pVal ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Pause() override {
    m_Loader.Pause();
    return S_OK;
  }
  HRESULT Resume() override {
    m_Loader.Resume();
    return S_OK;
  }
  HRESULT LoadVMail(BSTR newUIN, BSTR newUID) override {
    m_bPlayOnConnect = 0;
    if (newUIN == nullptr || newUID == nullptr) return Fail(E_POINTER, "Invalid uin or uid.");
    if (!m_Loader.SetVMail(Narrow(newUIN).c_str(), Narrow(newUID).c_str()))
      return Fail(E_FAIL, "Can't set VMail parameters.");
    return connect();
  }
  HRESULT Play() override {
    m_bBackgroundClear = 1;
    m_bPlayOnConnect = 1;
    m_Loader.Play();
    return S_OK;
  }
  HRESULT Stop() override {
    m_Loader.Stop();
    return S_OK;
  }
  HRESULT get_mode(int32_t* pVal) override {
    if (pVal == nullptr) return Fail(E_POINTER, "Invalid mode 1.");
    *pVal = m_Loader.GetMode();
    return S_OK;
  }
  HRESULT put_mode(int32_t newVal) override {
    m_Loader.SetMode(newVal);
    return S_OK;
  }
  HRESULT put_Options(BSTR) override { return S_OK; }
  HRESULT put_Input(BSTR newVal) override {
    (void)Narrow(newVal);
    return S_OK;
  }
  HRESULT put_Translator(BSTR newVal) override {
    if (newVal == nullptr) return Fail(E_POINTER, "Invalid translator 4.");
    m_translator.assign(newVal, SysStringLen(newVal));
    m_Loader.SetTranslator(m_translator);
    return S_OK;
  }
  HRESULT Launch(BSTR bszCmd) override {
    bool existed = false;
    std::unique_ptr<NamedMutex> mutex = NamedMutex::Create(kPlayerMutexName, true, &existed);
    if (!mutex) {
      MessageBox(Window(), "Can't allocate resources.", "System error.", MB_OK | MB_ICONERROR);
      return E_FAIL;
    }
    if (existed)
      MessageBox(Window(), "Video Mail Player is already opened. Close it first.", "Video Mail.",
                 MB_OK | MB_ICONERROR);
    mutex.reset();
    // The player comes from the program's own folder and gets the message's keys only, as
    // separate arguments: no shell reads the page's text.
    std::vector<std::string> args{ExecutableDir() + "/" + kPlayerProgram};
    for (std::string& argument : PlayerArguments(Narrow(bszCmd))) args.push_back(std::move(argument));
    ProcessStart how;
    how.quiet = true;
    if (!StartDetachedProcess(args, how))
      MessageBox(Window(), "Launcher can't start vmail.", "Info.", MB_OK | MB_ICONERROR);
    return S_OK;
  }

  // IOleObject: the page's show verbs activate it as well, and closing it lets go of its sinks.
  HRESULT Close(uint32_t option) override {
    const HRESULT hr = WindowedControl::Close(option);
    UnadviseAllSinks();
    return hr;
  }

  // IPlayerSite, on the loader thread.
  void OnLoadedVideo(int width, int height) override {
    const int rows = height < 0 ? -height : height;
    // The container learns the picture's size as the control's extent.
    if (m_extent.Width() != PixelsToHimetric(width) || m_extent.Height() != PixelsToHimetric(rows))
      SetDirty();
    m_extent.SetPixels(width, rows);
    if (m_frame.Take(m_Loader, width, height)) m_bFrameShown = 1;
  }
  void OnLoadedAudio(const uint8_t*, int) override {}
  void OnStats(int frameRateMilli, int videoBitRate, int audioBitRate) override {
    m_stats.Put(frameRateMilli, videoBitRate, audioBitRate);
    Post(kPlayerStatsMessage, 0);
  }
  void OnConnected() override {
    m_bConnected = 1;
    SetErrorText("Connected.");
  }
  // A report on a connection the page has replaced since ends nothing of the new one.
  void OnDisconnected() override {
    if (m_generations->Stale()) return;
    m_bConnected = 0;
    m_Loader.Disconnect();
    SetErrorText("Disconnected. " + m_Loader.GetErrorText());
    m_post.PostEndLater(Transport::kPlayerDisconnection, m_generations->loader, m_closing);
  }
  // A refused message ends the connection quietly: the page learns nothing more than that it
  // never plays.
  void OnNoAccess(int) override {
    if (!m_generations->Stale()) m_Loader.Disconnect();
  }
  void OnEndOfStream() override {
    if (m_generations->Stale()) return;
    SetErrorText("End of stream");
    m_post.PostEndLater(kPlayerEndOfStream, m_generations->loader, m_closing);
  }
  void OnBuffering(int percent) override { Post(kPlayerBufferingMessage, static_cast<WPARAM>(percent)); }
  int GetPlayOnConnect() override { return m_bPlayOnConnect; }
  void* GetWindow() override { return Window(); }

  // IPeriodicClient, on the drawing thread: posts a redraw when a new picture has come since
  // *state (the last frame counter seen), with a kPlayerTick result.
  int OnTick(int* state) override {
    if (state == nullptr) return Transport::kPlayerTickNoState;
    if (!m_frame.NewSince(state)) return Transport::kPlayerTickUnchanged;
    if (!m_frame.HasPicture()) return Transport::kPlayerTickNoPicture;
    Post(kPlayerRedrawMessage, 0);
    return Transport::kPlayerTickDrawn;
  }

 private:
  friend class WindowedControl<CTarvoXCtrl, ITarvoXCtrl>;
  friend class PersistedProperties<CTarvoXCtrl>;

  friend class Transport::PlayerContract<CTarvoXCtrl>;
  using Contract = Transport::PlayerContract<CTarvoXCtrl>;
  // The handheld control does not keep its mode.
  static std::span<const PersistedProperty<CTarvoXCtrl>> PersistedPropertyTable() {
    return Contract::PersistedTable<false>();
  }
  std::string SrcText() const { return Utf16ToUtf8(m_src); }

  bool OffersVerb(LONG verb) const override {
    return verb == OLEIVERB_INPLACEACTIVATE || verb == OLEIVERB_SHOW || verb == OLEIVERB_PRIMARY;
  }

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    const bool fromLoader =
        message == kPlayerStatsMessage || message == kPlayerEndMessage || message == kPlayerBufferingMessage;
    // A report on a connection the page has replaced since is dropped.
    if (fromLoader && static_cast<uint32_t>(lParam) != m_generations->requested) return 0;
    switch (message) {
      case WM_CREATE:
        SetWindow(window);
        PrepareLogo();
        m_Loader.Start();
        return 0;
      case WM_ERASEBKGND: return 1;
      case WM_PAINT:
        Transport::PaintPlayerWindow(window, [this](HDC dc, const RECT& bounds) { Draw(dc, bounds); });
        return 0;
      case WM_RBUTTONDOWN: ShowMenu(window, lParam); return 0;
      case WM_COMMAND: OnCommand(LOWORD(wParam)); return 0;
      case kPlayerStatsMessage: OnStatsMessage(); return 0;
      case kPlayerEndMessage: OnEndMessage(window, wParam); return 0;
      case kPlayerBufferingMessage: {
        const int percent = static_cast<int>(wParam);
        ShowStatus(BufferingText(percent));
        FireInt(DISPID_TarvoXCtrlEvents_onbuffering, percent);
        return 0;
      }
      case kPlayerRedrawMessage:
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return 0;
      case kShowBoxMessage: ShowQueuedBox(window); return 0;
      case WM_NCDESTROY: ForgetWindow(); break;
      default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }

  // The window as every thread sees it: it may go at any time.
  HWND Window() { return m_post.Get(); }
  void SetWindow(HWND window) { m_post.Set(window); }
  void ForgetWindow() { SetWindow(nullptr); }
  // From any thread; the loader's reports carry the generation of the connection they were made
  // under.
  void Post(UINT message, WPARAM wParam) { Post(message, wParam, m_generations->loader); }
  void Post(UINT message, WPARAM wParam, uint32_t generation) { m_post.Post(message, wParam, generation); }

  // From the loader thread: the box waits for the window's thread, which shows it (a box held
  // on the loader thread could not be ended when the control goes).
  void QueueBox(const std::string& text, const std::string& title) {
    m_post.WithWindow([&](HWND window) {
      {
        std::lock_guard<std::mutex> hold(m_boxLock);
        m_boxes.emplace_back(text, title);
      }
      PostMessage(window, kShowBoxMessage, 0, 0);
    });
  }
  void ShowQueuedBox(HWND window) {
    std::pair<std::string, std::string> box;
    {
      std::lock_guard<std::mutex> hold(m_boxLock);
      if (m_boxes.empty()) return;
      box = std::move(m_boxes.front());
      m_boxes.erase(m_boxes.begin());
    }
    MessageBox(window, box.first.c_str(), box.second.c_str(), MB_OK);
  }

  HRESULT Fail(HRESULT hr, const std::string& text) {
    SetErrorText(text);
    return hr;
  }
  HRESULT PutText(BSTR value, std::string& target) {
    if (value == nullptr) return Fail(E_OUTOFMEMORY, "Out of memory.");
    target = Narrow(value);
    return S_OK;
  }
  HRESULT PutPersistedText(BSTR value, std::string& target) {
    const HRESULT hr = PutText(value, target);
    if (SUCCEEDED(hr)) SetDirty();
    return hr;
  }
  void SetErrorText(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_textLock);
    m_ErrorText.Format("%s", text.c_str());
  }
  std::string ErrorText() {
    std::lock_guard<std::mutex> hold(m_textLock);
    return Utf16ToUtf8(m_ErrorText.GetText());
  }

  // connect's work: the drawing thread once, the connect packet, and the loader's new source.
  void Connect() {
    if (m_src.empty()) {
      SetErrorText("Invalid src 2.");
      return;
    }
    if (!Transport::StartPlayerDrawing(&m_pDrawThread, this)) {
      SetErrorText("Out of memory.");
      return;
    }
    auto packet =
        Transport::MakePlayerConnectPacket(m_userName, m_password, m_bandwidth, m_bufferAlg, m_channel, m_referenceKey);
    m_bConnected = 0;
    ++m_generations->requested;
    m_Loader.SetSrc(Utf16ToUtf8(m_src).c_str(), 1, std::move(packet), static_cast<uint32_t>(m_bufferTime));
  }

  void OnCommand(UINT command) { Transport::RunPlayerSoundCommand(command, m_Loader, m_hMenu, &m_bMute); }

  void ShowMenu(HWND window, LPARAM lParam) {
    if (!m_hMenu) return;
    Transport::EnablePlayerSoundItems(m_hMenu, m_bConnected);
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(window, &at);
    TrackPopupMenu(m_hMenu, 0, at.x, at.y, 0, window, nullptr);
  }

  void OnStatsMessage() {
    int fps = 0, video = 0, audio = 0;
    if (!m_stats.Due(Now64(), &fps, &video, &audio)) return;
    ShowStatus(StatsText(fps, video, audio));
    const Variant a(fps), b(video), c(audio);
    FireEvent(DISPID_TarvoXCtrlEvents_onstats, {a.Get(), b.Get(), c.Get()});
  }

  void OnEndMessage(HWND window, WPARAM kind) {
    m_bFrameShown = 0;
    if (kind == kPlayerEndOfStream) {
      FireInt(DISPID_TarvoXCtrlEvents_onbuffering, 0);
    } else if (m_bUser) {
      ShowStatus(ErrorText());
      FireEvent(DISPID_TarvoXCtrlEvents_ondisconnect, {});
    }
    m_frame.Clear();
    if (IsWindow(window)) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }

  void FireInt(DISPID id, int value) {
    const Variant argument(value);
    FireEvent(id, {argument.Get()});
  }

  // The status line is drawn at once through the window's own device context.
  void ShowStatus(const std::string& text) {
    HWND window = Window();
    if (!window) return;
    HDC dc = GetDC(window);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    DrawStatusLine(dc, client, text);
    ReleaseDC(window, dc);
  }

  void PrepareLogo() {
    if (!m_hLogo) {
      m_hLogo =
          LoadBitmap(ModuleOfAddress(reinterpret_cast<const void*>(&g_locks)), MAKEINTRESOURCE(kLogoBitmap));
      if (!m_hLogo) return SetErrorText("Can't load bitmap logo.");
      BITMAP info{};
      GetObject(m_hLogo, sizeof info, &info);
      m_logoWidth = info.bmWidth;
      m_logoHeight = info.bmHeight;
    }
    if (m_hLogoDC) return;
    m_hLogoDC = CreateCompatibleDC(nullptr);
    if (!m_hLogoDC) return SetErrorText("Out of resources.");
    m_hOldLogo = SelectObject(m_hLogoDC, m_hLogo);
  }

  void Draw(HDC dc, const RECT& bounds) {
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return;
    const bool drawn = m_frame.WithPicture([&](const uint8_t* bits, size_t length, const uint8_t* stored) {
      BITMAPINFOHEADER header;
      std::memcpy(&header, stored, sizeof header);
      const bool clear = m_bBackgroundClear.exchange(0) != 0;
      DrawCentredPicture(dc, bounds, bits, length, header, clear);
    });
    if (!drawn && (!m_bConnected || !m_bFrameShown) && m_hLogoDC)
      DrawLogo(dc, bounds, m_hLogoDC, m_logoWidth, m_logoHeight);
  }

  static HRESULT LaunchMember(CTarvoXCtrl& self, const DispatchArguments& args, VARIANT*) {
    BSTR command = nullptr;
    const HRESULT hr = args.Bstr(0, &command);
    if (FAILED(hr)) return hr;
    return self.Launch(command);
  }

  // Hosts read the events' names from the class information.
  static constexpr const auto& kEventNames = kTarvoXCtrlEventNames;
  // Pages write the texts only, as texts; the translator and the launcher follow the shared
  // members.
  static constexpr auto kMembers = Contract::Members<Transport::PlayerTextAccess::kWriteTextOnly>(
      {}, {{.id = DISPID_TarvoXCtrl_Translator,
            .name = "Translator",
            .put = Contract::BstrPut<&CTarvoXCtrl::put_Translator>},
           {.id = DISPID_TarvoXCtrl_Launch, .name = "Launch", .arguments = 1, .method = LaunchMember}});

  std::u16string m_src;
  std::u16string m_translator;
  std::string m_userName;
  std::string m_password;
  std::string m_channel;
  std::string m_referenceKey = "Public";
  int m_bufferTime = Transport::kDefaultBufferTime;
  int m_bandwidth = Transport::kDefaultBandwidth;
  int m_bufferAlg = Transport::kDefaultBufferAlg;
  int m_bMute = 0;
  ControlExtent m_extent{Transport::kPlayerInitialExtent, Transport::kPlayerInitialExtent};

  std::mutex m_textLock;
  CErrorText m_ErrorText;

  Transport::PlayerFrame m_frame;

  std::atomic<int> m_bConnected{0};
  std::atomic<int> m_bFrameShown{0};
  std::atomic<int> m_bUser{0};
  std::atomic<int> m_bBackgroundClear{1};
  std::atomic<int> m_bPlayOnConnect{1};
  Transport::PlayerStats m_stats{Now64()};

  HBITMAP m_hLogo = nullptr;
  int m_logoWidth = 0;
  int m_logoHeight = 0;
  HDC m_hLogoDC = nullptr;
  HGDIOBJ m_hOldLogo = nullptr;
  HMENU m_hMenu = nullptr;

  Transport::PlayerWindowPost m_post;
  std::mutex m_boxLock;
  std::vector<std::pair<std::string, std::string>> m_boxes;  // text and title, guarded by m_boxLock
  // The loader's message-box hook enters the control through this gate; queuing a box is short,
  // so the control waits for one in progress only this long as it goes.
  static constexpr uint32_t kBoxGateCloseWaitMs = 5000;
  std::shared_ptr<platform::CallGate> m_boxGate = std::make_shared<platform::CallGate>();
  platform::Event m_closing{EventKind::Manual};

  std::shared_ptr<Transport::ConnectionGenerations> m_generations =
      std::make_shared<Transport::ConnectionGenerations>();
  std::unique_ptr<Transport::CPeriodicThread> m_pDrawThread;
  // Last: the loader goes first, before anything its thread reaches through the site.
  CPocketLoader m_Loader{this, Transport::kModeHttpStream, m_generations};
};

const ServedClass kClasses[] = {{&CLSID_TarvoXCtrl, CreateComObject<CTarvoXCtrl>}};

std::vector<RegistryScriptKey> Script() {
  const std::string path = ModulePathOf(reinterpret_cast<const void*>(&g_locks));
  const std::string clsid = GuidToString(CLSID_TarvoXCtrl);
  const std::string key = "CLSID\\" + clsid;
  const std::string description = "TarvoXCtrl Class";
  return {
      {"Rv_pocket.TarvoXCtrl.1", KeyRemoval::Remove, {{"", description}}},
      {"Rv_pocket.TarvoXCtrl.1\\CLSID", KeyRemoval::Remove, {{"", clsid}}},
      {"Rv_pocket.TarvoXCtrl", KeyRemoval::Remove, {{"", description}}},
      {"Rv_pocket.TarvoXCtrl\\CLSID", KeyRemoval::Remove, {{"", clsid}}},
      {"Rv_pocket.TarvoXCtrl\\CurVer", KeyRemoval::Remove, {{"", "Rv_pocket.TarvoXCtrl.1"}}},
      {"CLSID", KeyRemoval::NoRemove, {}},
      {key, KeyRemoval::ForceRemove, {{"", description}}},
      {key + "\\ProgID", KeyRemoval::Remove, {{"", "Rv_pocket.TarvoXCtrl.1"}}},
      {key + "\\VersionIndependentProgID", KeyRemoval::Remove, {{"", "Rv_pocket.TarvoXCtrl"}}},
      {key + "\\Programmable", KeyRemoval::ForceRemove, {}},
      {key + "\\InprocServer32", KeyRemoval::Remove, {{"", path}}},
      {key + "\\Control", KeyRemoval::ForceRemove, {}},
      {key + "\\ToolboxBitmap32", KeyRemoval::ForceRemove, {{"", path + ", 103"}}},
      {key + "\\MiscStatus", KeyRemoval::Remove, {{"", "0"}}},
      {key + "\\MiscStatus\\1", KeyRemoval::Remove, {{"", "131473"}}},
      {key + "\\Version", KeyRemoval::Remove, {{"", "1.0"}}},
  };
}

}  // namespace
}  // namespace RvPocket

extern "C" {

platform::HRESULT DllGetClassObject(platform::REFCLSID clsid, platform::REFIID iid, void** out) {
  return platform::GetServedClassObject(RvPocket::kClasses, &RvPocket::g_locks, clsid, iid, out);
}

platform::HRESULT DllCanUnloadNow() { return RvPocket::g_locks.CanUnloadNow(); }

platform::HRESULT DllRegisterServer() {
  return platform::RegisterScript(platform::HKEY_CLASSES_ROOT, RvPocket::Script());
}

// Removes the class's keys; always S_OK, so that removing what is gone already succeeds.
platform::HRESULT DllUnregisterServer() {
  platform::UnregisterScript(platform::HKEY_CLASSES_ROOT, RvPocket::Script());
  return platform::S_OK;
}

}  // extern "C"
