/*
 * Runs the main window, which hosts the capture control and keeps a channel for it on a relay. A
 * Start click posts a message whose handler connects to the retranslator, creates the channel,
 * binds its options object and puts the settings there. When that object reports changed settings,
 * HandleEvent posts back to the window, which stops the control, reads the settings, sends new
 * options and posts the message that starts the capture. OnState follows what the control sends,
 * while one timer watches the channel and another retries. CloseCleanup has to run before the
 * window ends.
 */
#include "zprlite/App/MainDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Capture/Interfaces/PgXCapture.h"
#include "kernel/base/AttributeList.h"
#include "kernel/base/Log.h"
#include "kernel/broker/HeldObjects.h"
#include "kernel/broker/ObjectId.h"
#include "kernel/broker/StubBinder.h"
#include "platform/com/Bstr.h"
#include "platform/com/Runtime.h"
#include "platform/com/Stream.h"
#include "platform/com/Variant.h"
#include "platform/core/Clock.h"
#include "platform/media/DeviceProviders.h"
#include "platform/registry/AppProfile.h"
#include "platform/ui/Ui.h"
#include "platform/ui/framework/DataExchange.h"
#include "platform/ui/framework/Menu.h"
#include "relay/Utils/PathUtils.h"
#include "relay/Web/WebCalls.h"
#include "zprlite/App/App.h"
#include "zprlite/App/AppMessages.h"
#include "zprlite/Install/Install.h"

