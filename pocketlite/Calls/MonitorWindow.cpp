/*
 * Opens a window that watches a webcam over a peer link and drives its signalling from window
 * messages. StartMonitoring checks the preconditions and hands out a CMonitoring, which owns the
 * window. Link notices reach OnWindowMessage as kLinkMessage and OnLinkNotice sorts them by type:
 * connected sends the hello and starts a timer, a description is answered with a channel, and a
 * start runs the media session. What OnDescription stores, such as the rate and video flag, is
 * read later by OnStart, so the description has to come first.
 */
#include "pocketlite/Calls/MonitorWindow.h"

namespace PocketLite {

using namespace platform;

namespace {

constexpr int kCloseButtonWidth = 60;
constexpr int32_t kSecondVersionValue = 20;
constexpr UINT_PTR kDescriptionTimer = 2;

}  // namespace

CMonitorWindow::CMonitorWindow(const MediaWindowContext& context, std::shared_ptr<CPeerConnection> peerLink,
                               const std::string& title)
    : CMediaWindow(context, RemoveMonitoringMessage()) {
  // Either failure leaves no window behind; a constructor cannot return that, so StartMonitoring
  // tests the window handle instead.
  if (!peerLink || !CreatePopup(title)) return;
  ConnectPeerLink(std::move(peerLink));
}

// Called here because, once this destructor has finished, the members and the OnWindowMessage
// override of this class are gone.
CMonitorWindow::~CMonitorWindow() { DestroyBeforeMembers(); }

bool CMonitorWindow::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  if (message == WM_CREATE) {
    OnCreate();
    return true;
  }
  // A size message can arrive before OnCreate has made the button, hence the null test.
  if (message == WM_SIZE && m_hClose != nullptr) {
    RECT client;
    GetClientRect(&client);
    platform::MoveWindow(m_hClose, client.right - kButtonMargin - kCloseButtonWidth,
                         client.bottom - kStatusStripHeight - kButtonMargin - kButtonHeight,
                         kCloseButtonWidth, kButtonHeight, TRUE);
    return false;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kMonitorCloseButton) {
    if (m_Context.mainDialog != nullptr && IsWindow(m_Context.mainDialog)) {
      // The serial lets the dialog tell this window's removal from one posted by an earlier
      // window. With no live dialog to ask, the window closes itself.
      platform::PostMessage(m_Context.mainDialog, RemoveMonitoringMessage(), 0,
                            static_cast<LPARAM>(Serial()));
    } else {
      CloseSelf();
    }
    return true;
  }
  if (message == kLinkMessage) {
    OnLinkNotice(lParam);
    return true;
  }
  if (message == WM_TIMER && wParam == kDescriptionTimer) {
    // Window timers repeat, so it is stopped on its first tick. The flag is still tested because a
    // tick already queued can arrive after OnDescription killed the timer.
    KillTimer(kDescriptionTimer);
    if (!m_bDescribed) CloseSelf();
    return true;
  }
  return false;
}

void CMonitorWindow::OnCreate() {
  // Made at 0,0; the WM_SIZE branch gives it its real place.
  m_hClose = CreateWindowEx(
      0, "Button", "Close", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, kCloseButtonWidth, kButtonHeight,
      m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kMonitorCloseButton)), nullptr, nullptr);
  if (m_hClose != nullptr && m_Context.font != nullptr) {
    platform::SendMessage(m_hClose, WM_SETFONT, reinterpret_cast<WPARAM>(m_Context.font), 0);
  }
  SetStatus(kWaitingText);
}

void CMonitorWindow::OnLinkNotice(LPARAM handle) {
  std::shared_ptr<CLinkEndpoint> link;
  std::unique_ptr<CSignalMessage> message = TakeLinkMessage(handle, link);
  if (!message) return;
  if (OnLinkEnd(*message, link)) return;
  // Drops notices from a link that is not the current one, and guarantees OnDescription and
  // OnStart a non-null m_pPeer.
  if (!m_pPeer || link.get() != m_pPeer.get()) return;
  switch (message->Type()) {
    case kMsgConnected:
      if (m_bPeerUp) break;  // a frame of that type from the peer is no news
      AdoptPeerLink();
      SendHello();
      SetTimer(kDescriptionTimer, PeerHelloTimeoutMs(), nullptr);
      break;
    // The version must be set before OnDescription runs, which derives m_nVersionValue from it: 20
    // for this type, 0 for kMsgStreamInfo.
    case kMsgStreamInfo2: m_nDescriptionVersion = 2; [[fallthrough]];
    case kMsgStreamInfo: OnDescription(*message); break;
    case kMsgRing: OnStart(); break;
    case kMsgClose: OnPeerClose(*message); break;
    default: break;
  }
}

