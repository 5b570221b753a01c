// The player control. Three threads reach it: the page's thread (every interface call, the
// window and its events), the loader thread (IPlayerSite) and the drawing thread (OnTick). The
// loader and drawing threads never touch the window: they post to it, and its own thread redraws
// and fires the events. Every message the loader side posts carries the generation of the
// connection it belongs to, so that a late report from an earlier connection is dropped instead
// of ending the connection the page has made since.
#include "TarvoXIE/Player/TarvoXCtrl.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TarvoXIE/FullScreen/DDrawWindow.h"
#include "TarvoXIE/Host/ChatConnection.h"
#include "TarvoXIE/Player/ChatRelay.h"
#include "TarvoXIE/Player/PlayerPicture.h"
#include "TarvoXIE/Widgets/Trace.h"
#include "codecs/Image/DibHeader.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ObjectSafety.h"
#include "platform/com/OleControl.h"
#include "platform/comhost/PersistedProperties.h"
#include "platform/comhost/WindowedControl.h"
#include "platform/core/Clock.h"
#include "platform/core/DestroyInPlace.h"
#include "platform/core/UrlScheme.h"
#include "platform/core/Utf16.h"
#include "platform/shell/Module.h"
#include "platform/sync/Event.h"
#include "platform/ui/Ui.h"
#include "relay/Utils/BitmapDownload.h"
#include "shared/ErrorText.h"
#include "shared/LogHook.h"
#include "transport/Loader/ConnectionGenerations.h"
#include "transport/Loader/Loader.h"
#include "transport/PlayerControl/PlayerControlParts.h"
#include "transport/Utils/ParamList.h"
#include "transport/Utils/PeriodicThread.h"

namespace TarvoXIE {

using Shared::CErrorText;
using Shared::LogLine;
using Shared::LogScope;

using namespace platform;

namespace {

constexpr const char* kWindowClass = "TarvoXIEPlayerControl";
constexpr const char* kTraceSource = "tarvoxCtrl";

// The messages every player control's worker threads post to its window, and the desktop's own;
// lParam is the connection generation.
using Transport::kPlayerBufferingMessage;
using Transport::kPlayerEndMessage;
using Transport::kPlayerEndOfStream;
using Transport::kPlayerRedrawMessage;
using Transport::kPlayerStatsMessage;
constexpr UINT kCloseFullScreenMessage = WM_USER + 4;
constexpr UINT kNoAccessMessage = WM_USER + 5;

// Context menu commands besides the sound ones.
constexpr UINT kFullscreenCommand = 100;
// What the library's accelerator table 202 gives for Escape: full screen off.
constexpr UINT kLeaveFullscreenCommand = 300;
constexpr WORD kFullscreenAccelerators = 202;

HINSTANCE OwnModule() { return ModuleOfAddress(reinterpret_cast<const void*>(&OwnModule)); }

bool IsWebAddress(const std::string& url) { return platform::IsWebUrl(url); }

// What a page may open as a clip: a web address, or a clip URL over one.
bool IsAllowedClipSource(const std::string& source) {
  return IsWebAddress(source) || platform::StartsWithScheme(source, "rvvp:http://") ||
         platform::StartsWithScheme(source, "rvvp:https://");
}

Transport::LoaderFactories PlayerFactories(std::shared_ptr<Transport::ConnectionGenerations> generations) {
  Transport::LoaderFactories factories;
  factories.session =
      Transport::MakeSessionsUnderGenerations(Transport::MakeLoaderSession, std::move(generations));
  return factories;
}

class CTarvoXCtrl;
using PlayerControlBase = WindowedControl<CTarvoXCtrl, ITarvoXCtrl>;

class CTarvoXCtrl final : public PlayerControlBase,
                          public PersistedProperties<CTarvoXCtrl>,
                          public SafetyOnEveryInterface<CTarvoXCtrl>,
                          public Transport::IPlayerSite,
                          public Transport::IPeriodicClient,
                          public IChatSink {
 public:
  CTarvoXCtrl(IUnknown* outer, ModuleLockCount* module)
      : PlayerControlBase(outer, module, CLSID_TarvoXCtrl, DIID__ITarvoXCtrlEvents, kWindowClass,
                          reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1))) {
    m_hMenu = CreatePopupMenu();
    if (m_hMenu) {
      AppendMenu(m_hMenu, MF_STRING, kFullscreenCommand, "Fullscreen");
      AppendMenu(m_hMenu, MF_SEPARATOR, 0, nullptr);
      Transport::AppendPlayerSoundItems(m_hMenu);
    }
    m_Loader->CreateThread();
  }