namespace ZPRLite {

using namespace platform;

// Nonzero while a broadcast is wanted, which is not the same as one running: a lost channel raises
// the Start button but leaves this set, and that lets the restart timer act. A click that stops
// the broadcast clears it.
int g_bBroadcast = 0;

namespace {

constexpr int kIconId = 128;
constexpr int kStatusId = 2000;
constexpr int kBroadcastSettingsId = 1000, kCaptureSettingsId = 1001, kSecuritySettingsId = 1002;
constexpr int kPreviewOnId = 1003, kPreviewOffId = 1004, kStartId = 1005, kAutoId = 2015;
constexpr UINT kExitCommand = 32771, kDevicesCommand = 32776, kHelpCommand = 32772, kAboutCommand = 16;
constexpr int kAboutStringId = 101;
// Any private address will do: the real one replaces it as soon as the control exists.
constexpr const char* kPlaceholderMediaAddress = "192.168.0.1:80";

// The run's own admin password for a channel whose AdminPassword setting is empty: random, made
// once, never shown or stored.
const std::string& RunSecret() {
  // The lambda runs at the first call and its result is kept, so the channel and the control get
  // the same password for the whole run. A null buffer becomes "", because a std::string may not
  // be built from a null pointer.
  static const std::string secret = [] {
    const ZPRKernel::String id = ZPRKernel::CreateObjectId();
    return std::string(id.GetBuffer() ? id.GetBuffer() : "");
  }();
  return secret;
}

// A file path as a URL path: every byte but the unreserved ones and '/' as %XX.
std::string UrlPath(const std::string& path) {
  std::string url;
  size_t start = 0;
  // The parts between slashes are encoded one by one so that the slashes stay: "/a b/c" gives "",
  // "a b" and "c", and the result "/a%20b/c". The test is <= because a path that ends in '/'
  // leaves start equal to the size; substr then gives an empty part and the loop ends.
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    url += ZPRRelay::PercentEncode(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    url += '/';
    start = slash + 1;
  }
  return url;
}

// "name=\"value\" ..." without the blank the list writes after its last pair.
std::string ListText(const ZPRKernel::AttributeList& list) {
  // The text is copied while the temporary list text that Serialize returns still exists; keeping
  // the bare pointer past this statement would leave it dangling.
  std::string text = list.Serialize().GetBuffer();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

CDlg::CDlg(CWnd* parent) : CSkinDlg(kMainDialogId, kMainMenuId, parent), EventSink() {
  m_hIcon = LoadIcon(nullptr, MAKEINTRESOURCE(kIconId));
  if (const CApp* app = GetApp()) {
    m_strUserName = app->m_strUserName;
    m_strPassword = app->m_strPassword;
  }
  // The limits are set before a stub uses the manager, as the binds run on the window's thread and
  // hold up the dialog while they wait.
  m_pipeManager.SetConnectLimits(ZPRKernel::ConnectLimits{kMainConnectLimitMs, kMainConnectLimitMs});
  // The handler is entered here, before CreateControl receives m_events, so a state the control
  // reports while it is being created already reaches OnState. The lambda keeps a bare pointer to
  // the dialog, which therefore has to outlive the control.
  m_events.Add(kCaptureControlId, Capture::DISPID_PgXCaptureEvents_onstate,
               IntEventHandler([this](int32_t state) { OnState(state); }));
}

// After a normal exit OnExit has already cleaned up and this call returns at once; it does the
// work for a dialog destroyed in another way.
CDlg::~CDlg() { CloseCleanup(); }

void CDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kBroadcastSettingsId, m_btnBroadcastSettings);
  DDX_Control(dx, kCaptureSettingsId, m_btnCaptureSettings);
  DDX_Control(dx, kSecuritySettingsId, m_btnSecuritySettings);
  DDX_Control(dx, kAutoId, m_btnAuto);
  DDX_Control(dx, kPreviewOnId, m_btnPreviewOn);
  DDX_Control(dx, kPreviewOffId, m_btnPreviewOff);
  DDX_Control(dx, kStartId, m_btnStart);
}

BOOL CDlg::OnInitDialog() {
  BeginWaitCursor();
  CSkinDlg::OnInitDialog();
  SetExitWindow(m_hWnd);
  m_hNotify = m_hWnd;
  RECT place{0, 0, 0, 0};
  // The template's window with the control's id marks the place. Its screen rectangle is turned
  // into client coordinates for CreateControl, and the window is destroyed because the control
  // takes over the id. Without such a window the rectangle stays empty.
  if (CWnd* placeholder = GetDlgItem(kCaptureControlId)) {
    placeholder->GetWindowRect(&place);
    ScreenToClient(&place);
    platform::DestroyWindow(placeholder->m_hWnd);
  }
  // The bar comes first, so that a failure to make the control can be told there.
  CreateStatusBar();
  if (CreateCaptureControl(place) != 0) {
    EndWaitCursor();
    // "0x", eight digits and the end mark take 11 bytes, so 16 are enough: E_FAIL reads
    // 0x80004005.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(m_hrControl));
    const bool unregistered = m_hrControl == REGDB_E_CLASSNOTREG;
    const std::string why =
        unregistered ? "Its class is not registered" : std::string("It failed to start (") + code + ")";
    // The whole reason, with the command that mends it, for standard error and the Start button;
    // the status bar has room for the reason alone.
    m_strControlFailure =
        std::string(kControlFailedText) + " " + why +
        (unregistered ? ": register it with " + RegisterCommand(DefaultInstallPaths(nullptr)) +
                            " and start the program again."
                      : ".");
    ReportFailure((std::string(kControlFailedText) + " " + why + ".").c_str(), m_strControlFailure,
                  kExitNoCaptureControl);
    // The dialog itself stays open, as the return value of a dialog's initialization concerns the
    // focus. The pages do not exist in this case: ShowOnly ignores their null pointers, and
    // StartStopClick shows the kept reason.
    return FALSE;
  }
  m_wndCapture.ShowWindow(SW_SHOW);
  // The logo's path has to be known before SendControlOptions, which puts it into the options.
  // These options replace the first ones, whose media address was a mere placeholder.
  m_strLogo = ZPRRelay::GetSiblingPath(kLogoFile);
  SendControlOptions();

  // The buffer starts as zeros, so a string resource that cannot be loaded leaves it empty and the
  // system menu gets no extra item.
  char about[256] = {};
  LoadString(nullptr, kAboutStringId, about, sizeof about);
  if (about[0] != '\0') {
    if (CMenu* system = GetSystemMenu(FALSE)) {
      system->AppendMenu(MF_SEPARATOR);
      // A command in the system menu needs its low four bits clear, since Windows uses them itself
      // in WM_SYSCOMMAND. 16 is 0x10 and meets this; WindowProc masks with 0xFFF0 before it
      // compares.
      system->AppendMenu(MF_STRING, kAboutCommand, about);
    }
  }
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  // No port is known yet: an empty text measures 0 pixels, so its part gets the least width,
  // max(30, 0 + 4 + 2) = 30. UpdateServerStatus lays the parts out again with the real port.
  LayOutStatusParts("");
  SetStatusText("Ready");

  for (CSkinButton* button : {&m_btnAuto, &m_btnPreviewOn, &m_btnPreviewOff, &m_btnStart})
    button->SetToggle(1, 0);
  m_btnPreviewOn.SetDown(1);
  m_btnPreviewOff.SetDown(0);
  m_btnAuto.SetDown(GetAppProfile().GetInt("gui", "reconnect", 1) != 0 ? 1 : 0);
  m_btnStart.SetDown(0);

  CreatePages();
  UpdateServerStatus();
  if (const CApp* app = GetApp(); app != nullptr && !app->ServerListening() && !TheSettings().GetIsPublic()) {
    const std::string port = std::to_string(TheSettings().GetLocalServerPort());
    ReportFailure(("Cannot listen on port " + port + "...").c_str(),
                  "Cannot listen on port " + port + ": its relay serves no viewer (another program may hold it).");
  }
  // Judges the last state heard since CreateCaptureControl cleared m_nHeardState, which covers
  // both the creation of the control and the options sent after it.
  CheckCapturing();
  EndWaitCursor();
  if (const CApp* app = GetApp(); app != nullptr && app->m_bStartedByInstall != 0)
    ShowOnly(m_pSecurityPage.get());
  return TRUE;
}

// The bar's height is known only once it exists, so a first bar is made, measured and destroyed.
// The window then grows by that height, for example from 300 to 320 pixels for a bar of 20, and
// the second bar lies below the controls instead of over them.
void CDlg::CreateStatusBar() {
  const RECT none{0, 0, 0, 0};
  m_wndStatus.Create(WS_CHILD | WS_VISIBLE | CCS_BOTTOM, none, this, kStatusId);
  RECT bar;
  m_wndStatus.GetWindowRect(&bar);
  m_wndStatus.DestroyWindow();
  RECT window;
  GetWindowRect(&window);
  SetWindowPos(nullptr, 0, 0, window.right - window.left, window.bottom - window.top + (bar.bottom - bar.top),
               SWP_NOMOVE | SWP_NOZORDER);
  m_wndStatus.Create(WS_CHILD | WS_VISIBLE | CCS_BOTTOM, none, this, kStatusId);
}

void CDlg::CheckCapturing() {
  const int32_t state = m_nHeardState;
  // The state is used up here, so one report is not judged twice. Having heard nothing is no
  // failure: the control may report later, and then OnState deals with it.
  m_nHeardState = kNoStateHeard;
  if (state == kNoStateHeard ||
      (state & (Capture::kStateCapturingVideo | Capture::kStateCapturingAudio)) != 0)
    return;
  // The control built its capture but captures from no device: it has told a person at its
  // window to choose one (its own box); a run without a person ends, as nothing can be sent.
  const char* variable = std::getenv(platform::kCaptureDevicesVariable);
  const bool hardwareOnly = variable != nullptr && std::string(variable) == "hardware";
  ReportFailure(kNoCaptureDeviceText,
                std::string("No camera or microphone could be started, so there is nothing to broadcast") +
                    (hardwareOnly ? std::string(" (") + platform::kCaptureDevicesVariable +
                                        "=hardware leaves out the synthetic camera and microphone)."
                                  : "."),
                kExitNoCaptureControl);
}

// Builds the control in two steps. A first object takes the options and saves itself to a memory
// stream, then it is released and the hosted control is created from that stream, so it starts
// with the options already in place. A return other than 0 means there is no usable control.
int CDlg::CreateCaptureControl(const RECT& place) {
  m_nHeardState = kNoStateHeard;
  ComPtr<IUnknown> object;
  m_hrControl = CoCreateInstance(Capture::CLSID_PgCapture, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid());
  if (m_hrControl < 0 || !object) return kNoCaptureControl;
  // The failing code stays in m_hrControl, from which OnInitDialog tells a class that is not
  // registered from an object that would not start.
  if ((m_hrControl = OleRun(object.Get())) < 0) return kNoCaptureControl;
  ComPtr<Capture::IPgXCapture> capture;
  if (object.As(&capture) < 0) return kNoCaptureControl;
  object.Reset();

  ZPRKernel::AttributeList initial;
  initial.Set("user", m_strUserName.c_str());
  initial.Set("password", ChannelAdminPassword().c_str());
  initial.Set("channel", m_strUserName.c_str());
  initial.Set("toolbar", "n");
  initial.Set("stype", "4");
  for (const char* key : {"ch", "rk", "u", "p"}) initial.Set(key, "ZPR");
  initial.Set("a", kPlaceholderMediaAddress);
  initial.Set("b", "3000000");
  initial.Set("fixmedia", "y");
  initial.Set("width", "160");
  initial.Set("height", "120");
  initial.Set("video", "9");
  initial.Set("bandwidth", "700000");
  initial.Set("fps", "4.0");
  initial.Set("audio", "0");
  initial.Set("color", "1");
  initial.Set("viewer_password", "blankentry");
  initial.Set("admin_password", "blankentry");
  initial.Set("previewfps", "4.0");
  // OnExit stored this number at the end of the last run; with nothing stored, 0 asks for the
  // first device.
  initial.SetInt("videodevice", GetAppProfile().GetInt("Settings", "VideoDevice", 0));
  const OwnedBstr options(std::string_view(initial.Serialize().GetBuffer()));
  if (capture->put_Options(options.Get()) < 0) return kNoCaptureControl;

  ComPtr<IPersistStreamInit> persist;
  if (capture.As(&persist) < 0) return kNoCaptureControl;
  ComPtr<MemoryStream> stream = MemoryStream::Create();
  if (!stream || persist->Save(stream.Get(), false) < 0) return kNoCaptureControl;
  // Save leaves the stream's position behind the last byte it wrote. Without going back to the
  // start the hosted control would find nothing to load.
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  persist.Reset();
  capture.Reset();
  if (m_wndCapture.CreateControl(Capture::CLSID_PgCapture, "Capture",
                                 WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, place, m_hWnd,
                                 kCaptureControlId, stream.Get(), &m_events) < 0)
    return kNoCaptureControl;
  return 0;
}

void CDlg::CreatePages() {
  m_pSecurityPage = std::make_unique<CSecuritySettingsDlg>(this);
  m_pCapturePage = std::make_unique<CCaptureSettingsDlg>(this);
  m_pPublicPage = std::make_unique<CBroadcastPublicDlg>(this);
  m_pLocalPage = std::make_unique<CBroadcastLocalDlg>(this);
  m_pSecurityPage->Create(kSecurityPageId, this);
  m_pCapturePage->Create(kCapturePageId, this);
  m_pPublicPage->Create(kPublicPageId, this);
  m_pLocalPage->Create(kLocalPageId, this);
  // Set after the last Create: the handlers that walk through the four pages test it, so a move or
  // show message that arrives in the middle of the creation touches no half-made page.
  m_bPagesCreated = 1;
  RECT dialog;
  GetWindowRect(&dialog);
  // OnMove measures how far the dialog has gone from this point, so it needs a true position
  // before the first move.
  m_pagesPlacedFrom = {dialog.left, dialog.top};
  m_pBroadcastPage = TheSettings().GetIsPublic() != 0 ? static_cast<CCommonDlg*>(m_pPublicPage.get())
                                                      : static_cast<CCommonDlg*>(m_pLocalPage.get());
}

// Hides the other pages before it shows the chosen one, so at most one is visible. A null page, as
// when the pages were not made, changes nothing.
void CDlg::ShowOnly(CCommonDlg* page) {
  if (m_bPagesCreated == 0 || page == nullptr) return;
  for (CCommonDlg* each :
       {static_cast<CCommonDlg*>(m_pSecurityPage.get()), static_cast<CCommonDlg*>(m_pCapturePage.get()),
        static_cast<CCommonDlg*>(m_pPublicPage.get()), static_cast<CCommonDlg*>(m_pLocalPage.get())})
    if (each != page) each->ShowWindow(SW_HIDE);
  page->ShowWindow(SW_SHOW);
}

std::string CDlg::GetBrokerAddress() const {
  CSettings& settings = TheSettings();
  if (settings.GetIsPublic() != 0)
    return settings.GetPublicServerHost() + ":" + std::to_string(settings.GetPublicServerPort() + 1);
  return "127.0.0.1:" + std::to_string(settings.GetLocalServerPort() + 1);
}

std::string CDlg::GetMediaAddress() const {
  CSettings& settings = TheSettings();
  if (settings.GetIsPublic() != 0)
    return settings.GetPublicServerHost() + ":" + std::to_string(settings.GetPublicServerPort());
  return "127.0.0.1:" + std::to_string(settings.GetLocalServerPort());
}

// The answer changes as soon as the setting is edited. A channel that already exists is therefore
// closed with m_strChannelAdminPassword, the password last given to the relay with success, and
// not with this one.
std::string CDlg::ChannelAdminPassword() const {
  const std::string set = TheSettings().GetAdminPassword();
  return set.empty() ? RunSecret() : set;
}

std::string CDlg::BuildChannelOptions() const {
  CSettings& settings = TheSettings();
  const std::string admin = ChannelAdminPassword();
  char fps[64];
  // The setting is free text, so it is brought into one form: "3" becomes "3.00", and text that
  // does not begin with a number becomes "0.00".
  std::snprintf(fps, sizeof fps, "%.2f", std::strtod(settings.GetFPS().c_str(), nullptr));
  ZPRKernel::AttributeList list;
  list.Set("user", m_strUserName.c_str());
  list.Set("password", admin.c_str());
  list.Set("channel", m_strUserName.c_str());
  list.SetInt("bandwidth", settings.GetBandwidth());
  list.Set("fps", fps);
  list.Set("audio", settings.GetUseAudio() != 0 ? "7" : "0");
  list.Set("color", settings.GetUseColor() != 0 ? "1" : "0");
  // The name is sent in either case. With viewer passwords switched off its value is empty, so the
  // stored password stays out of the text.
  list.Set("viewer_password",
           settings.GetUseViewerPassword() != 0 ? settings.GetViewerPassword().c_str() : "");
  list.Set("admin_password", admin.c_str());
  return ListText(list);
}

std::string CDlg::BuildControlOptions() const {
  ZPRKernel::AttributeList list;
  list.Set("user", m_strUserName.c_str());
  list.Set("password", ChannelAdminPassword().c_str());
  list.Set("channel", m_strUserName.c_str());
  list.Set("customlogo", ("file://" + UrlPath(m_strLogo)).c_str());
  list.Set("toolbar", "n");
  list.Set("stype", "4");
  for (const char* key : {"ch", "rk", "u", "p"}) list.Set(key, "ZPR");
  list.Set("a", GetMediaAddress().c_str());
  list.Set("b", "3000000");
  list.Set("fixmedia", "y");
  list.Set("width", "160");
  list.Set("height", "120");
  list.Set("video", "9");
  // The blank that Serialize leaves after its last pair separates the two lists here, so this
  // first list must not go through ListText. The names user, password and channel stand in both
  // halves with the same values.
  return std::string(list.Serialize().GetBuffer()) + BuildChannelOptions();
}

void CDlg::SendControlOptions() {
  const Variant options(BuildControlOptions());
  m_wndCapture.SetProperty(Capture::DISPID_PgXCapture_Options, *options.Get());
}

void CDlg::ControlCall(DISPID id) { m_wndCapture.InvokeMethod(id); }

// Does nothing while there is no bar, so failures can be reported at any stage of the window's
// life.
void CDlg::SetStatusText(const char* text) {
  if (m_wndStatus.m_hWnd != nullptr) m_wndStatus.SetText(text, 0, static_cast<int>(SBT_NOBORDERS));
}

void CDlg::ReportFailure(const char* statusText, const std::string& reason, int exitCode) {
  SetStatusText(statusText);
  CApp* app = GetApp();
  if (app == nullptr) return;
  // The reason is a line on standard error in windows too, where the status bar has room for
  // less; only an unattended run ends with the failure's code.
  const bool ends = app->Unattended() && exitCode != kExitDone;
  app->ReportFailure(reason, ends ? exitCode : kExitDone);
  // The close is posted, not called, because callers go on using the dialog after this returns:
  // OnStartBroadcast, for one, still closes the channel and raises the Start button.
  if (ends) PostMessage(WM_CLOSE);
}

void CDlg::LayOutStatusParts(const std::string& port) {
  // Five parts: messages, "Server:", "Public" or "Local", "Port:" and the port, their right
  // edges 150, 110, 70 and 30 pixels back from the bar's end; a part whose text needs more in
  // the bar's font (a port of five digits) is widened just enough, moving those left of it.
  RECT bar;
  platform::GetClientRect(m_wndStatus.m_hWnd, &bar);
  const int width = bar.right - bar.left;
  const int portWidth = StatusPartWidth({port.c_str()}, 30, false);
  const int portLabel = StatusPartWidth({"Port:"}, 40, true);
  const int where = StatusPartWidth({"Public", "Local"}, 40, false);
  const int serverLabel = StatusPartWidth({"Server:"}, 40, true);
  // The edges are counted back from the right. With a bar 400 pixels wide and parts of 30, 40, 40
  // and 40 they are 250, 290, 330 and 370; the last value, -1, stretches the port's part to the
  // bar's end.
  const int parts[5] = {width - portWidth - portLabel - where - serverLabel, width - portWidth - portLabel - where,
                        width - portWidth - portLabel, width - portWidth, -1};
  m_wndStatus.SetParts(5, parts);
}

int CDlg::StatusPartWidth(std::initializer_list<const char*> texts, int least, bool borderless) const {
  HDC dc = GetDC(m_wndStatus.m_hWnd);
  if (dc == nullptr) return least;
  // A bar without a font of its own answers null; the text is then measured in the font the device
  // context already has.
  const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(platform::SendMessage(m_wndStatus.m_hWnd, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  int widest = 0;
  for (const char* text : texts) {
    SIZE size{};
    GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
  }
  // The old font goes back in before the context is released, so the bar's own font is not left
  // selected in it.
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(m_wndStatus.m_hWnd, dc);
  // The bar keeps a text 1 pixel clear of its part's edge line (1 pixel) or of its ends, and 2
  // pixels between two parts.
  const int frame = borderless ? 2 * 1 : 2 * (1 + 1);
  // The last 2 are the gap between parts. A port 35 pixels wide in a part with edges needs 35 + 4
  // + 2 = 41, more than the least width of 30, so its part grows to 41.
  return std::max(least, widest + frame + 2);
}

std::string CDlg::StatusText(int part) const {
  return m_wndStatus.m_hWnd != nullptr ? m_wndStatus.GetText(part) : std::string();
}

void CDlg::UpdateServerStatus() {
  if (m_wndStatus.m_hWnd == nullptr) return;
  const bool isPublic = TheSettings().GetIsPublic() != 0;
  m_wndStatus.SetText("Server:", 1, static_cast<int>(SBT_NOBORDERS));
  m_wndStatus.SetText(isPublic ? "Public" : "Local", 2, 0);
  m_wndStatus.SetText("Port:", 3, static_cast<int>(SBT_NOBORDERS));
  const int port = isPublic ? TheSettings().GetPublicServerPort() : TheSettings().GetLocalServerPort();
  const std::string portText = std::to_string(port);
  // The parts are fitted to this port before its text is set, so a longer number than the last one
  // is not cut off.
  LayOutStatusParts(portText);
  m_wndStatus.SetText(portText.c_str(), 4, 0);
}

BOOL CDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // Menu choices carry 0 in the high word and BN_CLICKED is 0 too, so buttons and menu items share
  // the switch. Accelerators carry 1 and go on to the base class.
  if (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == 0) {
    switch (id) {
      case kPreviewOnId:
      case kPreviewOffId: {
        const bool on = id == kPreviewOnId;
        m_btnPreviewOff.SetDown(on ? 0 : 1);
        m_btnPreviewOn.SetDown(on ? 1 : 0);
        // The call below is a toggle that does not say on or off. Disabling the button that is now
        // down keeps a second click on it from switching the preview back while the buttons show
        // the opposite.
        m_btnPreviewOn.EnableWindow(on ? FALSE : TRUE);
        m_btnPreviewOff.EnableWindow(on ? TRUE : FALSE);
        ControlCall(Capture::DISPID_PgXCapture_TogglePreview);
        return TRUE;
      }
      case kStartId: StartStopClick(); return TRUE;
      case kAutoId:
        if (m_btnAuto.IsDown() != 0) {
          // A retry that is already waiting is dropped together with the wish to reconnect.
          KillTimer(kRestartTimer);
          m_btnAuto.SetDown(0);
        } else {
          m_btnAuto.SetDown(1);
        }
        GetAppProfile().WriteInt("gui", "reconnect", m_btnAuto.IsDown());
        return TRUE;
      case kBroadcastSettingsId:
        // SendMessage comes back through WindowProc, which shows the page that belongs to the
        // message; the button thus opens the settings of the server kind now in use.
        SendMessage(m_pBroadcastPage == m_pPublicPage.get() ? s_uiBroadcastPublicSettings
                                                            : s_uiBroadcastLocalSettings);
        return TRUE;
      case kSecuritySettingsId: ShowOnly(m_pSecurityPage.get()); return TRUE;
      case kCaptureSettingsId: ShowOnly(m_pCapturePage.get()); return TRUE;
      case kExitCommand: OnExit(); return TRUE;
      case kDevicesCommand: OnDevices(); return TRUE;
      case kHelpCommand: return TRUE;
      case kAboutCommand: {
        CAboutDlg about;
        about.DoModal();
        return TRUE;
      }
      default: break;
    }
  }
  return CSkinDlg::OnCommand(wParam, lParam);
}

LRESULT CDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Registered messages get their numbers at run time, so they cannot be case labels and are
  // compared before the switch. The comma runs the handler and then returns 0 as the message's
  // result.
  if (message == g_uiOnStartBroadcast) return OnStartBroadcast(), 0;
  if (message == g_uiOnStopBroadcast) return OnStopBroadcast(), 0;
  if (message == g_uiSettingsChanged) return OnSettingsChanged(), 0;
  if (message == g_uiOnContinueBroadcast) return OnContinueBroadcast(), 0;
  if (message == s_uiBroadcastLocalSettings) return ShowOnly(m_pLocalPage.get()), 0;
  if (message == s_uiBroadcastPublicSettings) return ShowOnly(m_pPublicPage.get()), 0;
  if (message == CCommonDlg::s_uiApply) return OnApplyPage(static_cast<int>(wParam)), 0;
  if (message == CCommonDlg::s_uiMove) return OnMovePage(static_cast<int>(wParam)), 0;
  switch (message) {
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == kAboutCommand) {
        CAboutDlg about;
        about.DoModal();
        return 0;
      }
      break;
    case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(m_hIcon);
    case WM_SHOWWINDOW: {
      const LRESULT result = CSkinDlg::WindowProc(message, wParam, lParam);
      OnShowWindow();
      return result;
    }
    case WM_MOVE: {
      const LRESULT result = CSkinDlg::WindowProc(message, wParam, lParam);
      OnMove();
      return result;
    }
    default: break;
  }
  return CSkinDlg::WindowProc(message, wParam, lParam);
}