void CMonitorWindow::OnDescription(const CSignalMessage& message) {
  m_bDescribed = true;
  KillTimer(kDescriptionTimer);
  const uint32_t size = message.Number(StreamField::Size);
  // Width is in the low 16 bits and height in the high 16: 0x009000B0 gives 176 by 144.
  SetPeerPictureSize(static_cast<int>(size & 0xFFFF), static_cast<int>(size >> 16));
  m_nRate = message.Number(StreamField::Rate);
  m_nChannelFlags = static_cast<uint8_t>(message.Number(StreamField::Flags));
  m_nVersionValue = m_nDescriptionVersion == 2 ? kSecondVersionValue : 0;
  if (!m_bPeerUp) {
    CloseSelf();
    return;
  }
  // Flags of 0x0C choose channel 8 with video flag 1, 0x03 channel 2 with flag 0, and 0x00
  // nothing, which ends the monitoring.
  std::optional<ChannelChoice> choice = ChooseChannel(m_nChannelFlags);
  if (!choice) {
    MessageBox(m_hWnd, kNoChannelText, "", MB_OK | MB_ICONINFORMATION);
    CloseSelf();
    return;
  }
  m_nVideoFlag = choice->videoFlag;
  CSignalMessage channel(kMsgChannel);
  channel.SetNumber(ChannelField::Channel, choice->channel)
      .SetNumber(ChannelField::Address, m_Context.localAddress)
      .SetNumber(ChannelField::Ports, m_Context.ports.Word());
  m_pPeer->Send(channel);
}

void CMonitorWindow::OnStart() {
  BeginWaitCursor();
  SetForegroundWindow(m_hWnd);
  const RECT size = VideoRect();
  MediaFormat receive;
  receive.valid = 1;
  receive.width = static_cast<int16_t>(size.right - size.left);
  receive.height = static_cast<int16_t>(size.bottom - size.top);
  receive.flags = 1;
  receive.videoType = m_Context.ports.sound;
  receive.audioType = m_Context.ports.video;
  receive.extra = m_nVideoFlag;
  receive.rate = static_cast<int32_t>(m_nRate);
  receive.version = m_nVersionValue;
  const uint32_t peer = m_pPeer->RemoteAddress();
  const CUdpParams video(peer, m_Context.ports.video);
  const CUdpParams sound(peer, m_Context.ports.sound);
  // The accept goes out only after the session has started and is running; if Start fails, the
  // webcam gets no accept.
  if (m_Session.Start(this, &receive, nullptr, &video, &sound, nullptr)) {
    SetStatus(kConnectedText);
    ShowVideoView();
    m_Session.Run();
    m_pPeer->Send(CSignalMessage(kMsgAccept));
  }
  EndWaitCursor();
}

CMonitoring::CMonitoring(const MediaWindowContext& context, std::shared_ptr<CPeerConnection> peerLink,
                         const std::string& title)
    : m_pWindow(std::make_unique<CMonitorWindow>(context, std::move(peerLink), title)) {}

CMonitoring::~CMonitoring() {
  if (m_pWindow) m_pWindow->DestroyByHolder();
}

std::unique_ptr<CMonitoring> StartMonitoring(const MonitorStart& start) {
  if (CallWindowExists() || MonitorWindowExists() || !start.serverLink || !start.peerLink) return nullptr;
  // Copied because start is const and the local address has to be filled in; OnDescription later
  // sends that address to the webcam.
  MediaWindowContext context = start.context;
  context.localAddress = start.serverLink->LocalAddress();
  if (context.localAddress == 0) return nullptr;
  auto monitoring =
      std::make_unique<CMonitoring>(context, start.peerLink, start.contactName + kMonitorTitleSuffix);
  if (monitoring->WindowHandle() == nullptr) return nullptr;
  return monitoring;
}

}  // namespace PocketLite
