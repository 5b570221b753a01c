/*
 * Forwards a host's calls to one capture window, which exists between WM_CREATE and WM_DESTROY of
 * the control's window. Option text enters through put_Options or LoadPersistedText; StoreOptions
 * keeps it, remembers its channel and key, and hands it to the capture window if there is one,
 * while OnCreate passes the kept text to a window made later. Chat codes arrive through
 * AddMessage: a private session overrides the engine's channel, key and rates, and going public
 * puts back the remembered ones. State travels the other way, from the capture window through
 * OnState to the host's event. FinalRelease undoes the window's part and may run more than once.
 */
#include "Capture/Control/PgCapture.h"

#include <cstring>
#include <vector>

#include "Capture/Graph/MediaSources.h"
#include "kernel/base/AttributeList.h"
#include "shared/LogHook.h"
#include "transport/Utils/ParamList.h"

namespace Capture {

using namespace platform;

namespace {

constexpr const char* kSourceFile = "PgCapture.cpp";
constexpr const char* kWindowClass = "PgCaptureControl";

// These are macros so that __LINE__ gives the line of the call; inside a function it would give
// the same line for each message.
#define PGCAPTURE_LOG(text) Shared::LogLine("(%s:%i) %s\n", kSourceFile, __LINE__, text)
#define PGCAPTURE_FAILURE(text) Shared::LogLine("### FAILURE ### (%s:%i) %s\n", kSourceFile, __LINE__, text)

// A chat message starts with its text's byte count, big-endian.
constexpr int kCountBytes = 2;

// Limits are inclusive. With 0 and 3000000 as limits, 99999999 becomes 3000000, -7 becomes 0 and
// 64000 stays as it is.
int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// Sets "<prefix>" to the number of devices and "<prefix><index>" to each device's name.
void ListDevices(ZPRKernel::AttributeList& list, const char* prefix,
                 const std::vector<MediaSourceEntry>* devices) {
  // A null list counts as empty, so the host still gets a count of 0 and no names.
  const size_t count = devices != nullptr ? devices->size() : 0;
  list.SetInt(prefix, static_cast<int>(count));
  for (size_t i = 0; i < count; ++i)
    list.Set((std::string(prefix) + std::to_string(i)).c_str(), (*devices)[i].name.c_str());
}

}  // namespace

CPgCapture::CPgCapture(IUnknown* outer, ModuleLockCount* module)
    : WindowedControl(outer, module, CLSID_PgCapture, DIID__IPgXCaptureEvents, kWindowClass) {}

// Covers a control whose window was never made or is already gone; after WM_DESTROY this second
// run finds everything released.
CPgCapture::~CPgCapture() { FinalRelease(); }

void CPgCapture::Init() {
  Shared::LogScope("CPgCapture::Init");
  // The lists may exist already (the library was loaded again): nothing to do then.
  if (CMediaSources::Init(kListedDevices) < 0) PGCAPTURE_FAILURE("Can't init media sources. done.");
}

void CPgCapture::Free() { CMediaSources::Deinit(); }

HRESULT CPgCapture::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // IChatSite is answered with the IPgXCapture pointer, which carries AddMessage and put_Target as
  // well. The persistence pointer likewise serves both of its IIDs, because IPersistStreamInit
  // derives from IPersist.
  if (iid == IID_IChatSite) return GetInterface(static_cast<IPgXCapture*>(this), out);
  if (iid == IID_IPersistStreamInit || iid == IID_IPersist)
    return GetInterface(static_cast<IPersistStreamInit*>(this), out);
  return WindowedControl::NonDelegatingQueryInterface(iid, out);
}

// --- The window ---

LRESULT CPgCapture::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: OnCreate(window); return 0;
    case WM_SIZE: FitCaptureWindow(window); return 0;
    // Breaks instead of returning, so the message still gets its default handling after the
    // capture window is freed.
    case WM_DESTROY: FinalRelease(); break;
    default: break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

void CPgCapture::OnCreate(HWND window) {
  Shared::LogScope("CPgCapture::OnCreate");
  // The capture window receives the option text as it stands now; later changes reach it through
  // SetParams in StoreOptions.
  m_pCaptureWindow.reset(CCaptureWindow::CreateView(SW_SHOW, window, m_szOptions.c_str(), this, &m_Wizard));
  FitCaptureWindow(window);
}