void CDlg::OnShowWindow() {
  if (m_bPagesCreated == 0) return;
  RECT dialog, local;
  GetWindowRect(&dialog);
  m_pLocalPage->GetWindowRect(&local);
  const int w = local.right - local.left, h = local.bottom - local.top;
  // The pages get the size of the local page and a place 100 pixels right of and below the
  // dialog's corner: a dialog at (50, 40) puts them at (150, 140). The capture page is not in this
  // list; it follows when OnMovePage lines the pages up.
  for (CCommonDlg* page :
       {static_cast<CCommonDlg*>(m_pLocalPage.get()), static_cast<CCommonDlg*>(m_pPublicPage.get()),
        static_cast<CCommonDlg*>(m_pSecurityPage.get())})
    page->MoveWindow(dialog.left + 100, dialog.top + 100, w, h, TRUE);
  m_pagesPlacedFrom = {dialog.left, dialog.top};
}

// The pages go with the dialog as it moves (the person dragging it or a window manager moving it),
// so that a settings button opens its page beside the dialog, where the person put it.
void CDlg::OnMove() {
  if (m_bPagesCreated == 0) return;
  RECT dialog;
  GetWindowRect(&dialog);
  // Only the distance counts, so pages dragged elsewhere keep their offset: a dialog that goes
  // from (50, 40) to (70, 40) shifts each page by 20 to the right. The new position is stored
  // before the return below, ready for the next move.
  const int dx = dialog.left - m_pagesPlacedFrom.x, dy = dialog.top - m_pagesPlacedFrom.y;
  m_pagesPlacedFrom = {dialog.left, dialog.top};
  if (dx == 0 && dy == 0) return;
  for (CCommonDlg* page : {static_cast<CCommonDlg*>(m_pLocalPage.get()), static_cast<CCommonDlg*>(m_pPublicPage.get()),
                           static_cast<CCommonDlg*>(m_pSecurityPage.get()), static_cast<CCommonDlg*>(m_pCapturePage.get())}) {
    RECT r;
    page->GetWindowRect(&r);
    page->MoveWindow(r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, TRUE);
  }
}

