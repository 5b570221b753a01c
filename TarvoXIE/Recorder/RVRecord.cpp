// The recorder control. Its window holds one child dialog (resource 122) with the capture control,
// the player control, the buttons, the status line and the progress bar. Everything runs on the
// page's thread except the uploader's thread, which only posts: the progress to the bar and the
// end of the upload to the dialog.
#include "TarvoXIE/Recorder/RVRecord.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "Capture/Interfaces/PgXCapture.h"
#include "TarvoXIE/Player/TarvoXCtrl.h"
#include "platform/com/ObjectSafety.h"
#include "platform/com/Variant.h"
#include "platform/comhost/ControlHost.h"
#include "platform/comhost/PersistedProperties.h"
#include "platform/comhost/WindowedControl.h"
#include "platform/core/UrlScheme.h"
#include "platform/core/Utf16.h"
#include "platform/shell/Folders.h"
#include "platform/shell/Module.h"
#include "platform/ui/Ui.h"
#include "transport/Utils/ParamList.h"
#include "transport/Utils/PostUploader.h"

namespace TarvoXIE {

using namespace platform;

RecorderButtons ButtonsFromState(int32_t state) {
  const bool sending = (state & Capture::kStateSending) != 0;
  const bool fromFile = (state & Capture::kStateFromFile) != 0;
  const bool capturing = (state & (Capture::kStateCapturingVideo | Capture::kStateCapturingAudio)) != 0;
  RecorderButtons buttons;
  buttons.mirror = (state & Capture::kStatePreview) != 0;
  buttons.recordStop = sending;
  buttons.record = !sending;
  buttons.play = !sending && fromFile && !capturing && buttons.mirror;
  buttons.playStop = !sending && fromFile && capturing;
  return buttons;
}

std::string StatisticsLine(int32_t fps, int32_t bandwidth, int32_t bandwidthAudio) {
  const float shownFps = std::ceil(static_cast<float>(fps) * 0.01f) * 0.1f;
  const float shownRate = std::ceil(static_cast<float>(bandwidth + bandwidthAudio) * 0.01f) * 0.1f;
  // Both figures are rounded up to tenths, so tenths are what is shown: six decimals only showed
  // single-precision noise ("12.400001") and ran past the end of the preview's status field.
  char line[128];
  std::snprintf(line, sizeof line, "playing: %.1f fps, %.1f kbit/s", static_cast<double>(shownFps),
                static_cast<double>(shownRate));
  return line;
}

std::string RecordingOptions(const std::string& clipPath, const std::string& pageOptions) {
  // No password is built in: the clip-file session needs none, and these options travel with
  // every clip.
  return "fixaddress=\"y\" waitclient=\"n\" ch=\"file\" rk=\"file\" u=\"user\" p=\"\" a=\"" + clipPath +
         "\" b=\"3000000\" stype=\"3\" toolbar=\"0\" " + pageOptions;
}

bool IsUploadAddress(const std::string& url) { return platform::IsWebUrl(url); }

namespace {

constexpr const char* kWindowClass = "TarvoXIERecorderControl";
// What the capture control is hosted with: a clip-file session without its toolbar.
constexpr const char* kCaptureInitialOptions = "stype=\"3\" toolbar=\"0\"";
// The player's set-up for the recorder's clip.
constexpr int32_t kPlayerClipMode = 3;
constexpr const char* kPlayerUser = "Guest";
constexpr const char* kPlayerChannel = "PelganOn186";
constexpr const char* kPlayerReferenceKey = "Public";
// The preview's connection.
constexpr int32_t kPreviewBufferAlg = 0;
constexpr int32_t kPreviewBufferTime = 10000;
constexpr int32_t kPreviewBandwidth = 3000000;
constexpr int kProgressMax = 100;
// WM_CREATE's answer that refuses the window: it is destroyed and its creation gives null.
constexpr LRESULT kCreateRefused = -1;

// The extent before the container sets one: the dialog's size (335 by 270 dialog units).
constexpr int kDialogWidthPixels = 335 * kDialogBaseUnitX / 4;
constexpr int kDialogHeightPixels = 270 * kDialogBaseUnitY / 8;

// The buttons an upload disables, and the end of the upload enables again.
constexpr int kButtonsLockedByUpload[] = {kRecorderPreviewStart, kRecorderPreviewStop, kRecorderRecord,
                                          kRecorderRecordStop,   kRecorderPlay,        kRecorderPlayStop,
                                          kRecorderMirror};

UINT InitControlsMessage() {
  static const UINT message = RegisterWindowMessage("CRVRecord::s_uiInitControls");
  return message;
}
UINT UploadDoneMessage() {
  static const UINT message = RegisterWindowMessage("CRVRecord::s_uiDone");
  return message;
}

HINSTANCE OwnModule() { return ModuleOfAddress(reinterpret_cast<const void*>(&OwnModule)); }

class CRVRecord;
using RecorderControlBase = WindowedControl<CRVRecord, IRVRecord>;

class CRVRecord final : public RecorderControlBase,
                        public PersistedProperties<CRVRecord>,
                        public SafetyOnEveryInterface<CRVRecord>,
                        public Transport::IPostUploaderClient {
 public:
  CRVRecord(IUnknown* outer, ModuleLockCount* module)
      : RecorderControlBase(outer, module, CLSID_RVRecord, DIID__IRVRecordEvents, kWindowClass) {
    // The clip file exists, empty, from the start: its name is taken.
    const int fd = CreateTempFile(kRecorderTempPrefix, &m_tempPath);
    if (fd >= 0)
      close(fd);
    else
      m_tempPath.clear();
    m_events.Add(kRecorderCapture, Capture::DISPID_PgXCaptureEvents_onstate,
                 IntEventHandler([this](int32_t state) { OnCaptureState(state); }));
    m_events.Add(kRecorderPlayer, DISPID_TarvoXCtrlEvents_onbuffering,
                 IntEventHandler([this](int32_t percent) {
                   char text[64];
                   std::snprintf(text, sizeof text, "Buffering: %i%%...", percent);
                   SetStatus(text);
                 }));
    m_events.Add(kRecorderPlayer, DISPID_TarvoXCtrlEvents_ondisconnect, [this](const DispatchArguments&) {
      SetStatus("Stopped...");
      return S_OK;
    });
    m_events.Add(kRecorderPlayer, DISPID_TarvoXCtrlEvents_onstats, [this](const DispatchArguments& args) {
      int32_t values[3] = {0, 0, 0};
      for (uint32_t i = 0; i < 3; ++i)
        if (FAILED(args.Int(i, &values[i]))) return DISP_E_TYPEMISMATCH;
      SetStatus(StatisticsLine(values[0], values[1], values[2]));
      return S_OK;
    });
  }

  // The last release: the upload stops (its thread waited for, bounded), the children go, then
  // the clip file.
  ~CRVRecord() override {
    m_uploader.reset();
    ReleaseChildren();
    DestroyOwnWindow();
    if (!m_tempPath.empty()) unlink(m_tempPath.c_str());
  }

  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IPersistStreamInit || iid == IID_IPersist)
      return GetInterface(static_cast<IPersistStreamInit*>(this), out);
    if (iid == IID_IPersistPropertyBag) return GetInterface(static_cast<IPersistPropertyBag*>(this), out);
    // Both safety options on every interface: the recorder gives a page nothing the options would
    // have to withhold (its upload address is http or https for every page, its children are its own).
    if (iid == IID_IObjectSafety) return GetInterface(static_cast<IObjectSafety*>(this), out);
    return RecorderControlBase::NonDelegatingQueryInterface(iid, out);
  }