  // The loader's site closes first, so nothing the player does while it goes is reported back to
  // it; the loader goes (its thread joined) before anything its callbacks touch.
  ~CTarvoXCtrl() override {
    m_closing.Set();  // ends a report's delay, so closing the site need not wait for it
    m_Loader->CloseSite();
    m_Loader->Disconnect();
    m_pDrawThread.reset();
    platform::DestroyInPlace(m_Loader);
    CloseFullScreen();
    DestroyOwnWindow();
    m_frame.Clear();
    ReleaseLogo();
    if (m_hLogo) DeleteObject(m_hLogo);
    if (m_hMenu) DestroyMenu(m_hMenu);
    if (m_hAccelerators) DestroyAcceleratorTable(m_hAccelerators);
  }

  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == Capture::IID_IChatSite) return GetInterface(static_cast<Capture::IChatSite*>(this), out);
    if (iid == IID_IPersistStreamInit || iid == IID_IPersist)
      return GetInterface(static_cast<IPersistStreamInit*>(this), out);
    if (iid == IID_IPersistPropertyBag) return GetInterface(static_cast<IPersistPropertyBag*>(this), out);
    if (iid == IID_IObjectSafety) return GetInterface(static_cast<IObjectSafety*>(this), out);
    return PlayerControlBase::NonDelegatingQueryInterface(iid, out);
  }

  // IChatSite
  HRESULT AddMessage(int16_t Code, BSTR Message, int16_t Length) override {
    const auto* bytes = reinterpret_cast<const uint8_t*>(Message);
    // The declared length is checked against the bytes the string really holds.
    const size_t available = Message ? SysStringByteLen(Message) : 0;
    if (IsChatLineCode(Code)) {
      ChatLine line;
      const HRESULT hr = ParseChatLine(Code, bytes, available, Length, &line);
      if (FAILED(hr)) return hr;
      OnReceived(std::move(line), true);
      return S_OK;
    }
    if (Code == kChatCodePrivate) {
      std::string text;
      HRESULT hr = ParsePrivateChannel(bytes, available, Length, &text);
      if (FAILED(hr)) return hr;
      std::unique_ptr<Transport::CParamList> list = Transport::CParamList::Create(text.c_str());
      if (!list) return Fail(E_OUTOFMEMORY, "Out of memory.");
      if (const char* key = list->Find("rk")) m_referenceKey = key;
      if (const char* channel = list->Find("ch")) m_channel = channel;
      return connect();
    }
    if (Code == kChatCodePublic) {
      const HRESULT hr = CheckPublicChannel(bytes, available, Length);
      if (FAILED(hr)) return hr;
      if (m_publicReferenceKey) m_referenceKey = *m_publicReferenceKey;
      if (m_publicChannel) m_channel = *m_publicChannel;
      return connect();
    }
    return S_OK;
  }
  HRESULT put_Target(IDispatch* target) override {
    m_history.Clear();
    if (target == nullptr) return E_POINTER;
    m_pChatTarget = ComPtr<IDispatch>(target);
    return S_OK;
  }

  // ITarvoXCtrl
  HRESULT get_src(BSTR* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    m_bSrcSet = true;
    return Text(Utf16ToUtf8(m_src), pVal);
  }
  HRESULT put_src(BSTR newVal) override {
    const std::u16string value = newVal ? std::u16string(newVal, SysStringLen(newVal)) : std::u16string();
    if (m_bSrcSet && value == m_src) return S_OK;
    if (Untrusted() && m_mode == Transport::kModeClipFile && !IsAllowedClipSource(Utf16ToUtf8(value)))
      return Fail(E_ACCESSDENIED, "Access denied.");
    m_src = value;
    m_bSrcSet = true;
    return S_OK;
  }
  HRESULT get_UserName(BSTR* pVal) override { return Text(m_userName, pVal); }
  HRESULT put_UserName(BSTR newVal) override { return PutText(newVal, m_userName); }
  HRESULT get_Password(BSTR* pVal) override { return Text(m_password, pVal); }
  HRESULT put_Password(BSTR newVal) override { return PutText(newVal, m_password); }
  HRESULT get_Channel(BSTR* pVal) override { return Text(m_channel, pVal); }
  // A null text names no channel: refused, the channel stays.
  HRESULT put_Channel(BSTR newVal) override {
    if (newVal == nullptr) return E_INVALIDARG;
    PutText(newVal, m_channel);
    m_publicChannel = m_channel;
    return S_OK;
  }
  HRESULT get_ReferenceKey(BSTR* pVal) override { return Text(m_referenceKey, pVal); }
  HRESULT put_ReferenceKey(BSTR newVal) override {
    if (newVal == nullptr) return E_INVALIDARG;
    PutText(newVal, m_referenceKey);
    m_publicReferenceKey = m_referenceKey;
    return S_OK;
  }
  HRESULT get_buffertime(int32_t* pVal) override {
    return Number(m_bufferTime, pVal, "Invalid buffertime 1.");
  }
  HRESULT put_buffertime(int32_t newVal) override {
    m_bufferTime = Transport::ClampProperty(newVal, kMinBufferTime, kMaxBufferTime);
    return S_OK;
  }
  HRESULT get_bandwidth(int32_t* pVal) override { return Number(m_bandwidth, pVal, "Invalid Bandwidth 1."); }
  HRESULT put_bandwidth(int32_t newVal) override {
    m_bandwidth = Transport::ClampProperty(newVal, kMinBandwidth, kMaxBandwidth);
    m_publicBandwidth = m_bandwidth;
    return S_OK;
  }
  HRESULT get_Bufferalg(int32_t* pVal) override { return Number(m_bufferAlg, pVal, "Invalid Bufferalg 1."); }
  HRESULT put_Bufferalg(int32_t newVal) override {
    m_bufferAlg = Transport::ClampProperty(newVal, kMinBufferAlg, kMaxBufferAlg);
    return S_OK;
  }
  // S_OK whatever happened: pages call connect without catching and learn of a refusal from
  // StateString, which carries the reason set here.
  HRESULT connect() override {
    m_bOwnFailure = FAILED(Connect());
    m_bFrameShown = 0;
    m_bUser = 1;
    m_stats.Restart(NowMs());
    return S_OK;
  }
  HRESULT disconnect() override {
    CloseFullScreen();
    m_bUser = 1;
    m_Loader->Disconnect();
    return S_OK;
  }
  HRESULT get_StateString(BSTR* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    if (m_bConnected) return Text("Connected.", pVal);
    const std::string reason = m_bOwnFailure ? ErrorText() : m_Loader->GetErrorText();
    return Text(reason.empty() ? std::string("Disconnected.") : "Disconnected: " + reason, pVal);
  }
  HRESULT Pause() override {
    m_Loader->Pause();
    return S_OK;
  }
  HRESULT Resume() override {
    m_Loader->Resume();
    return S_OK;
  }
  HRESULT LoadVMail(BSTR newUIN, BSTR newUID) override {
    m_bPlayOnConnect = 0;
    if (newUIN == nullptr || newUID == nullptr) return Fail(E_POINTER, "Invalid uin or uid.");
    if (!m_Loader->SetVMail(Utf8FromBstr(newUIN).c_str(), Utf8FromBstr(newUID).c_str()))
      return Fail(E_FAIL, "Can't set VMail parameters.");
    m_mode = Transport::kModeVideoMail;
    return connect();
  }
  HRESULT Play() override {
    m_bPlayOnConnect = 1;
    m_Loader->Play();
    return S_OK;
  }
  HRESULT Stop() override {
    m_Loader->Stop();
    return S_OK;
  }
  HRESULT get_mode(int32_t* pVal) override { return Number(m_Loader->GetMode(), pVal, "Invalid mode 1."); }
  HRESULT put_mode(int32_t newVal) override {
    if (newVal < kMinMode || newVal > kMaxMode) return Fail(E_INVALIDARG, "Invalid mode 2.");
    // A page may not have the modem dial a number it names.
    if (Untrusted() && newVal == Transport::kModeModem) return Fail(E_ACCESSDENIED, "Access denied.");
    m_mode = newVal;
    m_Loader->SetMode(newVal);
    return S_OK;
  }
  HRESULT put_Options(BSTR newVal) override {
    m_options = Utf8FromBstr(newVal);
    std::unique_ptr<Transport::CParamList> list = Transport::CParamList::Create(m_options.c_str());
    if (!list) return Fail(E_FAIL, "Out of memory.");
    const char* logo = list->Find("customlogo");
    if (logo == nullptr) return S_OK;
    if (Untrusted() && !IsWebAddress(logo)) return Fail(E_ACCESSDENIED, "Access denied.");
    std::optional<Dib24> picture = ZPRRelay::LoadBitmapFromUrl(logo);
    if (picture) {
      if (m_hLogo) DeleteObject(m_hLogo);
      ReleaseLogo();
      m_hLogo = CreateBitmapFromDib(std::move(*picture));
    }
    PrepareLogo();
    return S_OK;
  }
  HRESULT put_Input(BSTR newVal) override {
    const std::string text = Utf8FromBstr(newVal);
    const int mode = m_Loader->GetMode();
    if (mode == Transport::kModeZprSource || mode == Transport::kModeModem) m_Loader->SendInput(text.c_str());
    return S_OK;
  }

  // IPlayerSite, on the loader thread.
  void OnLoadedVideo(int width, int height) override {
    m_extent.SetPixels(width, std::abs(height));
    if (m_frame.Take(*m_Loader, width, height)) m_bFrameShown = 1;
  }
  // Only the full-screen window shows sound (its level display).
  void OnLoadedAudio(const uint8_t* pcm, int length) override {
    if (pcm == nullptr || length <= 0) return;
    std::lock_guard<std::recursive_mutex> hold(m_windowLock);
    if (m_pDDrawWindow) m_pDDrawWindow->PutAudio(pcm, static_cast<unsigned>(length));
  }
  void OnStats(int frameRateMilli, int videoBitRate, int audioBitRate) override {
    m_stats.Put(frameRateMilli, videoBitRate, audioBitRate);
    Post(kPlayerStatsMessage, 0);
  }
  void OnConnected() override {
    m_bConnected = 1;
    SetErrorText("Connected.");
  }
  void OnDisconnected() override {
    m_bConnected = 0;
    // A report of a connection the page has replaced ends nothing of the new one.
    if (m_generations->Stale()) return;
    CloseFullScreen();
    m_Loader->Disconnect();
    SetErrorText("Disconnected. " + m_Loader->GetErrorText());
    m_post.PostEndLater(Transport::kPlayerDisconnection, m_generations->loader, m_closing);
  }
  void OnNoAccess(int code) override {
    if (m_generations->Stale()) return;
    CloseFullScreen();
    m_Loader->Disconnect();
    Post(kNoAccessMessage, static_cast<WPARAM>(code));
  }
  void OnEndOfStream() override {
    if (m_generations->Stale()) return;
    CloseFullScreen();
    SetErrorText("End of stream");
    m_post.PostEndLater(kPlayerEndOfStream, m_generations->loader, m_closing);
  }
  void OnBuffering(int percent) override { Post(kPlayerBufferingMessage, static_cast<WPARAM>(percent)); }
  int GetPlayOnConnect() override { return m_bPlayOnConnect; }
  void* GetWindow() override { return m_post.Get(); }

  // IPeriodicClient, on the drawing thread: one of the kPlayerTick results.
  int OnTick(int* state) override {
    if (state == nullptr) return Transport::kPlayerTickNoState;
    if (!m_frame.NewSince(state)) return Transport::kPlayerTickUnchanged;
    std::lock_guard<std::recursive_mutex> window(m_windowLock);
    if (m_pDDrawWindow) {
      DrawFullScreen();
      return Transport::kPlayerTickDrawn;
    }
    if (!m_frame.HasPicture()) return Transport::kPlayerTickNoPicture;
    Post(kPlayerRedrawMessage, 0);
    return Transport::kPlayerTickDrawn;
  }

  // Hands the newest picture to the full-screen window, under the window lock. The picture is
  // copied under the frame lock first: the loader may grow the buffer, and the stream's end
  // frees it, while the window takes its own copy.
  void DrawFullScreen() {
    bool copied = false;
    m_frame.WithPicture([&](const uint8_t* bits, size_t length, const uint8_t* header) {
      if (length == 0) return;
      m_fullScreenBits.assign(bits, bits + length);
      std::memcpy(m_fullScreenHeader, header, sizeof m_fullScreenHeader);
      copied = true;
    });
    if (!copied) return;
    m_pDDrawWindow->DrawFrame(m_fullScreenBits.data(), static_cast<unsigned>(m_fullScreenBits.size()),
                              reinterpret_cast<const BITMAPINFO*>(m_fullScreenHeader), &m_fullScreenCopyLock);
  }

  // IChatSink: a line typed in the full-screen window goes to the chat component.
  void FireMessage(BSTR text) override {
    LogScope("CTarvoXCtrl::FireMessage");
    if (text == nullptr) return TraceStep(kTraceSource, __LINE__, "NULL == bstr. done.");
    if (!m_pChatTarget) return TraceStep(kTraceSource, __LINE__, "no connection...");
    // A chat component without the sending interface drops the line.
    ComPtr<IChatConnection> connection;
    if (SUCCEEDED(m_pChatTarget->QueryInterface(IID_IChatConnection, connection.OutVoid()))) {
      const std::u16string line(text, SysStringLen(text));
      const size_t characters = ChatSendLength(line);
      LogLine("(%s:%i) Message: %s.\n", kTraceSource, __LINE__, Utf16ToUtf8(line).c_str());
      connection->PutMessage(1, text, static_cast<int32_t>(characters * 2));
    }
    TraceStep(kTraceSource, __LINE__, "done.");
  }

 private:
  friend PlayerControlBase;

  friend class PersistedProperties<CTarvoXCtrl>;

  friend class Transport::PlayerContract<CTarvoXCtrl>;
  using Contract = Transport::PlayerContract<CTarvoXCtrl>;
  // The desktop control keeps its mode with the shared properties.
  static std::span<const PersistedProperty<CTarvoXCtrl>> PersistedPropertyTable() {
    return Contract::PersistedTable<true>();
  }
  std::string SrcText() const { return Utf16ToUtf8(m_src); }

  // The chat target goes with the page.
  HRESULT Close(uint32_t saveOption) override {
    CloseFullScreen();
    m_pChatTarget.Reset();
    return PlayerControlBase::Close(saveOption);
  }

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    const bool current = static_cast<uint32_t>(lParam) == m_generations->requested;
    switch (message) {
      case WM_CREATE:
        m_post.Set(window);
        PrepareLogo();
        m_Loader->Start();
        return 0;
      case WM_DESTROY: m_pChatTarget.Reset(); break;
      case WM_ERASEBKGND: return 1;
      case WM_PAINT:
        Transport::PaintPlayerWindow(window, [this](HDC dc, const RECT& bounds) { Draw(dc, bounds); });
        return 0;
      case WM_RBUTTONDOWN: ShowMenu(window, lParam); return 0;
      case WM_COMMAND: OnCommand(LOWORD(wParam)); return 0;
      case kPlayerStatsMessage:
        if (current) OnStatsMessage();
        return 0;
      case kPlayerEndMessage:
        if (current) OnEndMessage(window, wParam);
        return 0;
      case kPlayerBufferingMessage:
        if (current) FireInt(DISPID_TarvoXCtrlEvents_onbuffering, static_cast<int>(wParam));
        return 0;
      case kCloseFullScreenMessage: CloseFullScreen(); return 0;  // the full-screen window asks
      case kNoAccessMessage:
        if (!current) return 0;
        CloseFullScreen();
        FireInt(DISPID_TarvoXCtrlEvents_onnoaccess, static_cast<int>(wParam));
        return 0;
      case kPlayerRedrawMessage: RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); return 0;
      case WM_NCDESTROY: m_post.Set(nullptr); break;
      default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }

  // From the loader and drawing threads; a report carries the current connection's generation.
  void Post(UINT message, WPARAM wParam) { Post(message, wParam, m_generations->loader); }
  void Post(UINT message, WPARAM wParam, uint32_t generation) { m_post.Post(message, wParam, generation); }

  HRESULT Fail(HRESULT hr, const std::string& text) {
    SetErrorText(text);
    return hr;
  }
  static HRESULT Text(const std::string& text, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = BstrFromUtf8(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Number(int value, int32_t* out, const char* failure) {
    if (out == nullptr) return Fail(E_POINTER, failure);
    *out = value;
    return S_OK;
  }
  // A null text is the empty text.
  HRESULT PutText(BSTR value, std::string& target) {
    target = Utf8FromBstr(value);
    SetDirty();
    return S_OK;
  }
  void SetErrorText(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_textLock);
    m_ErrorText.Format("%s", text.c_str());
  }
  std::string ErrorText() {
    std::lock_guard<std::mutex> hold(m_textLock);
    return m_ErrorText.GetText();
  }

  // connect's work: the checks, the drawing thread once, the connect packet and the loader's new
  // source under a new generation.
  HRESULT Connect() {
    if (Untrusted()) {
      const int mode = m_Loader->GetMode();
      if (mode == Transport::kModeModem) return Fail(E_ACCESSDENIED, "Access denied.");
      if (mode == Transport::kModeClipFile && !IsAllowedClipSource(Utf16ToUtf8(m_src)))
        return Fail(E_ACCESSDENIED, "Access denied.");
    }
    if (!m_bSrcSet) return Fail(E_INVALIDARG, "Invalid src 1.");
    if (m_src.empty()) return Fail(E_INVALIDARG, "Invalid src 2.");
    if (!Transport::StartPlayerDrawing(&m_pDrawThread, this)) return Fail(E_OUTOFMEMORY, "Out of memory.");
    auto packet =
        Transport::MakePlayerConnectPacket(m_userName, m_password, m_bandwidth, m_bufferAlg, m_channel, m_referenceKey);
    m_bConnected = 0;
    ++m_generations->requested;
    if (!m_Loader->SetSrc(Utf16ToUtf8(m_src).c_str(), 1, std::move(packet),
                          static_cast<uint32_t>(m_bufferTime)))
      return Fail(E_FAIL, m_Loader->GetErrorText());
    return S_OK;
  }

  void OnCommand(UINT command) {
    if (command == kFullscreenCommand) {
      OnFullscreen();
    } else if (command == kLeaveFullscreenCommand) {
      CloseFullScreen();
    } else {
      Transport::RunPlayerSoundCommand(command, *m_Loader, m_hMenu, &m_bMute);
    }
  }

  // Full screen only while connected and where DirectDraw is.
  void ShowMenu(HWND window, LPARAM lParam) {
    if (!m_hMenu) return;
    const bool fullScreen = m_bConnected && CDDrawWindow::IsDDrawAvailable();
    EnableMenuItem(m_hMenu, kFullscreenCommand, MF_BYCOMMAND | (fullScreen ? MF_ENABLED : MF_GRAYED));
    Transport::EnablePlayerSoundItems(m_hMenu, m_bConnected);
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(window, &at);
    TrackPopupMenu(m_hMenu, TPM_LEFTBUTTON, at.x, at.y, 0, window, nullptr);
  }

  void OnStatsMessage() {
    int fps = 0, video = 0, audio = 0;
    if (!m_stats.Due(NowMs(), &fps, &video, &audio)) return;
    const Variant a(fps), b(video), c(audio);
    FireEvent(DISPID_TarvoXCtrlEvents_onstats, {a.Get(), b.Get(), c.Get()});
  }

  void OnEndMessage(HWND window, WPARAM kind) {
    CloseFullScreen();
    m_bFrameShown = 0;
    if (kind == kPlayerEndOfStream) {
      FireInt(DISPID_TarvoXCtrlEvents_onbuffering, 100);
    } else if (m_bUser) {
      FireEvent(DISPID_TarvoXCtrlEvents_ondisconnect, {});
    }
    m_bUser = 0;
    m_frame.Clear();
    if (IsWindow(window)) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }

  void FireInt(DISPID id, int value) {
    const Variant argument(value);
    FireEvent(id, {argument.Get()});
  }

  // Menu command 100: full screen on or off, only while connected. The window gets the chat
  // boxes when the page has a chat target, and the lines received so far.
  void OnFullscreen() {
    LogScope("CTarvoXCtrl::OnFullscreen");
    if (!m_bConnected) return;
    {
      std::lock_guard<std::recursive_mutex> hold(m_windowLock);
      if (m_pDDrawWindow) {
        CloseFullScreenLocked();
        return;
      }
      const HWND owner = Window();
      if (owner == nullptr) return;
      TraceStep(kTraceSource, __LINE__, "attempt to m_pDDrawWindow = new CDDrawWindow...");
      const bool chat = static_cast<bool>(m_pChatTarget);
      IChatSink* sink = chat ? static_cast<IChatSink*>(this) : nullptr;
      m_pDDrawWindow = new (std::nothrow) CDDrawWindow(owner, 0, 0, sink, chat ? 1 : 0);
      if (!m_pDDrawWindow) return SetErrorText("Out of memory.");
      if (!m_hAccelerators)
        m_hAccelerators = LoadAccelerators(OwnModule(), MAKEINTRESOURCE(kFullscreenAccelerators));
      TraceStep(kTraceSource, __LINE__, "attempt to m_pDDrawWindow->Create...");
      // A window that could not be set up draws nothing; it closes as any other.
      m_pDDrawWindow->Create(owner, m_hAccelerators);
    }
    for (const ChatLine& line : m_history.Lines()) ShowChatLine(line);
  }

  // Forgets the full-screen window, which then ends on its own thread.
  void CloseFullScreen() {
    std::lock_guard<std::recursive_mutex> hold(m_windowLock);
    CloseFullScreenLocked();
  }
  void CloseFullScreenLocked() {
    CDDrawWindow* window = m_pDDrawWindow;
    m_pDDrawWindow = nullptr;
    if (window) window->Close();
  }

  // Chat lines are kept for the full-screen window, and shown there while it is open.
  void OnReceived(ChatLine line, bool keep) {
    ShowChatLine(line);
    if (keep) m_history.Add(std::move(line));
  }
  void ShowChatLine(const ChatLine& line) {
    std::lock_guard<std::recursive_mutex> hold(m_windowLock);
    if (!m_pDDrawWindow) return;
    m_pDDrawWindow->OutputString((line.name + "> ").c_str(), line.nameColour);
    m_pDDrawWindow->OutputString(Utf16ToUtf8(line.text).c_str(), line.textColour);
    m_pDDrawWindow->OutputString("\n", line.textColour);
  }

  void PrepareLogo() {
    if (!m_hLogo) m_hLogo = MakePlayerLogo();
    if (!m_hLogo) return SetErrorText("Can't load bitmap logo.");
    BITMAP info{};
    GetObject(m_hLogo, sizeof info, &info);
    m_logoWidth = info.bmWidth;
    m_logoHeight = info.bmHeight;
    ReleaseLogo();
    m_hLogoDC = CreateCompatibleDC(nullptr);
    if (!m_hLogoDC) return SetErrorText("Out of resources.");
    m_hOldLogo = SelectObject(m_hLogoDC, m_hLogo);
    if (HWND window = Window()) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
  void ReleaseLogo() {
    if (!m_hLogoDC) return;
    SelectObject(m_hLogoDC, m_hOldLogo);
    DeleteDC(m_hLogoDC);
    m_hLogoDC = nullptr;
  }

  void Draw(HDC dc, const RECT& bounds) {
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return;
    const bool drawn = m_frame.WithPicture([&](const uint8_t* bits, size_t length, const uint8_t* header) {
      DrawPictureScaled(dc, bounds, bits, length, header);
    });
    if (!drawn && (!m_bConnected || !m_bFrameShown)) DrawLogoCentred(dc, bounds, m_hLogoDC, m_logoWidth, m_logoHeight);
  }

  static HRESULT AddMessageMember(CTarvoXCtrl& self, const DispatchArguments& args, VARIANT*) {
    int16_t code = 0, length = 0;
    BSTR message = nullptr;
    HRESULT hr = args.Short(0, &code);
    if (SUCCEEDED(hr)) hr = args.Bstr(1, &message);
    if (SUCCEEDED(hr)) hr = args.Short(2, &length);
    if (FAILED(hr)) return hr;
    return self.AddMessage(code, message, length);
  }
  static HRESULT PutTargetMember(CTarvoXCtrl& self, const DispatchArguments& args) {
    IDispatch* target = nullptr;
    const HRESULT hr = args.Dispatch(0, &target);
    if (FAILED(hr)) return hr;
    return self.put_Target(target);
  }

  // Hosts read the events' names from the class information.
  static constexpr const auto& kEventNames = kTarvoXCtrlEventNames;
  // Pages read the texts as well as write them; the chat site's two members follow the shared ones.
  static constexpr auto kMembers = Contract::Members<Transport::PlayerTextAccess::kReadAnyValue>(
      {.userName = TextGet<&CTarvoXCtrl::get_UserName>,
       .password = TextGet<&CTarvoXCtrl::get_Password>,
       .channel = TextGet<&CTarvoXCtrl::get_Channel>,
       .referenceKey = TextGet<&CTarvoXCtrl::get_ReferenceKey>},
      {{.id = Capture::DISPID_ChatSite_AddMessage, .name = "AddMessage", .arguments = 3, .method = AddMessageMember},
       {.id = Capture::DISPID_ChatSite_Target, .name = "Target", .put = PutTargetMember}});

  Transport::PlayerWindowPost m_post;

  std::u16string m_src;
  bool m_bSrcSet = false;
  std::string m_userName = "none";
  std::string m_password;  // no built-in password: a page that needs one sets it
  std::string m_channel = "none";
  std::string m_referenceKey = "none";
  std::optional<std::string> m_publicChannel;
  std::optional<std::string> m_publicReferenceKey;
  int m_bufferTime = Transport::kDefaultBufferTime;
  int m_bandwidth = Transport::kDefaultBandwidth;
  int m_publicBandwidth = Transport::kDefaultBandwidth;
  int m_bufferAlg = Transport::kDefaultBufferAlg;
  int m_mode = Transport::kModeHttpStream;
  int m_bMute = 0;
  std::string m_options;
  ControlExtent m_extent{Transport::kPlayerInitialExtent, Transport::kPlayerInitialExtent};

  std::mutex m_textLock;
  CErrorText m_ErrorText;
  // connect failed before the loader had the source: StateString shows the control's own text.
  std::atomic<bool> m_bOwnFailure{false};

  Transport::PlayerFrame m_frame;

  std::atomic<int> m_bConnected{0};
  std::atomic<int> m_bFrameShown{0};
  std::atomic<int> m_bUser{0};
  std::atomic<int> m_bPlayOnConnect{1};
  Transport::PlayerStats m_stats{NowMs()};

  ComPtr<IDispatch> m_pChatTarget;
  ChatHistory m_history;

  // The full-screen window while it is open, under the window lock; the loader and drawing
  // threads feed it. Taken before the frame's lock.
  std::recursive_mutex m_windowLock;
  CDDrawWindow* m_pDDrawWindow = nullptr;
  HACCEL m_hAccelerators = nullptr;
  // The drawing thread's copy of the picture it hands the full-screen window.
  std::vector<uint8_t> m_fullScreenBits;
  uint8_t m_fullScreenHeader[Transport::CLoader::kHeaderSize] = {};
  std::mutex m_fullScreenCopyLock;

  HBITMAP m_hLogo = nullptr;
  int m_logoWidth = 0;
  int m_logoHeight = 0;
  HDC m_hLogoDC = nullptr;
  HGDIOBJ m_hOldLogo = nullptr;
  HMENU m_hMenu = nullptr;

  platform::Event m_closing{EventKind::Manual};

  std::shared_ptr<Transport::ConnectionGenerations> m_generations =
      std::make_shared<Transport::ConnectionGenerations>();
  std::unique_ptr<Transport::CPeriodicThread> m_pDrawThread;
  // Deleted in place (platform::DestroyInPlace): the loader's destructor closes its site and joins
  // its thread while this pointer still names it, so a callback in flight still finds it.
  std::unique_ptr<Transport::CLoader> m_Loader =
      std::make_unique<Transport::CLoader>(this, Transport::kModeHttpStream, PlayerFactories(m_generations));
};

}  // namespace

HRESULT CreateTarvoXCtrl(ModuleLockCount* module, IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  return MakeComObject<CTarvoXCtrl>(iid, out, outer, module);
}

}  // namespace TarvoXIE