// Gives the other pages the rectangle of the one that moved, so that changing pages shows the next
// in the same place. An id that belongs to no page is ignored.
void CDlg::OnMovePage(int templateId) {
  if (m_bPagesCreated == 0) return;
  CCommonDlg* pages[] = {m_pLocalPage.get(), m_pPublicPage.get(), m_pSecurityPage.get(),
                         m_pCapturePage.get()};
  CCommonDlg* moved = nullptr;
  for (CCommonDlg* page : pages)
    if (page->TemplateId() == templateId) moved = page;
  if (moved == nullptr) return;
  RECT r;
  moved->GetWindowRect(&r);
  for (CCommonDlg* page : pages) {
    if (page == moved) continue;
    RECT current;
    page->GetWindowRect(&current);
    // Pages already in place are left alone, so their moves do not bounce back and forth.
    if (current.left == r.left && current.top == r.top && current.right == r.right &&
        current.bottom == r.bottom)
      continue;
    page->MoveWindow(r, TRUE);
  }
}

void CDlg::OnDevices() {
  POINT saved;
  GetCursorPos(&saved);
  RECT item;
  // For the time of the Setup call the cursor stands at the lower left corner of the second item
  // in the menu bar, so what opens at the cursor appears below that item. If the item cannot be
  // found the cursor stays put.
  if (GetMenuItemRect(m_hWnd, GetMenu(), 1, &item)) SetCursorPos(item.left, item.bottom);
  ControlCall(Capture::DISPID_PgXCapture_Setup);
  SetCursorPos(saved.x, saved.y);
}