  // IRVRecord
  HRESULT get_Options(BSTR* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = BstrFromUtf8(m_options);
    return *pVal ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT put_Options(BSTR newVal) override {
    m_options = Utf8FromBstr(newVal);
    SetDirty();
    std::unique_ptr<Transport::CParamList> list = Transport::CParamList::Create(m_options.c_str());
    if (!list) return E_FAIL;
    const char* url = list->Find("uploadurl");
    if (url == nullptr || !IsUploadAddress(url)) return E_INVALIDARG;
    m_uploadUrl = url;
    return S_OK;
  }
  HRESULT get_BackColor(uint32_t* pVal) override { return Colour(m_backColor, pVal); }
  HRESULT put_BackColor(uint32_t newVal) override { return SetColour(m_backColor, newVal); }
  HRESULT get_ForeColor(uint32_t* pVal) override { return Colour(m_foreColor, pVal); }
  HRESULT put_ForeColor(uint32_t newVal) override { return SetColour(m_foreColor, newVal); }

  // IPostUploaderClient, on the uploader's thread: posts only.
  void OnProgress(int percent) override {
    if (HWND bar = m_hProgress.load()) PostMessage(bar, PBM_SETPOS, static_cast<WPARAM>(percent & 0xFF), 0);
  }
  void OnDone(int success) override {
    if (HWND dialog = m_hDialog.load())
      PostMessage(dialog, UploadDoneMessage(), static_cast<WPARAM>(success), 0);
  }

 private:
  friend RecorderControlBase;

  friend class PersistedProperties<CRVRecord>;

  // Persisted in this order: the extent, the colours and Options; loading goes through the puts.
  static std::span<const PersistedProperty<CRVRecord>> PersistedPropertyTable() {
    using Self = CRVRecord;
    static const PersistedProperty<Self> kPersisted[] = {
        ExtentProperty<Self, &Self::m_extent, false>(),
        ExtentProperty<Self, &Self::m_extent, true>(),
        NumberProperty<Self, &Self::get_BackColor, &Self::put_BackColor>("BackColor"),
        NumberProperty<Self, &Self::get_ForeColor, &Self::put_ForeColor>("ForeColor"),
        TextProperty<Self, &Self::m_options, &Self::put_Options>("Options"),
    };
    return kPersisted;
  }

  static HRESULT Colour(uint32_t value, uint32_t* out) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }
  HRESULT SetColour(uint32_t& target, uint32_t value) {
    target = value;
    SetDirty();
    if (HWND window = Window()) InvalidateRect(window, nullptr, TRUE);
    return S_OK;
  }