void CPgCapture::FitCaptureWindow(HWND window) {
  // WM_SIZE can arrive while there is no capture window, and then there is nothing to fit.
  // OnCreate calls this again once the window is made.
  if (!m_pCaptureWindow || m_pCaptureWindow->Window() == nullptr) return;
  RECT client{};
  GetClientRect(window, &client);
  MoveWindow(m_pCaptureWindow->Window(), 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
}

// Runs on WM_DESTROY and again from the destructor, so each step must tolerate having been done
// already. m_szOptions is left alone: the text can still be read and saved after the window is
// gone.
void CPgCapture::FinalRelease() {
  Shared::LogScope("CPgCapture::FinalRelease");
  if (m_lpTargetDisp) PGCAPTURE_LOG("attempt to m_lpTargetDisp->Release...");
  m_lpTargetDisp.Reset();
  FreeCaptureWindow();
  m_szChannel.reset();
  m_szRefKey.reset();
}

void CPgCapture::FreeCaptureWindow() {
  if (!m_pCaptureWindow) return;
  // Its destructor stops the capture; no state may reach the host on the way.
  m_pCaptureWindow->SetStateSink(nullptr);
  m_pCaptureWindow.reset();
}

void CPgCapture::OnState(int32_t state) {
  const Variant value(state);
  FireEvent(DISPID_PgXCaptureEvents_onstate, {value.Get()});
}

// --- Options ---

HRESULT CPgCapture::StoreOptions(const std::string& text) {
  // The text is kept and marked dirty before it is parsed. When Parse returns 0 the caller gets
  // E_FAIL, yet m_szOptions already holds the new text, while the remembered channel and key and
  // the capture window keep their former values.
  m_szOptions = text;
  SetDirty();
  Transport::CParamList list;
  if (list.Parse(text.c_str()) == 0) return E_FAIL;
  const char* channel = list.Find("ch");
  const char* refKey = list.Find("rk");
  // An absent parameter clears the remembered value instead of leaving the old one, and OnGoPublic
  // then leaves the engine's own value in place.
  m_szChannel = channel != nullptr ? std::optional<std::string>(channel) : std::nullopt;
  m_szRefKey = refKey != nullptr ? std::optional<std::string>(refKey) : std::nullopt;
  if (m_pCaptureWindow) m_pCaptureWindow->SetParams(text.c_str());
  return S_OK;
}

HRESULT CPgCapture::LoadPersistedText(const std::string& text) { return StoreOptions(text); }

HRESULT CPgCapture::put_Options(BSTR newVal) {
  Shared::LogScope("CPgCapture::put_Options");
  return StoreOptions(Utf8FromBstr(newVal));
}

HRESULT CPgCapture::get_Options(BSTR* pVal) {
  Shared::LogScope("CPgCapture::get_Options");
  if (pVal == nullptr) return E_POINTER;
  // Works on a copy, so the device entries added below never enter m_szOptions or the saved text.
  // Two cameras, for example, give videodevices as 2, with the names under videodevices0 and
  // videodevices1.
  ZPRKernel::AttributeList list(m_szOptions.c_str());
  const std::vector<MediaSourceEntry>* devices = nullptr;
  CMediaSources::GetVideoDevices(&devices);
  ListDevices(list, "videodevices", devices);
  // Cleared so that the video list can't be reported as audio devices if the next call leaves the
  // pointer unset.
  devices = nullptr;
  CMediaSources::GetAudioDevices(&devices);
  ListDevices(list, "audiodevices", devices);
  // The engine's current selection replaces whatever the option text says; without a capture
  // window the text's own values, if present, stand.
  if (m_pCaptureWindow) {
    list.SetInt("videodevice", m_pCaptureWindow->VideoDevice());
    list.SetInt("audiodevice", m_pCaptureWindow->AudioDevice());
  }
  const ZPRKernel::String text = list.Serialize();
  *pVal = BstrFromUtf8(text.GetBuffer() ? text.GetBuffer() : "");
  return *pVal ? S_OK : E_OUTOFMEMORY;
}

// --- Methods ---

HRESULT CPgCapture::Start() {
  Shared::LogScope("CPgCapture::Start");
  // Like the other commands below, fails until the control's window has made the capture window,
  // and again after it is destroyed.
  if (!m_pCaptureWindow) return E_FAIL;
  m_pCaptureWindow->Start();
  return S_OK;
}

HRESULT CPgCapture::Stop() {
  Shared::LogScope("CPgCapture::Stop");
  if (!m_pCaptureWindow) return E_FAIL;
  m_pCaptureWindow->Stop();
  return S_OK;
}

HRESULT CPgCapture::Setup() {
  Shared::LogScope("CPgCapture::Setup");
  if (!m_pCaptureWindow) return E_FAIL;
  POINT point{};
  GetCursorPos(&point);
  // Posted, not sent, so this method returns to the host before the menu message is handled. The
  // cursor's screen position is packed as two 16-bit halves: an x of -5, left of the primary
  // monitor, becomes 0xFFFB and reads back as -5 when taken as a signed short.
  PostMessage(m_pCaptureWindow->Window(), WM_CONTEXTMENU, kSetupMenuCommand,
              MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
  return S_OK;
}

HRESULT CPgCapture::TogglePreview() {
  Shared::LogScope("CPgCapture::TogglePreview");
  if (!m_pCaptureWindow) return E_FAIL;
  m_pCaptureWindow->TogglePreview();
  return S_OK;
}

HRESULT CPgCapture::AVIPlay() {
  Shared::LogScope("CPgCapture::AVIPlay");
  if (!m_pCaptureWindow) return E_FAIL;
  m_pCaptureWindow->AVIPlay();
  return S_OK;
}

HRESULT CPgCapture::AVIStop() {
  Shared::LogScope("CPgCapture::AVIStop");
  if (!m_pCaptureWindow) return E_FAIL;
  m_pCaptureWindow->AVIStop();
  return S_OK;
}

HRESULT CPgCapture::SendShot(BSTR bszComment) {
  Shared::LogScope("CPgCapture::SendShot");
  if (!m_pCaptureWindow) return E_FAIL;
  // The string must live until SendSnapshot returns, since only its pointer is passed. A null
  // comment stays null and is not turned into an empty name.
  const std::string name = bszComment != nullptr ? Utf8FromBstr(bszComment) : std::string();
  m_pCaptureWindow->SendSnapshot(bszComment != nullptr ? name.c_str() : nullptr);
  return S_OK;
}

// --- Chat ---

HRESULT CPgCapture::put_Target(IDispatch* target) {
  Shared::LogScope("CPgCapture::put_Target");
  if (target == nullptr) return E_POINTER;
  // The smart pointer takes its own reference and drops that of any earlier target. Null is
  // refused above, so the target is let go only by a replacement or by FinalRelease.
  m_lpTargetDisp = target;
  return S_OK;
}

// The client on and off codes succeed even without a capture window, whereas the snapshot and both
// session codes fail then. Message and Length are read only for the two session codes; unknown
// codes are accepted and ignored.
HRESULT CPgCapture::AddMessage(int16_t Code, BSTR Message, int16_t Length) {
  Shared::LogScope("CPgCapture::AddMessage");
  switch (Code) {
    case kChatClientOn:
      if (m_pCaptureWindow) m_pCaptureWindow->SetClientState(TRUE);
      return S_OK;
    case kChatClientOff:
      if (m_pCaptureWindow) m_pCaptureWindow->SetClientState(FALSE);
      return S_OK;
    case kChatPrivateAccepted: {
      const HRESULT hr = OnPrivateAccepted(Message, Length);
      if (FAILED(hr)) PGCAPTURE_FAILURE("failed OnPrivateAccepted. done.");
      return FAILED(hr) ? hr : S_OK;
    }
    case kChatGoPublic: {
      const HRESULT hr = OnGoPublic(Message, Length);
      if (FAILED(hr)) PGCAPTURE_FAILURE("failed OnGoPublic. done.");
      return FAILED(hr) ? hr : S_OK;
    }
    case kChatSnapshot:
      if (!m_pCaptureWindow) return E_FAIL;
      m_pCaptureWindow->SendSnapshot(kModeratorShotName);
      return S_OK;
    default: return S_OK;
  }
}

// Checks run from the outside in: window, Length, string size, then the count inside the message.
// For the 6-byte text ch="7" the count bytes are 00 06; with exactLength Length must be 8,
// otherwise it must be at least 9, as one more byte has to follow the text. On failure *text is
// untouched.
HRESULT CPgCapture::ReadChatText(BSTR message, int16_t length, bool exactLength, std::string* text) {
  if (!m_pCaptureWindow) {
    PGCAPTURE_FAILURE("NULL == m_pCaptureWindow. done.");
    return E_FAIL;
  }
  // Must come before the unsigned comparison below, as it also turns away negative lengths such as
  // -4.
  if (length <= kCountBytes) {
    PGCAPTURE_FAILURE("2 >= Length. done.");
    return E_INVALIDARG;
  }
  // The bytes read must lie inside the string the host passed, whatever Length claims.
  if (message == nullptr || static_cast<uint32_t>(length) > SysStringByteLen(message)) {
    PGCAPTURE_FAILURE("Length > message bytes. done.");
    return E_INVALIDARG;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(message);
  // Computed as int, so the largest count, 65535, plus 2 doesn't overflow when compared with
  // Length.
  const int count = (bytes[0] << 8) | bytes[1];
  if (exactLength && count + kCountBytes != length) {
    PGCAPTURE_FAILURE("nCount + 2 != Length. done.");
    return E_INVALIDARG;
  }
  if (!exactLength && count + kCountBytes >= length) {
    PGCAPTURE_FAILURE("nCount + 2 >= Length. done.");
    return E_INVALIDARG;
  }
  // Both length rules have ensured that count + 2 is at most Length, and Length at most the
  // string's bytes, so the copy stays inside the string.
  text->assign(reinterpret_cast<const char*>(bytes + kCountBytes), static_cast<size_t>(count));
  // The text ends at its first zero byte, as the parameter list reads it.
  text->resize(std::strlen(text->c_str()));
  return S_OK;
}

HRESULT CPgCapture::OnPrivateAccepted(BSTR message, int16_t length) {
  Shared::LogScope("CPgCapture::OnPrivateAccepted");
  std::string text;
  const HRESULT hr = ReadChatText(message, length, false, &text);
  if (FAILED(hr)) return hr;
  Transport::CParamList list;
  if (list.Parse(text.c_str()) == 0) {
    PGCAPTURE_FAILURE("NULL == pParser. done.");
    return E_OUTOFMEMORY;
  }
  // ReadChatText has already established that the capture window exists. Parameters the message
  // lacks leave the engine's settings as they are, and the remembered public channel and key are
  // not touched, so OnGoPublic can restore them.
  if (const char* refKey = list.Find("rk")) m_pCaptureWindow->SetRefKey(refKey);
  if (const char* channel = list.Find("ch")) m_pCaptureWindow->SetChannel(channel);
  // A viewer's numbers steer the broadcast: they are kept to what a session can carry.
  if (list.Find("b") != nullptr)
    m_pCaptureWindow->SetBandwidth(Clamp(list.GetInt("b", 0), 0, kMaxPrivateBandwidth));
  if (list.Find("fps") != nullptr)
    m_pCaptureWindow->SetFPS(Clamp(list.GetInt("fps", 0), 0, CCaptureWindow::kMaxFps));
  // The flag and all settings are in place before Reconnect, so the new connection starts with
  // them.
  m_nPrivateMode.exchange(1);
  m_pCaptureWindow->Reconnect();
  return S_OK;
}

HRESULT CPgCapture::OnGoPublic(BSTR message, int16_t length) {
  Shared::LogScope("CPgCapture::OnGoPublic");
  std::string text;
  // Only the message's form matters here: the text is checked but its content is not used.
  const HRESULT hr = ReadChatText(message, length, true, &text);
  if (FAILED(hr)) return hr;
  // These come from the last option text that parsed; without them the engine stays on the private
  // session's channel and key.
  if (m_szRefKey) m_pCaptureWindow->SetRefKey(m_szRefKey->c_str());
  if (m_szChannel) m_pCaptureWindow->SetChannel(m_szChannel->c_str());
  // 0: every media type of the channel at its own rate.
  m_pCaptureWindow->SetBandwidth(0);
  m_pCaptureWindow->SetFPS(0);
  m_nPrivateMode.exchange(0);
  m_pCaptureWindow->Reconnect();
  return S_OK;
}

// --- Dispatch members with arguments ---

HRESULT CPgCapture::SendShotMember(CPgCapture& self, const DispatchArguments& args, VARIANT*) {
  BSTR comment = nullptr;
  const HRESULT hr = args.Bstr(0, &comment);
  if (FAILED(hr)) return hr;
  return self.SendShot(comment);
}

HRESULT CPgCapture::AddMessageMember(CPgCapture& self, const DispatchArguments& args, VARIANT*) {
  int16_t code = 0;
  int16_t length = 0;
  BSTR message = nullptr;
  // Argument indexes follow the order Code, Message, Length. The first conversion that fails skips
  // the rest, and its error is returned without calling AddMessage.
  HRESULT hr = args.Short(0, &code);
  if (SUCCEEDED(hr)) hr = args.Bstr(1, &message);
  if (SUCCEEDED(hr)) hr = args.Short(2, &length);
  if (FAILED(hr)) return hr;
  return self.AddMessage(code, message, length);
}

HRESULT CPgCapture::TargetMember(CPgCapture& self, const DispatchArguments& args) {
  IDispatch* target = nullptr;
  const HRESULT hr = args.Dispatch(0, &target);
  if (FAILED(hr)) return hr;
  return self.put_Target(target);
}

}  // namespace Capture
