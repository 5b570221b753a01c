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
#include "platform/sync/Event.h"
#include "platform/ui/Ui.h"
#include "rv_pocket/Control/LaunchArguments.h"
#include "rv_pocket/Control/PlayerDrawing.h"
#include "rv_pocket/Control/PocketLoader.h"
#include "rv_pocket/Utils/Utilities.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/FramePacket.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"
#include "transport/Utils/PeriodicThread.h"

namespace RvPocket {
namespace {

using namespace platform;

ModuleLockCount g_locks;

constexpr const char* kWindowClass = "RvPocketTarvoXCtrl";

// The library's logo, shown while there is no picture.
constexpr int kLogoBitmap = 103;
// The extent before the first picture, in pixels.
constexpr int kInitialExtent = 10;

// Messages the loader thread posts to the control's window; lParam is the connection generation.
constexpr UINT kStatsMessage = WM_USER + 1;
constexpr UINT kEndMessage = WM_USER + 2;  // wParam kEndOfStream or kDisconnection
constexpr UINT kBufferingMessage = WM_USER + 3;
// The drawing thread asks the window's thread to redraw.
constexpr UINT kRedrawMessage = WM_USER + 16;
// The loader thread asks the window's thread to show a failed load's box.
constexpr UINT kShowBoxMessage = WM_USER + 17;
constexpr WPARAM kEndOfStream = 1;
constexpr WPARAM kDisconnection = 0;

// Context menu commands.
constexpr UINT kMuteCommand = 101;
constexpr UINT kVolumeUpCommand = 102;
constexpr UINT kVolumeDownCommand = 103;

constexpr int kMinBufferTime = 0;
constexpr int kMaxBufferTime = 60000;
constexpr int kMinBandwidth = 4000;
constexpr int kMaxBandwidth = 3000000;
constexpr int kMinBufferAlg = 0;
constexpr int kMaxBufferAlg = 2;
constexpr float kDrawingRate = 50.0f;
// OnTick results, in the drawing thread's terms.
using Transport::IPeriodicClient;
constexpr int kTickRedrawPosted = IPeriodicClient::kTickNextFrame;
constexpr int kTickNoState = IPeriodicClient::kStopTicking;
constexpr int kTickUnchanged = IPeriodicClient::kTickAgainSoon;  // no new picture since the last tick
constexpr int kTickNoPicture = 2;                                // none yet, or no header for it: again soon
// onstats fires at most once in this period.
constexpr uint64_t kStatsPeriodMs = 5000;
// How long the loader thread holds an end or a disconnection before the page hears of it.
constexpr uint32_t kEndReportDelayMs = 1000;

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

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
      AppendMenu(m_hMenu, MF_STRING, kMuteCommand, "&Mute");
      AppendMenu(m_hMenu, MF_STRING, kVolumeUpCommand, "Volume &Up");
      AppendMenu(m_hMenu, MF_STRING, kVolumeDownCommand, "Volume &Down");
    }
    // A load the translator failed is shown in a box on the page's thread, owned by the control.
    m_Loader.SetMessageBox([this](const std::string& text, const std::string& title) { QueueBox(text, title); });
    m_Loader.CreateThread();
  }
  ~CTarvoXCtrl() override {
    m_closing.Set();  // ends the loader thread's report delay
    m_Loader.Disconnect();
    m_pDrawThread.reset();
    ForgetWindow();
    DestroyOwnWindow();
    {
      std::lock_guard<std::mutex> hold(m_frameLock);
      m_bits.clear();
      m_header.reset();
    }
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
    m_bufferTime = Clamp(newVal, kMinBufferTime, kMaxBufferTime);
    SetDirty();
    return S_OK;
  }
  HRESULT get_bandwidth(int32_t* pVal) override {
    if (pVal == nullptr) return Fail(E_POINTER, "Invalid Bandwidth 1.");
    *pVal = m_bandwidth;
    return S_OK;
  }
  HRESULT put_bandwidth(int32_t newVal) override {
    m_bandwidth = Clamp(newVal, kMinBandwidth, kMaxBandwidth);
    SetDirty();
    return S_OK;
  }
  HRESULT get_Bufferalg(int32_t* pVal) override {
    if (pVal == nullptr) return Fail(E_POINTER, "Invalid Bufferalg 1.");
    *pVal = m_bufferAlg;
    return S_OK;
  }
  HRESULT put_Bufferalg(int32_t newVal) override {
    m_bufferAlg = Clamp(newVal, kMinBufferAlg, kMaxBufferAlg);
    SetDirty();
    return S_OK;
  }
  HRESULT connect() override {
    Connect();
    m_bBackgroundClear = 0;
    m_bFrameShown = 0;
    m_bUser = 1;
    m_lastStatsMs = Now64();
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
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    const size_t needed = stride * static_cast<size_t>(rows);
    std::lock_guard<std::mutex> hold(m_frameLock);
    if (m_bits.size() < needed) m_bits.resize(needed);
    if (!m_header) m_header = std::make_unique<uint8_t[]>(Transport::CLoader::kHeaderSize);
    if (m_Loader.GetFrame(m_bits.data(), static_cast<int>(needed), m_header.get(), nullptr)) {
      m_bitsLength = needed;
      m_bFrameShown = 1;
      ++m_frameCounter;
    }
  }
  void OnLoadedAudio(const uint8_t*, int) override {}
  void OnStats(int frameRateMilli, int videoBitRate, int audioBitRate) override {
    m_statsFps = frameRateMilli;
    m_statsVideo = videoBitRate;
    m_statsAudio = audioBitRate;
    Post(kStatsMessage, 0);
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
    const uint32_t generation = m_generations->loader;
    m_closing.Wait(kEndReportDelayMs);
    Post(kEndMessage, kDisconnection, generation);
  }
  // A refused message ends the connection quietly: the page learns nothing more than that it
  // never plays.
  void OnNoAccess(int) override {
    if (!m_generations->Stale()) m_Loader.Disconnect();
  }
  void OnEndOfStream() override {
    if (m_generations->Stale()) return;
    SetErrorText("End of stream");
    const uint32_t generation = m_generations->loader;
    m_closing.Wait(kEndReportDelayMs);
    Post(kEndMessage, kEndOfStream, generation);
  }
  void OnBuffering(int percent) override { Post(kBufferingMessage, static_cast<WPARAM>(percent)); }
  int GetPlayOnConnect() override { return m_bPlayOnConnect; }
  void* GetWindow() override { return Window(); }

  // IPeriodicClient, on the drawing thread: posts a redraw when a new picture has come since
  // *state (the last frame counter seen), with a kTick* result.
  int OnTick(int* state) override {
    if (state == nullptr) return kTickNoState;
    const int counter = m_frameCounter;
    if (counter == *state) return kTickUnchanged;
    *state = counter;
    {
      std::lock_guard<std::mutex> hold(m_frameLock);
      if (m_bits.empty() || !m_header) return kTickNoPicture;
    }
    Post(kRedrawMessage, 0);
    return kTickRedrawPosted;
  }

 private:
  friend class WindowedControl<CTarvoXCtrl, ITarvoXCtrl>;
  friend class PersistedProperties<CTarvoXCtrl>;

  // The extent, then the properties a page's PARAM elements set; not the mode.
  static std::span<const PersistedProperty<CTarvoXCtrl>> PersistedPropertyTable() {
    using Self = CTarvoXCtrl;
    static const PersistedProperty<Self> kPersisted[] = {
        ExtentProperty<Self, &Self::m_extent, false>(),
        ExtentProperty<Self, &Self::m_extent, true>(),
        TextProperty<Self, &Self::SrcText, &Self::put_src>("src"),
        TextProperty<Self, &Self::m_userName, &Self::put_UserName>("UserName"),
        TextProperty<Self, &Self::m_password, &Self::put_Password>("Password"),
        TextProperty<Self, &Self::m_channel, &Self::put_Channel>("Channel"),
        NumberProperty<Self, &Self::get_buffertime, &Self::put_buffertime>("buffertime"),
        NumberProperty<Self, &Self::get_bandwidth, &Self::put_bandwidth>("Bandwidth"),
        NumberProperty<Self, &Self::get_Bufferalg, &Self::put_Bufferalg>("Bufferalg"),
    };
    return kPersisted;
  }
  std::string SrcText() const { return Utf16ToUtf8(m_src); }

  bool OffersVerb(LONG verb) const override {
    return verb == OLEIVERB_INPLACEACTIVATE || verb == OLEIVERB_SHOW || verb == OLEIVERB_PRIMARY;
  }

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    const bool fromLoader =
        message == kStatsMessage || message == kEndMessage || message == kBufferingMessage;
    // A report on a connection the page has replaced since is dropped.
    if (fromLoader && static_cast<uint32_t>(lParam) != m_generations->requested) return 0;
    switch (message) {
      case WM_CREATE:
        SetWindow(window);
        PrepareLogo();
        m_Loader.Start();
        return 0;
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT bounds;
        GetClientRect(window, &bounds);
        if (dc) Draw(dc, bounds);
        EndPaint(window, &ps);
        return 0;
      }
      case WM_RBUTTONDOWN: ShowMenu(window, lParam); return 0;
      case WM_COMMAND: OnCommand(LOWORD(wParam)); return 0;
      case kStatsMessage: OnStatsMessage(); return 0;
      case kEndMessage: OnEndMessage(window, wParam); return 0;
      case kBufferingMessage: {
        const int percent = static_cast<int>(wParam);
        ShowStatus(BufferingText(percent));
        FireInt(DISPID_TarvoXCtrlEvents_onbuffering, percent);
        return 0;
      }
      case kRedrawMessage:
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return 0;
      case kShowBoxMessage: ShowQueuedBox(window); return 0;
      case WM_NCDESTROY: ForgetWindow(); break;
      default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }

  HWND Window() {
    std::lock_guard<std::mutex> hold(m_windowLock);
    return m_hWnd;
  }
  void SetWindow(HWND window) {
    std::lock_guard<std::mutex> hold(m_windowLock);
    m_hWnd = window;
  }
  void ForgetWindow() { SetWindow(nullptr); }
  // From any thread: the window may go at any time, so the post happens under its lock. The
  // loader's reports carry the generation of the connection they were made under.
  void Post(UINT message, WPARAM wParam) { Post(message, wParam, m_generations->loader); }
  void Post(UINT message, WPARAM wParam, uint32_t generation) {
    std::lock_guard<std::mutex> hold(m_windowLock);
    if (m_hWnd) PostMessage(m_hWnd, message, wParam, static_cast<LPARAM>(generation));
  }

  // From the loader thread: the box waits for the window's thread, which shows it (a box held
  // on the loader thread could not be ended when the control goes).
  void QueueBox(const std::string& text, const std::string& title) {
    std::lock_guard<std::mutex> hold(m_windowLock);
    if (!m_hWnd) return;
    m_boxes.emplace_back(text, title);
    PostMessage(m_hWnd, kShowBoxMessage, 0, 0);
  }
  void ShowQueuedBox(HWND window) {
    std::pair<std::string, std::string> box;
    {
      std::lock_guard<std::mutex> hold(m_windowLock);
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
    if (!m_pDrawThread) {
      auto thread = std::make_unique<Transport::CPeriodicThread>(this, kDrawingRate);
      if (!thread->Start()) {
        SetErrorText("Out of memory.");
        return;
      }
      m_pDrawThread = std::move(thread);
    }
    auto packet = std::make_unique<Transport::CFramePacket>(Transport::kNetworkVersion);
    packet->AddItem(new Transport::CTextPairItem(m_userName.c_str(), m_password.c_str(), nullptr, 0));
    packet->AddItem(new Transport::CBufferItem(0, nullptr, 0, nullptr, 0));
    packet->AddItem(
        new Transport::CBandwidthItem(static_cast<uint32_t>(m_bandwidth), static_cast<uint8_t>(m_bufferAlg)));
    packet->AddItem(new Transport::CStreamsProtocolItem(m_channel.c_str(), m_referenceKey.c_str()));
    m_bConnected = 0;
    ++m_generations->requested;
    m_Loader.SetSrc(Utf16ToUtf8(m_src).c_str(), 1, std::move(packet), static_cast<uint32_t>(m_bufferTime));
  }

  void OnCommand(UINT command) {
    if (command == kMuteCommand) {
      m_bMute = !m_bMute;
      m_Loader.SetMute(m_bMute);
      if (m_hMenu) CheckMenuItem(m_hMenu, kMuteCommand, MF_BYCOMMAND | (m_bMute ? MF_CHECKED : MF_UNCHECKED));
    } else if (command == kVolumeUpCommand) {
      m_Loader.VolumeUp();
    } else if (command == kVolumeDownCommand) {
      m_Loader.VolumeDown();
    }
  }

  void ShowMenu(HWND window, LPARAM lParam) {
    if (!m_hMenu) return;
    const UINT state = MF_BYCOMMAND | (m_bConnected ? MF_ENABLED : MF_GRAYED);
    for (UINT item : {kMuteCommand, kVolumeUpCommand, kVolumeDownCommand})
      EnableMenuItem(m_hMenu, item, state);
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(window, &at);
    TrackPopupMenu(m_hMenu, 0, at.x, at.y, 0, window, nullptr);
  }

  void OnStatsMessage() {
    const uint64_t now = Now64();
    if (now - m_lastStatsMs < kStatsPeriodMs) return;
    const int fps = m_statsFps, video = m_statsVideo, audio = m_statsAudio;
    ShowStatus(StatsText(fps, video, audio));
    const Variant a(fps), b(video), c(audio);
    FireEvent(DISPID_TarvoXCtrlEvents_onstats, {a.Get(), b.Get(), c.Get()});
    m_lastStatsMs = now;
  }

  void OnEndMessage(HWND window, WPARAM kind) {
    m_bFrameShown = 0;
    if (kind == kEndOfStream) {
      FireInt(DISPID_TarvoXCtrlEvents_onbuffering, 0);
    } else if (m_bUser) {
      ShowStatus(ErrorText());
      FireEvent(DISPID_TarvoXCtrlEvents_ondisconnect, {});
    }
    {
      std::lock_guard<std::mutex> hold(m_frameLock);
      m_bits.clear();
      m_bits.shrink_to_fit();
      m_bitsLength = 0;
      m_header.reset();
    }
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
    std::lock_guard<std::mutex> hold(m_frameLock);
    if (!m_bits.empty() && m_header) {
      BITMAPINFOHEADER header;
      std::memcpy(&header, m_header.get(), sizeof header);
      const bool clear = m_bBackgroundClear.exchange(0) != 0;
      DrawCentredPicture(dc, bounds, m_bits.data(), m_bitsLength, header, clear);
    } else if ((!m_bConnected || !m_bFrameShown) && m_hLogoDC) {
      DrawLogo(dc, bounds, m_hLogoDC, m_logoWidth, m_logoHeight);
    }
  }

  template <HRESULT (CTarvoXCtrl::*kPut)(BSTR)>
  static HRESULT PutBstr(CTarvoXCtrl& self, const DispatchArguments& args) {
    BSTR value = nullptr;
    const HRESULT hr = args.Bstr(0, &value);
    if (FAILED(hr)) return hr;
    return (self.*kPut)(value);
  }
  static HRESULT LoadVMailMember(CTarvoXCtrl& self, const DispatchArguments& args, VARIANT*) {
    BSTR uin = nullptr, uid = nullptr;
    HRESULT hr = args.Bstr(0, &uin);
    if (SUCCEEDED(hr)) hr = args.Bstr(1, &uid);
    if (FAILED(hr)) return hr;
    return self.LoadVMail(uin, uid);
  }
  static HRESULT LaunchMember(CTarvoXCtrl& self, const DispatchArguments& args, VARIANT*) {
    BSTR command = nullptr;
    const HRESULT hr = args.Bstr(0, &command);
    if (FAILED(hr)) return hr;
    return self.Launch(command);
  }

  // Hosts read the events' names from the class information.
  static constexpr const auto& kEventNames = kTarvoXCtrlEventNames;
  static constexpr DispatchMember<CTarvoXCtrl> kMembers[] = {
      {.id = DISPID_TarvoXCtrl_src,
       .name = "src",
       .get = TextGet<&CTarvoXCtrl::get_src>,
       .put = PutBstr<&CTarvoXCtrl::put_src>},
      {.id = DISPID_TarvoXCtrl_UserName, .name = "UserName", .put = PutBstr<&CTarvoXCtrl::put_UserName>},
      {.id = DISPID_TarvoXCtrl_Password, .name = "Password", .put = PutBstr<&CTarvoXCtrl::put_Password>},
      {.id = DISPID_TarvoXCtrl_Channel, .name = "Channel", .put = PutBstr<&CTarvoXCtrl::put_Channel>},
      {.id = DISPID_TarvoXCtrl_buffertime,
       .name = "buffertime",
       .get = IntGet<&CTarvoXCtrl::get_buffertime>,
       .put = IntPut<&CTarvoXCtrl::put_buffertime>},
      {.id = DISPID_TarvoXCtrl_bandwidth,
       .name = "bandwidth",
       .get = IntGet<&CTarvoXCtrl::get_bandwidth>,
       .put = IntPut<&CTarvoXCtrl::put_bandwidth>},
      {.id = DISPID_TarvoXCtrl_Bufferalg,
       .name = "Bufferalg",
       .get = IntGet<&CTarvoXCtrl::get_Bufferalg>,
       .put = IntPut<&CTarvoXCtrl::put_Bufferalg>},
      {.id = DISPID_TarvoXCtrl_connect, .name = "connect", .method = Method<&CTarvoXCtrl::connect>},
      {.id = DISPID_TarvoXCtrl_disconnect, .name = "disconnect", .method = Method<&CTarvoXCtrl::disconnect>},
      {.id = DISPID_TarvoXCtrl_StateString,
       .name = "StateString",
       .get = TextGet<&CTarvoXCtrl::get_StateString>},
      {.id = DISPID_TarvoXCtrl_ReferenceKey,
       .name = "ReferenceKey",
       .put = PutBstr<&CTarvoXCtrl::put_ReferenceKey>},
      {.id = DISPID_TarvoXCtrl_Pause, .name = "Pause", .method = Method<&CTarvoXCtrl::Pause>},
      {.id = DISPID_TarvoXCtrl_Resume, .name = "Resume", .method = Method<&CTarvoXCtrl::Resume>},
      {.id = DISPID_TarvoXCtrl_LoadVMail, .name = "LoadVMail", .arguments = 2, .method = LoadVMailMember},
      {.id = DISPID_TarvoXCtrl_Play, .name = "Play", .method = Method<&CTarvoXCtrl::Play>},
      {.id = DISPID_TarvoXCtrl_Stop, .name = "Stop", .method = Method<&CTarvoXCtrl::Stop>},
      {.id = DISPID_TarvoXCtrl_mode,
       .name = "mode",
       .get = IntGet<&CTarvoXCtrl::get_mode>,
       .put = IntPut<&CTarvoXCtrl::put_mode>},
      {.id = DISPID_TarvoXCtrl_Options, .name = "Options", .put = PutBstr<&CTarvoXCtrl::put_Options>},
      {.id = DISPID_TarvoXCtrl_Input, .name = "Input", .put = PutBstr<&CTarvoXCtrl::put_Input>},
      {.id = DISPID_TarvoXCtrl_Translator,
       .name = "Translator",
       .put = PutBstr<&CTarvoXCtrl::put_Translator>},
      {.id = DISPID_TarvoXCtrl_Launch, .name = "Launch", .arguments = 1, .method = LaunchMember},
  };

  std::u16string m_src;
  std::u16string m_translator;
  std::string m_userName;
  std::string m_password;
  std::string m_channel;
  std::string m_referenceKey = "Public";
  int m_bufferTime = 3000;
  int m_bandwidth = 30000;
  int m_bufferAlg = 0;
  int m_bMute = 0;
  ControlExtent m_extent{kInitialExtent, kInitialExtent};

  std::mutex m_textLock;
  CErrorText m_ErrorText;

  // The newest picture, its length and 44-byte header, under the frame lock.
  std::mutex m_frameLock;
  std::vector<uint8_t> m_bits;
  size_t m_bitsLength = 0;
  std::unique_ptr<uint8_t[]> m_header;
  // Counts every picture taken and is never cleared: the drawing thread redraws when it moves, so
  // a count that started over at a connect could come back to the value it saw last and hide
  // the new message's first picture.
  std::atomic<int> m_frameCounter{0};

  std::atomic<int> m_bConnected{0};
  std::atomic<int> m_bFrameShown{0};
  std::atomic<int> m_bUser{0};
  std::atomic<int> m_bBackgroundClear{1};
  std::atomic<int> m_bPlayOnConnect{1};
  std::atomic<int> m_statsFps{0};
  std::atomic<int> m_statsVideo{0};
  std::atomic<int> m_statsAudio{0};
  uint64_t m_lastStatsMs = Now64();

  HBITMAP m_hLogo = nullptr;
  int m_logoWidth = 0;
  int m_logoHeight = 0;
  HDC m_hLogoDC = nullptr;
  HGDIOBJ m_hOldLogo = nullptr;
  HMENU m_hMenu = nullptr;

  std::mutex m_windowLock;
  HWND m_hWnd = nullptr;
  std::vector<std::pair<std::string, std::string>> m_boxes;  // text and title, guarded by m_windowLock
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
      {key + "\\TypeLib", KeyRemoval::Remove, {{"", GuidToString(LIBID_RV_POCKETLib)}}},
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

// The class goes; the shared type library entry stays for the other controls that name it.
platform::HRESULT DllUnregisterServer() {
  platform::UnregisterScript(platform::HKEY_CLASSES_ROOT, RvPocket::Script());
  return platform::S_OK;
}

}  // extern "C"