void CDlg::StartStopClick() {
  // Without its capture control the dialog has nothing to broadcast: Start says why instead.
  if (!m_strControlFailure.empty()) {
    AfxMessageBox(m_strControlFailure.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  SetStatusText("");
  if (m_btnStart.IsDown() != 0) {
    if (g_bBroadcast != 0) {
      KillTimer(kRestartTimer);
      // Cleared before the stop message is handled: the control may report its end during the Stop
      // call, and OnState would otherwise take that for a loss and arm the restart timer.
      g_bBroadcast = 0;
    }
    PostMessage(g_uiOnStopBroadcast);
    m_btnStart.SetDown(0);
  } else {
    g_bBroadcast = 1;
    // The message is posted, so its handler runs after this method has pressed the button down.
    // With a direct call, a failed start would raise the button first and the next line would
    // press it again.
    PostMessage(g_uiOnStartBroadcast);
    m_btnStart.SetDown(1);
    SetStatusText("");
  }
}

void CDlg::OnStartBroadcast() {
  // A restart first lets go of the previous channel, so the relay never keeps a stale one.
  CloseChannel();
  m_pRetranslator.Reset();
  // CloseChannel sets this event to end the old stubs' waits. The new stubs are given the same
  // event, so it has to be cleared before they are made, or their binds would be stopped as soon
  // as they began.
  m_evStop.Reset();
  int result = ConnectRetranslator();
  // The old channel is closed before a new one of the same name is asked for, and after the
  // connection is known to work, since a failed attempt would use up the stored id.
  if (result == 0) CloseStaleChannel();
  if (result == 0) result = CreateChannel();
  if (result != 0) {
    // CreateChannel can fail after the relay has made the channel, for example when the options
    // object cannot be bound. This closes such a channel instead of leaving it on the relay.
    CloseChannel();
    m_pRetranslator.Reset();
    m_btnStart.SetDown(0);
    return;
  }
  SetTimer(kChannelWatchTimer, kChannelWatchPeriodMs, nullptr);
  // The capture is not started here. That happens when the options object reports its settings:
  // HandleEvent, OnSettingsChanged and OnContinueBroadcast then follow one another.
  PutChannelSettings();
}

int CDlg::ConnectRetranslator() {
  m_pRetranslator.Reset();
  const std::string address = GetBrokerAddress();
  auto* stub = new (std::nothrow) ZPRRelay::RetranslatorStub(
      nullptr, &m_pipeManager,
      ZPRRelay::MakeObjectAddress(address.c_str(), ZPRRelay::RetranslatorStub::kObjectType,
                                  ZPRRelay::kRetranslatorId),
      m_evStop);
  if (stub == nullptr) return kNoStub;
  m_pRetranslator = ZPRKernel::RefPtr<ZPRRelay::RetranslatorStub>::Adopt(stub);
  m_pRetranslator->SetCallLimit(kMainCallLimitMs);
  BeginWaitCursor();
  ZPRKernel::StubBinder binder(m_pipeManager);
  const int bound = binder.Bind(stub, m_evStop);
  EndWaitCursor();
  if (bound != 0) {
    m_pRetranslator.Reset();
    char text[64];
    std::snprintf(text, sizeof text, "Cannot bind: %i ...\n", bound);
    // Both are needed: the Auto button down and a broadcast still wanted. OnStartBroadcast raises
    // the Start button after this failure, which OnTimer requires before it tries again.
    const bool retry = m_btnAuto.IsDown() != 0 && g_bBroadcast != 0;
    ReportFailure(text, "Cannot reach the relay's object broker at " + address + " (" + std::to_string(bound) + ")" +
                            (retry ? "; trying again." : "."));
    if (retry) SetTimer(kRestartTimer, kRestartPeriodMs, nullptr);
    return kNotBound;
  }
  return 0;
}

int CDlg::CreateChannel() {
  if (!m_pRetranslator) return kNoRetranslator;
  const std::string admin = ChannelAdminPassword();
  ZPRKernel::AttributeList arguments, result;
  arguments.Set("user", m_strUserName.c_str());
  arguments.Set("password", m_strPassword.c_str());
  arguments.Set("channel_name", m_strUserName.c_str());
  arguments.Set("admin_password", admin.c_str());
  BeginWaitCursor();
  const int created = m_pRetranslator->CreateChannel(arguments, result);
  EndWaitCursor();
  if (created == kLoginInvalidPassword) {
    ReportFailure("Login error: Invalid password...", "The relay refused the channel: invalid password.",
                  kExitChannelRefused);
    return kInvalidPassword;
  }
  if (created == kLoginNoSuchUser) {
    ReportFailure("Login error: No such user...", "The relay refused the channel: no such user.",
                  kExitChannelRefused);
    return kNoSuchUser;
  }
  if (created != 0) {
    ReportFailure("Login error: Unknown...",
                  "The relay refused the channel (" + std::to_string(created) + ").", kExitChannelRefused);
    return kLoginFailed;
  }
  // Kept as soon as the relay has accepted it, because from here on each failure leads to
  // CloseChannel, which needs the password the channel was made with.
  m_strChannelAdminPassword = admin;
  const std::string address = GetBrokerAddress();
  const ZPRKernel::String id = result.Get("ID", "");
  auto* stub = new (std::nothrow) ZPRRelay::ChannelStub(
      nullptr, &m_pipeManager,
      ZPRRelay::MakeObjectAddress(address.c_str(), ZPRRelay::ChannelStub::kObjectType, id.GetBuffer()),
      m_evStop);
  if (stub == nullptr) return kChannelNotBound;
  m_pChannel = ZPRKernel::RefPtr<ZPRRelay::ChannelStub>::Adopt(stub);
  m_pChannel->SetCallLimit(kMainCallLimitMs);
  ZPRKernel::StubBinder binder(m_pipeManager);
  if (binder.Bind(stub, m_evStop) != 0) {
    ReportFailure("Cannot bind channel...", "Cannot reach the new channel at " + address + ".");
    return kChannelNotBound;
  }
  return BindChannelOptions() == 0 ? 0 : kOptionsNotBound;
}

int CDlg::BindChannelOptions() {
  if (!m_pChannel) return kNoChannel;
  ZPRKernel::AttributeList arguments, result;
  arguments.Set("admin", m_strUserName.c_str());
  arguments.Set("password", ChannelAdminPassword().c_str());
  if (m_pChannel->GetChannelOptions(arguments, result) < 0) return kOptionsRefused;
  const std::string address = GetBrokerAddress();
  const ZPRKernel::String id = result.Get("ID", "");
  // This stub gets the dialog as its event sink, while the others get null; it is the source of
  // the calls to HandleEvent.
  auto* stub = new (std::nothrow) ZPRRelay::ChannelOptionsStub(
      this, &m_pipeManager,
      ZPRRelay::MakeObjectAddress(address.c_str(), ZPRRelay::ChannelOptionsStub::kObjectType, id.GetBuffer()),
      m_evStop);
  if (stub == nullptr) return kOptionsObjectNotBound;
  m_pChannelOptions = ZPRKernel::RefPtr<ZPRRelay::ChannelOptionsStub>::Adopt(stub);
  m_pChannelOptions->SetCallLimit(kMainCallLimitMs);
  ZPRKernel::StubBinder binder(m_pipeManager);
  if (binder.Bind(stub, m_evStop) != 0) {
    // The other methods take a non-null pointer here for a bound object, so a stub whose bind
    // failed must not stay in it.
    m_pChannelOptions.Reset();
    return kOptionsObjectNotBound;
  }
  return 0;
}

void CDlg::PutChannelSettings() {
  if (!m_pChannelOptions) return;
  const std::string text = BuildChannelOptions();
  // The settings carry the admin password. It is recorded when the relay took them; after a
  // failure the old one stays, since the channel still has it.
  if (m_pChannelOptions->PutSettings(text.c_str()) >= 0) m_strChannelAdminPassword = ChannelAdminPassword();
}

void CDlg::CloseChannel() {
  m_pChannelOptions.Reset();
  if (m_pChannel) {
    m_pChannel->Close(m_strChannelAdminPassword.c_str());
    // Set after Close, because the channel's stub was made with this event and a stop would cut
    // the call short. Without a channel the event is left alone.
    m_evStop.Set();
    m_pChannel.Reset();
  }
}

void CDlg::CloseStaleChannel() {
  if (m_strStaleChannelId.empty()) return;
  const std::string address = GetBrokerAddress();
  ZPRKernel::RefPtr<ZPRRelay::ChannelStub> stale = ZPRRelay::BindStub<ZPRRelay::ChannelStub>(
      m_pipeManager, nullptr, address.c_str(), m_strStaleChannelId.c_str(), m_evStop, kMainCallLimitMs);
  // A channel already gone cannot be bound: nothing is left to close.
  if (stale) stale->Close(m_strStaleAdminPassword.c_str());
  // The id is forgotten whether or not the bind and the close succeeded, so an old channel gets
  // one attempt and does not hold up later starts.
  m_strStaleChannelId.clear();
  m_strStaleAdminPassword.clear();
}

void CDlg::WatchChannel() {
  if (!m_pChannel || !m_pChannelOptions) return;
  const ZPRKernel::HeldObjectState held = ZPRKernel::CheckHeldObjects({m_pChannel.Get(), m_pChannelOptions.Get()});
  if (held == ZPRKernel::HeldObjectState::kStanding) return;
  const std::string address = GetBrokerAddress();
  if (held == ZPRKernel::HeldObjectState::kBroken) {
    // The relay may still hold the channel; the restart closes it.
    const char* id = m_pChannel->GetAddress().m_ObjectId.GetBuffer();
    m_strStaleChannelId = id != nullptr ? id : "";
    m_strStaleAdminPassword = m_strChannelAdminPassword;
    OnChannelLost("Connection lost...",
                  "The connection to the relay's object broker at " + address + " ended");
  } else {
    OnChannelLost("Channel closed...", "The relay at " + address + " closed the channel " + m_strUserName);
  }
}

// Brings the dialog back to the state before a start, with the wish to broadcast kept. The watch
// timer keeps running, but WatchChannel returns at once while there are no stubs.
void CDlg::OnChannelLost(const std::string& statusText, const std::string& reason) {
  ZPRKernel::LogScope log("CDlg::OnChannelLost");
  log.Printf("%s.\n", reason.c_str());
  ControlCall(Capture::DISPID_PgXCapture_Stop);
  CloseChannel();
  m_pRetranslator.Reset();
  m_btnStart.SetDown(0);
  m_bSending = 0;
  const bool retry = m_btnAuto.IsDown() != 0 && g_bBroadcast != 0;
  if (retry) {
    // Tells OnTimer to count its tries in an unattended run; OnState clears it once the control
    // sends again.
    m_bChannelLost = true;
    SetTimer(kRestartTimer, kRestartPeriodMs, nullptr);
  }
  ReportFailure(
      statusText.c_str(),
      reason + (retry ? "; making it again every " + std::to_string(kRestartPeriodMs) + " ms." : "."),
      retry ? kExitDone : kExitChannelRefused);
}

// Leaves g_bBroadcast as it is. When a settings page causes the stop, a control that was sending
// and now reports its end makes OnState arm the restart timer, given the Auto button is down, and
// the broadcast begins again with the new settings.
void CDlg::OnStopBroadcast() {
  ControlCall(Capture::DISPID_PgXCapture_Stop);
  CloseChannel();
  m_pRetranslator.Reset();
  // This wait holds up the window's thread, so it has to stay short; 0 skips it.
  if (m_nStopSettleMs > 0) SleepMs(m_nStopSettleMs);
  m_btnStart.SetDown(0);
}

int CDlg::HandleEvent(ZPRKernel::AsyncMessage&) {
  ZPRKernel::LogScope scope("CDlg::on_event_SettingsChanged");
  // The work is handed over by a posted message and m_hNotify is read atomically, so this can run
  // on a thread other than the window's. CloseCleanup sets the handle to null, after which events
  // are dropped.
  if (HWND window = m_hNotify.load()) platform::PostMessage(window, g_uiSettingsChanged, 0, 0);
  scope.Step(".\\Dlg.cpp", 1028, "options changed. done.");
  return 0;
}

void CDlg::OnSettingsChanged() {
  if (m_pChannelOptions) {
    ControlCall(Capture::DISPID_PgXCapture_Stop);
    ZPRKernel::String text;
    // If the settings cannot be read, the local ones stay and are sent to the control again.
    // Values missing from the text get fixed defaults: a rate of 3.0, no color, no audio and a
    // bandwidth of 9600.
    if (m_pChannelOptions && m_pChannelOptions->GetSettings(text) == 0) {
      ZPRKernel::AttributeList options(text.GetBuffer());
      CSettings& settings = TheSettings();
      // A remote writer's frame rate is kept short and on one line.
      std::string fps = options.Get("fps", "3.0").GetBuffer();
      // "7.5" followed by a line break and more text becomes "7.5". Without a break find_first_of
      // gives npos and substr keeps the whole text.
      fps = fps.substr(0, fps.find_first_of("\r\n"));
      if (fps.size() > kMaxFpsText) fps.resize(kMaxFpsText);
      settings.SetFPS(fps);
      settings.SetUseColor(options.GetInt("color", 0));
      settings.SetUseAudio(options.GetInt("audio", 0));
      settings.SetBandwidth(options.GetInt("bandwidth", 9600));
      if (m_pCapturePage) m_pCapturePage->Reload();
    }
  }
  SendControlOptions();
  // Posted even without an options object; OnContinueBroadcast then finds none and does not start
  // the control.
  PostMessage(g_uiOnContinueBroadcast);
}

void CDlg::OnContinueBroadcast() {
  if (!m_pChannelOptions) return;
  // The control reports the state its start ended in while it starts, when it can tell at once.
  m_nHeardState = kNoStateHeard;
  ControlCall(Capture::DISPID_PgXCapture_Start);
  CheckCapturing();
}

void CDlg::OnState(int32_t state) {
  m_nHeardState = state;
  if ((state & Capture::kStateSending) != 0) {
    m_btnStart.SetDown(1);
    SetStatusText("");
    m_bSending = 1;
    m_bChannelLost = false;
    m_nRestartTries = 0;
  } else if (m_bSending != 0) {
    if (m_btnAuto.IsDown() != 0 && g_bBroadcast != 0) SetTimer(kRestartTimer, kRestartPeriodMs, nullptr);
    m_btnStart.SetDown(0);
    m_bSending = 0;
  }
}

void CDlg::OnTimer(UINT_PTR id) {
  if (id == kChannelWatchTimer) return WatchChannel();
  if (id != kRestartTimer) return;
  // The timer fires every period until it is killed, so this test also lets ticks pass by
  // harmlessly: a button that is down means a start is under way or running.
  if (g_bBroadcast == 0 || m_btnStart.IsDown() != 0 || m_btnAuto.IsDown() == 0) return;
  CApp* app = GetApp();
  // The count is last in the condition, so it rises only for a lost channel in an unattended run.
  // With a limit of 3, three ticks would each try again and the fourth would end the run.
  if (m_bChannelLost && app != nullptr && app->Unattended() && ++m_nRestartTries > kUnattendedRestartTries) {
    KillTimer(kRestartTimer);
    ReportFailure("Channel lost...",
                  "The channel could not be made again in " + std::to_string(kUnattendedRestartTries) +
                      " tries " + std::to_string(kRestartPeriodMs) + " ms apart.",
                  kExitChannelRefused);
    return;
  }
  // The Start button is up at this point, so the click takes its starting branch.
  StartStopClick();
}

void CDlg::OnApplyPage(int templateId) {
  if (m_bPagesCreated == 0) return;
  switch (templateId) {
    case kLocalPageId: {
      m_pLocalPage->ShowWindow(SW_HIDE);
      TheSettings().SetIsPublic(0);
      const bool portChanged = m_pLocalPage->Changed() != 0;
      if (portChanged || m_pBroadcastPage != m_pLocalPage.get()) {
        // The channel is closed through its bound stub before the relay restarts. A change from
        // the public to the local server stops the broadcast as well, even with the port
        // unchanged, as the channel lives on the other relay.
        OnStopBroadcast();
        if (portChanged)
          if (CApp* app = GetApp()) {
            app->RestartServer();
            if (!app->ServerListening()) {
              const std::string port = std::to_string(TheSettings().GetLocalServerPort());
              ReportFailure(("Cannot listen on port " + port + "...").c_str(),
                            "Cannot listen on port " + port + ": its relay serves no viewer.");
            }
          }
      }
      m_pBroadcastPage = m_pLocalPage.get();
      break;
    }
    case kPublicPageId:
      m_pPublicPage->ShowWindow(SW_HIDE);
      TheSettings().SetIsPublic(1);
      if (m_pPublicPage->Changed() != 0 || m_pBroadcastPage != m_pPublicPage.get()) {
        m_pBroadcastPage = m_pPublicPage.get();
        OnStopBroadcast();
      }
      m_pBroadcastPage = m_pPublicPage.get();
      break;
    case kSecurityPageId:
      m_pSecurityPage->ShowWindow(SW_HIDE);
      // The passwords belong to the channel, so it is closed here and the next start creates it
      // with the new ones.
      if (m_pSecurityPage->Changed() != 0) OnStopBroadcast();
      break;
    case kCapturePageId:
      m_pCapturePage->ShowWindow(SW_HIDE);
      // Capture settings do not end the broadcast: they go to the running channel, whose event
      // then restarts the capture. Without a channel the call does nothing.
      if (m_pCapturePage->Changed() != 0) PutChannelSettings();
      break;
    default: break;
  }
  UpdateServerStatus();
}

void CDlg::CloseCleanup() {
  // OnExit and the destructor both come here; the second call must not touch pages and stubs that
  // are gone.
  if (m_bClosed) return;
  m_bClosed = true;
  KillTimer(kRestartTimer);
  KillTimer(kChannelWatchTimer);
  // Cleared before the pages are destroyed, so that show, move and apply messages sent meanwhile
  // find no pages to work on.
  m_bPagesCreated = 0;
  m_pBroadcastPage = nullptr;
  // The windows go while their objects are whole, so every control hears its own end.
  for (CCommonDlg* page :
       {static_cast<CCommonDlg*>(m_pSecurityPage.get()), static_cast<CCommonDlg*>(m_pCapturePage.get()),
        static_cast<CCommonDlg*>(m_pPublicPage.get()), static_cast<CCommonDlg*>(m_pLocalPage.get())})
    if (page != nullptr && page->m_hWnd != nullptr) page->DestroyWindow();
  m_pSecurityPage.reset();
  m_pCapturePage.reset();
  m_pPublicPage.reset();
  m_pLocalPage.reset();
  // Set to null before the channel is closed, so an event that arrives during the closing posts
  // nothing to a window about to end.
  m_hNotify = nullptr;
  CloseChannel();
  m_pRetranslator.Reset();
}

void CDlg::OnExit() {
  // The device the control uses now is the one the next start asks for; options that name none
  // (or no control to ask) give the first device, 0.
  std::string optionsText;
  Variant options;
  if (m_wndCapture.HasControl() &&
      m_wndCapture.GetProperty(Capture::DISPID_PgXCapture_Options, options.Out()) >= 0 &&
      options.Type() == VT_BSTR)
    optionsText = Utf8FromBstr(options.Get()->bstrVal);
  const ZPRKernel::AttributeList list(optionsText.c_str());
  // The number is read while the control still exists; CreateCaptureControl asks for this device
  // at the next start.
  GetAppProfile().WriteInt("Settings", "VideoDevice", list.GetInt("videodevice", 0));
  // Every way out closes the channel and lets the pages go.
  CloseCleanup();
  // The control goes while the dialog and m_events, to which it reports, are still whole, and
  // after the channel has been closed. EndDialog comes last because killing the timers needs the
  // window.
  m_wndCapture.DestroyControl();
  EndDialog(IDOK);
}

// The close box and the WM_CLOSE that ReportFailure posts take the same way out as the Exit
// command, so the device is stored and the channel closed in these cases too.
void CDlg::OnClose() { OnExit(); }

}  // namespace ZPRLite