  // The control's window: the dialog is made with it and goes with it.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_CREATE:
        if (!CreateDialogParam(OwnModule(), MAKEINTRESOURCE(kRecorderDialog), window, DialogProc,
                               reinterpret_cast<LPARAM>(this)))
          return kCreateRefused;
        return 0;
      case WM_DESTROY:
        ReleaseChildren();
        m_hProgress = nullptr;
        m_hDialog = nullptr;
        break;
      default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }

  static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtr(dialog, DWLP_USER, lParam);
      reinterpret_cast<CRVRecord*>(lParam)->OnInitDialog(dialog);
      return FALSE;
    }
    auto* self = reinterpret_cast<CRVRecord*>(GetWindowLongPtr(dialog, DWLP_USER));
    if (self == nullptr) return FALSE;
    if (message == WM_COMMAND) {
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      self->OnCommand(LOWORD(wParam));
      return TRUE;
    }
    if (message == InitControlsMessage()) {
      self->InitControls();
      return TRUE;
    }
    if (message == UploadDoneMessage()) {
      self->OnUploadDone(wParam != 0);
      return TRUE;
    }
    if (message == WM_DESTROY) SetWindowLongPtr(dialog, DWLP_USER, 0);
    return FALSE;
  }

  void OnInitDialog(HWND dialog) {
    m_hDialog = dialog;
    m_hProgress = GetDlgItem(dialog, kRecorderProgress);
    EnableWindow(GetDlgItem(dialog, kRecorderUpload), FALSE);
    SendDlgItemMessage(dialog, kRecorderProgress, PBM_SETRANGE, 0, MAKELPARAM(0, kProgressMax));
    if (!HostChildren(dialog)) return;
    // The player shows the clip at its own size, centred on its place in the dialog.
    if (HWND player = m_playerHost.GetControlWindow()) {
      RECT place;
      GetWindowRect(player, &place);
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
      const int left = place.left + (place.right - place.left - kRecorderPlayerWidth) / 2;
      SetWindowPos(player, nullptr, left, place.top, kRecorderPlayerWidth, kRecorderPlayerHeight,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
    PostMessage(dialog, InitControlsMessage(), 0, 0);
  }

  // The two children take the places the template keeps for them. False when either is missing.
  bool HostChildren(HWND dialog) {
    ComPtr<MemoryStream> captureState = MemoryStream::Create();
    if (!captureState ||
        FAILED(WriteVariantToStream(captureState.Get(), *Variant(kCaptureInitialOptions).Get())))
      return false;
    captureState->Seek(0, STREAM_SEEK_SET, nullptr);
    HostChild(dialog, Capture::CLSID_PgCapture, kRecorderCapture, captureState.Get(), m_captureHost);
    HostChild(dialog, CLSID_TarvoXCtrl, kRecorderPlayer, nullptr, m_playerHost);
    if (FAILED(m_captureHost.QueryControl(&m_capture)) || FAILED(m_playerHost.QueryControl(&m_player))) {
      m_capture.Reset();
      m_player.Reset();
      return false;
    }
    return true;
  }
  void HostChild(HWND dialog, REFCLSID clsid, int id, IStream* state, ControlHost& host) {
    HWND placeholder = GetDlgItem(dialog, id);
    if (placeholder == nullptr) return;
    RECT place;
    GetWindowRect(placeholder, &place);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    DestroyWindow(placeholder);
    host.CreateControl(clsid, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, place, dialog,
                       id, state, &m_events);
  }
  void ReleaseChildren() {
    m_capture.Reset();
    m_player.Reset();
    m_captureHost.DestroyControl();
    m_playerHost.DestroyControl();
  }

  // The children's set-up for the recorder's clip file.
  void InitControls() {
    if (!m_capture || !m_player) return;
    m_capture->put_Options(OwnedBstr(RecordingOptions(m_tempPath, m_options)).Get());
    m_capture->AVIStop();
    m_player->put_mode(kPlayerClipMode);
    m_player->put_src(OwnedBstr(m_tempPath).Get());
    m_player->put_UserName(OwnedBstr(kPlayerUser).Get());
    m_player->put_Password(OwnedBstr("").Get());
    m_player->put_Channel(OwnedBstr(kPlayerChannel).Get());
    m_player->put_ReferenceKey(OwnedBstr(kPlayerReferenceKey).Get());
  }

  void OnCommand(int id) {
    switch (id) {
      case kRecorderRecord: return Record();
      case kRecorderRecordStop:
        if (!m_capture) return;
        m_capture->Stop();
        EnableItem(kRecorderUpload, true);
        return;
      case kRecorderPlay:
        if (m_capture) m_capture->AVIPlay();
        return;
      case kRecorderPlayStop:
        if (m_capture) m_capture->AVIStop();
        return;
      case kRecorderMirror:
        if (!m_capture) return;
        m_capture->TogglePreview();
        if (IsDlgButtonChecked(m_hDialog, kRecorderMirror) != BST_CHECKED) m_capture->AVIStop();
        return;
      case kRecorderPreviewStart: return Preview();
      case kRecorderPreviewStop:
        if (m_player) m_player->disconnect();
        return;
      case kRecorderUpload: return Upload();
      default: return;
    }
  }

  void Record() {
    if (!m_capture) return;
    EnableItem(kRecorderUpload, false);
    m_capture->AVIStop();
    if (m_tempPath.empty()) return;
    SetStatus("Stopped...");
    m_capture->put_Options(OwnedBstr(RecordingOptions(m_tempPath, m_options)).Get());
    m_capture->Start();
  }

  void Preview() {
    if (!m_player) return;
    m_player->disconnect();
    SetStatus("Connecting: waiting for key sequence...");
    m_player->put_src(OwnedBstr(m_tempPath).Get());
    m_player->put_Bufferalg(kPreviewBufferAlg);
    m_player->put_buffertime(kPreviewBufferTime);
    m_player->put_bandwidth(kPreviewBandwidth);
    m_player->connect();
  }

  // A click while an uploader exists (running or finished) only removes it; a running upload
  // then reports its end. Otherwise a new upload starts when there is an address.
  void Upload() {
    if (m_uploader) {
      // An upload thread that misses its stop bound never reports: the dialog comes back here.
      const bool reported = m_uploader->Stop();
      m_uploader.reset();
      if (!reported && m_bUploading) OnUploadDone(false);
      return;
    }
    if (m_uploadUrl.empty()) return;
    m_bUploading = true;
    for (int id : kButtonsLockedByUpload) EnableItem(id, false);
    SetDlgItemText(m_hDialog, kRecorderUpload, "St&op");
    m_uploader = std::make_unique<Transport::CPOSTUploader>(this, m_tempPath, m_uploadUrl);
  }

  // The upload ended: the dialog comes back, and says how it went.
  void OnUploadDone(bool success) {
    for (int id : kButtonsLockedByUpload) EnableItem(id, true);
    SetDlgItemText(m_hDialog, kRecorderUpload, "&Upload");
    SendDlgItemMessage(m_hDialog, kRecorderProgress, PBM_SETPOS, 0, 0);
    m_bUploading = false;
    SetStatus(success ? kUploadedText : kUploadFailedText);
  }

  void OnCaptureState(int32_t state) {
    const RecorderButtons buttons = ButtonsFromState(state);
    CheckDlgButton(m_hDialog, kRecorderMirror, buttons.mirror ? BST_CHECKED : BST_UNCHECKED);
    EnableItem(kRecorderRecordStop, buttons.recordStop);
    EnableItem(kRecorderRecord, buttons.record);
    EnableItem(kRecorderPlay, buttons.play);
    EnableItem(kRecorderPlayStop, buttons.playStop);
  }

  void EnableItem(int id, bool enable) {
    if (HWND item = GetDlgItem(m_hDialog, id)) EnableWindow(item, enable ? TRUE : FALSE);
  }
  void SetStatus(const std::string& text) { SetDlgItemText(m_hDialog, kRecorderStatus, text.c_str()); }

  template <HRESULT (CRVRecord::*kGet)(uint32_t*)>
  static HRESULT ColourGet(CRVRecord& self, VARIANT* result) {
    uint32_t value = 0;
    const HRESULT hr = (self.*kGet)(&value);
    if (FAILED(hr)) return hr;
    result->vt = VT_I4;
    result->lVal = static_cast<int32_t>(value);
    return S_OK;
  }
  template <HRESULT (CRVRecord::*kPut)(uint32_t)>
  static HRESULT ColourPut(CRVRecord& self, const DispatchArguments& args) {
    int32_t value = 0;
    const HRESULT hr = args.Int(0, &value);
    if (FAILED(hr)) return hr;
    return (self.*kPut)(static_cast<uint32_t>(value));
  }

  // Hosts read the events' names from the class information.
  static constexpr const auto& kEventNames = kRVRecordEventNames;
  static constexpr DispatchMember<CRVRecord> kMembers[] = {
      {.id = DISPID_RVRecord_Options,
       .name = "Options",
       .get = TextGet<&CRVRecord::get_Options>,
       .put = TextPut<&CRVRecord::put_Options>},
      {.id = DISPID_RVRecord_BackColor,
       .name = "BackColor",
       .get = ColourGet<&CRVRecord::get_BackColor>,
       .put = ColourPut<&CRVRecord::put_BackColor>},
      {.id = DISPID_RVRecord_ForeColor,
       .name = "ForeColor",
       .get = ColourGet<&CRVRecord::get_ForeColor>,
       .put = ColourPut<&CRVRecord::put_ForeColor>},
  };
  std::string m_options;
  std::string m_uploadUrl;
  std::string m_tempPath;
  uint32_t m_backColor = 0;
  uint32_t m_foreColor = 0;
  ControlExtent m_extent{kDialogWidthPixels, kDialogHeightPixels};

  // The dialog and its bar as the uploader's thread reads them.
  std::atomic<HWND> m_hDialog{nullptr};
  std::atomic<HWND> m_hProgress{nullptr};
  // The table outlives the hosts that deliver to it.
  ControlEventTable m_events;
  ControlHost m_captureHost;
  ControlHost m_playerHost;
  ComPtr<Capture::IPgXCapture> m_capture;
  ComPtr<ITarvoXCtrl> m_player;
  bool m_bUploading = false;
  std::unique_ptr<Transport::CPOSTUploader> m_uploader;
};

}  // namespace

HRESULT CreateRVRecord(ModuleLockCount* module, IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  return MakeComObject<CRVRecord>(iid, out, outer, module);
}

}  // namespace TarvoXIE
