#include "pocketlite/Calls/CallWindow.h"

#include <algorithm>

#include "platform/core/Clock.h"

namespace PocketLite {

using namespace platform;

namespace {

constexpr UINT kFirstDataNotice = WM_APP + 3;
constexpr int kCloseButtonWidth = 60;
constexpr int kAudioButtonWidth = 80;

HWND MakeButton(HWND parent, const char* text, int id, DWORD style, HFONT font) {
  HWND button = CreateWindowEx(0, "Button", text, WS_CHILD | style, 0, 0, 10, 10, parent,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  if (button != nullptr && font != nullptr)
    SendMessage(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  return button;
}

}  // namespace

CCallWindow::CCallWindow(const MediaWindowContext& context, std::shared_ptr<CPeerListener> listener,
                         uint32_t contactId, const std::string& title, const CallInvitation* invitation)
    : CMediaWindow(context, RemoveConferenceMessage()),
      m_pListener(std::move(listener)),
      m_nContactId(contactId),
      m_bOutgoing(invitation == nullptr) {
  m_Own.family = kOwnCodecFamily;
  m_Own.quality = kOwnQuality;
  m_Own.sendsSound = 1;
  m_Own.receivesVideo = 1;
  m_Own.receivesSound = 1;
  if (!m_pListener) return;
  if (!CreatePopup(title)) return;
  if (m_bOutgoing) {
    // The caller now waits for the callee to connect.
    m_pListener->Listen(Poster(), 0, nullptr, kMaxPendingCallPeers, kMaxPendingCallPeersPerAddress);
    return;
  }
  // The callee takes no connections of its own: it connects to the caller once its user has
  // answered, to accept or to refuse.
  m_pListener.reset();
  if (MessageBox(m_hWnd, kAcceptQuestion, kIncomingCallTitle, MB_YESNO) != IDYES) {
    // The caller would otherwise wait for ever: the window goes from the screen at once and
    // stays only until the refusal is on its way.
    m_bRefusing = true;
    ShowWindow(SW_HIDE);
  }
  std::shared_ptr<CPeerConnection> link = CPeerConnection::Create(m_Context.key);
  if (!link) {
    CloseSelf();
    return;
  }
  link->SetRemoteAddress(invitation->address);
  link->SetRemotePort(invitation->port);
  ConnectPeerLink(std::move(link));
}

CCallWindow::~CCallWindow() { DestroyBeforeMembers(); }

bool CCallWindow::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (message) {
    case WM_CREATE: OnCreate(); return true;
    case WM_SIZE: LayoutButtons(); return false;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCloseButton: OnCloseButton(); return true;
        case kAudioInButton: OnAudioButton(true); return true;
        case kAudioOutButton: OnAudioButton(false); return true;
        default: return false;
      }
    case WM_TIMER:
      if (wParam != kPeerHelloTimer) return false;
      OnHelloTimer();
      return true;
    case kFirstDataNotice:
      if (!m_bStatisticsStarted) {
        m_bStatisticsStarted = true;
        StartStatistics();
      }
      return true;
    default:
      if (message == kLinkMessage) {
        OnLinkNotice(lParam);
        return true;
      }
      return false;
  }
}

void CCallWindow::OnCreate() {
  m_hClose = MakeButton(m_hWnd, "Close", kCloseButton, WS_VISIBLE | BS_PUSHBUTTON, m_Context.font);
  m_hAudioIn = MakeButton(m_hWnd, "Audio In", kAudioInButton, BS_CHECKBOX | BS_PUSHLIKE, m_Context.font);
  m_hAudioOut = MakeButton(m_hWnd, "Audio Out", kAudioOutButton, BS_CHECKBOX | BS_PUSHLIKE, m_Context.font);
  LayoutButtons();
  SetStatus(kWaitingText);
}

void CCallWindow::LayoutButtons() {
  if (m_hClose == nullptr) return;
  RECT client;
  GetClientRect(&client);
  const int strip = client.bottom - kStatusStripHeight;
  const int closeLeft = client.right - kButtonMargin - kCloseButtonWidth;
  const int outLeft = closeLeft - kButtonMargin - kAudioButtonWidth;
  const int inLeft = outLeft - kButtonMargin - kAudioButtonWidth;
  platform::MoveWindow(m_hClose, closeLeft, strip - kButtonMargin - kButtonHeight, kCloseButtonWidth,
                       kButtonHeight, TRUE);
  platform::MoveWindow(m_hAudioOut, outLeft, strip - kButtonHeight, kAudioButtonWidth, kButtonHeight, TRUE);
  platform::MoveWindow(m_hAudioIn, inLeft, strip - kButtonHeight, kAudioButtonWidth, kButtonHeight, TRUE);
}

void CCallWindow::OnFirstData() {
  if (!m_bFirstDataPosted.exchange(true)) platform::PostMessage(m_hWnd, kFirstDataNotice, 0, 0);
}

void CCallWindow::OnDestroyWindow() {
  m_pListener.reset();
  while (!m_Unverified.empty()) DropUnverifiedPeer(0, nullptr);
}

bool CCallWindow::OnPeerLinkEnded() {
  m_pListener.reset();
  // A refused caller keeps the refusal on screen; every other end closes the window.
  return !m_bRefused;
}

// --- links ---

void CCallWindow::OnLinkNotice(LPARAM handle) {
  std::shared_ptr<CLinkEndpoint> link;
  std::unique_ptr<CSignalMessage> message = TakeLinkMessage(handle, link);
  if (!message) return;
  // A connection that has not said who it is speaks for itself alone, whatever it sends.
  if (OnUnverifiedMessage(*message, link) || OnLinkEnd(*message, link)) return;
  const bool fromPeer = m_pPeer && link.get() == m_pPeer.get();
  switch (message->Type()) {
    case kMsgConnected:
      // Once only: a frame of that type from the peer is no news.
      if (!fromPeer || m_bPeerUp) return;
      AdoptPeerLink();
      SendHello();
      if (m_bRefusing) {
        // The hello first: the caller listens to nobody who has not said who it is.
        EndWithText(kRejectedText);
        CloseSelf();
        return;
      }
      // The caller answers the hello with its own, or the call is left.
      m_nPeerHelloDeadline = NowMs() + PeerHelloTimeoutMs();
      ArmHelloTimer();
      // The callee's user agreed before the link was made: it accepts at once.
      if (!m_bOutgoing) Accept();
      return;
    case kMsgAccepted:
      if (!fromPeer) OnAccepted(link);
      return;
    default:
      if (fromPeer) OnPeerMessage(*message);
      return;
  }
}

void CCallWindow::OnAccepted(const std::shared_ptr<CLinkEndpoint>& link) {
  auto connection = std::dynamic_pointer_cast<CPeerConnection>(link);
  if (!connection) return;
  if (!m_bOutgoing || m_pPeer || !m_pListener) {
    CSignalMessage refusal(kMsgClose);
    refusal.SetText(CloseField::Reason, kCollisionText);
    connection->Send(refusal);
    connection->CloseGracefully();
    return;
  }
  m_Unverified.push_back({std::move(connection), NowMs() + PeerHelloTimeoutMs()});
  ArmHelloTimer();
}

bool CCallWindow::OnUnverifiedMessage(const CSignalMessage& message,
                                      const std::shared_ptr<CLinkEndpoint>& link) {
  const auto found = std::find_if(m_Unverified.begin(), m_Unverified.end(),
                                  [&](const UnverifiedPeer& peer) { return peer.link.get() == link.get(); });
  if (found == m_Unverified.end()) return false;
  const auto index = static_cast<size_t>(found - m_Unverified.begin());
  switch (message.Type()) {
    case kMsgClosed:
    case kMsgError:
      // It ended, or broke the framing: nothing is said to it.
      DropUnverifiedPeer(index, nullptr);
      break;
    case kMsgHello:
      if (message.Number(HelloField::UserId) != m_nContactId) {
        DropUnverifiedPeer(index, kWrongPeerText);
        break;
      }
      m_nPeerVersion = message.Number(HelloField::Version);
      TakeVerifiedPeer(index);
      break;
    default:
      // Anything before a hello is not the callee.
      DropUnverifiedPeer(index, kWrongPeerText);
      break;
  }
  return true;
}

void CCallWindow::TakeVerifiedPeer(size_t index) {
  m_pPeer = std::move(m_Unverified[index].link);
  m_Unverified.erase(m_Unverified.begin() + static_cast<std::ptrdiff_t>(index));
  AdoptPeerLink();
  m_bPeerVerified = true;
  SendHello();
  m_pPeer->Send(CSignalMessage(kMsgRing));
  // The call has its peer: whoever else still waits came too late.
  while (!m_Unverified.empty()) DropUnverifiedPeer(0, kCollisionText);
  ArmHelloTimer();
}

void CCallWindow::DropUnverifiedPeer(size_t index, const char* text) {
  std::shared_ptr<CPeerConnection> link = std::move(m_Unverified[index].link);
  m_Unverified.erase(m_Unverified.begin() + static_cast<std::ptrdiff_t>(index));
  if (text != nullptr) {
    CSignalMessage close(kMsgClose);
    close.SetText(CloseField::Reason, text);
    link->Send(close);
    link->CloseGracefully();
  } else {
    link->Abort();
  }
  // The link ends by itself; its end is no longer this window's business.
  link->SetInUse(false);
  ArmHelloTimer();
}

void CCallWindow::OnHelloTimer() {
  const uint64_t now = NowMs();
  for (size_t i = 0; i < m_Unverified.size();) {
    if (m_Unverified[i].deadline <= now)
      DropUnverifiedPeer(i, kWrongPeerText);
    else
      ++i;
  }
  if (!m_bOutgoing && !m_bPeerVerified && m_nPeerHelloDeadline != 0 && m_nPeerHelloDeadline <= now) {
    LeaveUnverifiedCaller();
    return;
  }
  ArmHelloTimer();
}

void CCallWindow::ArmHelloTimer() {
  if (m_hWnd == nullptr) return;
  uint64_t next = 0;
  for (const UnverifiedPeer& peer : m_Unverified)
    if (next == 0 || peer.deadline < next) next = peer.deadline;
  if (!m_bOutgoing && !m_bPeerVerified && m_nPeerHelloDeadline != 0 &&
      (next == 0 || m_nPeerHelloDeadline < next))
    next = m_nPeerHelloDeadline;
  if (next == 0) {
    KillTimer(kPeerHelloTimer);
    return;
  }
  const uint64_t now = NowMs();
  SetTimer(kPeerHelloTimer, next > now ? static_cast<UINT>(next - now) : 1, nullptr);
}

void CCallWindow::LeaveUnverifiedCaller() {
  EndWithText(kWrongPeerText);
  CloseSelf();
}

void CCallWindow::OnPeerMessage(const CSignalMessage& message) {
  // The callee's peer is nobody until it has said who it is (the caller's is verified already).
  if (!m_bPeerVerified && message.Type() != kMsgHello) {
    LeaveUnverifiedCaller();
    return;
  }
  switch (message.Type()) {
    case kMsgMedia: OnMediaMessage(message); break;
    case kMsgClose:
      OnPeerClose(message);
      if (m_bOutgoing && !m_bAccepted) {
        // Refused: nobody else is taken for this call, and its end leaves the reason on screen.
        m_bRefused = true;
        m_pListener.reset();
      }
      break;
    case kMsgHello: OnHello(message); break;
    case kMsgRing: SetForegroundWindow(m_hWnd); break;
    case kMsgAccept:
      if (!m_bOutgoing) break;
      m_bAccepted = true;
      m_pListener.reset();
      Accept();
      break;
    default: break;
  }
}

void CCallWindow::OnHello(const CSignalMessage& message) {
  m_nPeerVersion = message.Number(HelloField::Version);
  if (m_bOutgoing || m_bPeerVerified) return;
  // The callee's: the hello must name the user whose invitation its user answered.
  if (message.Number(HelloField::UserId) != m_nContactId) {
    LeaveUnverifiedCaller();
    return;
  }
  m_bPeerVerified = true;
  ArmHelloTimer();
}

void CCallWindow::SendMedia(uint8_t kind) {
  if (!m_pPeer) return;
  MediaBlock block = m_Own;
  block.kind = kind;
  m_pPeer->Send(MediaMessage(kOwnRate, m_Context.ports.Word(), block));
}

void CCallWindow::Accept() {
  if (!m_pPeer) return;
  if (!m_bOutgoing) {
    m_pPeer->Send(CSignalMessage(kMsgAccept));
    return;
  }
  SendMedia(kMediaStart);
  SendMedia(kMediaOffer);
}

void CCallWindow::OnCloseButton() {
  EndWithText(kClosedSessionText);
  if (m_Context.mainDialog != nullptr && IsWindow(m_Context.mainDialog)) {
    platform::PostMessage(m_Context.mainDialog, RemoveConferenceMessage(), 0, static_cast<LPARAM>(Serial()));
  } else {
    CloseSelf();
  }
}

// --- media ---

void CCallWindow::OnMediaMessage(const CSignalMessage& message) {
  std::optional<MediaBlock> block = DecodeMediaBlock(message.Bytes(MediaField::Block));
  if (!block) return;
  m_Peer = *block;
  m_nPeerRate = message.Number(MediaField::Rate);
  const uint32_t ports = message.Number(MediaField::Ports);
  m_nPeerVideoPort = static_cast<uint16_t>(ports & 0xFFFF);
  m_nPeerSoundPort = static_cast<uint16_t>(ports >> 16);
  SetPeerPictureSize(block->width, block->height);
  m_nCodecChoice =
      CodecChoice(std::min(m_Own.family, block->family), std::min(m_Own.quality, block->quality));
  switch (block->kind) {
    case kMediaOffer:
    case kMediaAnswer:
      if (block->sendsVideo || block->sendsSound) RestartMedia();
      if (block->kind == kMediaOffer) SendMedia(kMediaAnswer);
      break;
    case kMediaStart: RestartMedia(); break;
    default: break;
  }
}

void CCallWindow::RestartMedia() {
  StopMedia();
  m_bAudioIn = true;
  m_bAudioOut = false;
  ShowAudioStates();
  platform::ShowWindow(m_hAudioIn, SW_SHOW);
  platform::ShowWindow(m_hAudioOut, SW_SHOW);
  StartMedia();
}

void CCallWindow::StartMedia() {
  if (!m_Own.sendsSound && !m_Own.receivesVideo && !m_Own.receivesSound) return;
  if (!m_pPeer) return;
  BeginWaitCursor();
  const bool videoIn = m_Own.receivesVideo && m_Peer.sendsVideo;
  const bool soundIn = m_Own.receivesSound && m_Peer.sendsSound;
  const bool soundOut = m_Own.sendsSound && m_Peer.receivesSound;
  if (videoIn || soundIn || soundOut) {
    MediaFormat receive;
    receive.valid = 1;
    receive.width = static_cast<int16_t>(std::min<int>(m_Peer.width, kMaxPeerPictureSide));
    receive.height = static_cast<int16_t>(std::min<int>(m_Peer.height, kMaxPeerPictureSide));
    receive.flags = static_cast<uint8_t>((videoIn ? 1 : 0) | (soundIn ? 2 : 0));
    receive.videoType = m_Context.ports.video;
    receive.audioType = m_Context.ports.sound;
    receive.extra = m_nCodecChoice;
    receive.rate = static_cast<int32_t>(m_nPeerRate);
    receive.version = kFormatVersionValue;
    MediaFormat send;
    send.valid = 1;
    send.flags = static_cast<uint8_t>(soundOut ? 2 : 0);
    send.videoType = m_nPeerVideoPort;
    send.audioType = m_nPeerSoundPort;
    send.extra = m_nCodecChoice;
    send.rate = static_cast<int32_t>(kOwnRate);
    send.version = kFormatVersionValue;
    const uint32_t peer = m_pPeer->RemoteAddress();
    const CUdpParams video(peer, m_Context.ports.video);
    const CUdpParams soundInParams(peer, m_Context.ports.sound);
    const CUdpParams soundOutParams(peer, m_nPeerSoundPort);
    if (m_Session.Start(this, &receive, &send, videoIn ? &video : nullptr, soundIn ? &soundInParams : nullptr,
                        soundOut ? &soundOutParams : nullptr)) {
      // Connected once the media runs, whether or not pictures come with it.
      SetStatus(kConnectedText);
      if (videoIn) ShowVideoView();
      m_Session.Run();
      // The graph's build makes the sound-in chain when it can and the sound-out chain otherwise;
      // this makes the chain follow the buttons as the restart set them (the buttons are hidden
      // until now, so nobody pressed them before).
      m_Session.Enable(m_bAudioIn, m_bAudioOut);
    }
  }
  EndWaitCursor();
}

void CCallWindow::ShowAudioStates() {
  platform::SendMessage(m_hAudioIn, BM_SETCHECK, m_bAudioIn ? BST_CHECKED : BST_UNCHECKED, 0);
  platform::SendMessage(m_hAudioOut, BM_SETCHECK, m_bAudioOut ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CCallWindow::OnAudioButton(bool audioIn) {
  if (audioIn) {
    m_bAudioIn = !m_bAudioIn;
    m_bAudioOut = false;
  } else {
    m_bAudioOut = !m_bAudioOut;
    m_bAudioIn = false;
  }
  ShowAudioStates();
  if (m_Session.Enable(m_bAudioIn, m_bAudioOut) != CMediaSession::kSoundInputMissing) return;
  // Without a microphone nothing would be sent and the peer would wait in silence: the user is
  // told, and the call goes back to listening.
  m_bAudioOut = false;
  m_bAudioIn = true;
  ShowAudioStates();
  m_Session.Enable(m_bAudioIn, m_bAudioOut);
  SetStatus(kNoSoundInputText);
  MessageBox(m_hWnd, kNoSoundInputMessage, kNoSoundInputTitle, MB_OK | MB_ICONSTOP);
}

// --- the holder ---

CConference::CConference(const MediaWindowContext& context, std::shared_ptr<CPeerListener> listener,
                         uint32_t contactId, const std::string& title, const CallInvitation* invitation) {
  if (!listener) return;
  m_pWindow = std::make_unique<CCallWindow>(context, std::move(listener), contactId, title, invitation);
}

CConference::~CConference() {
  if (m_pWindow) m_pWindow->DestroyByHolder();
}

std::unique_ptr<CConference> StartCall(const CallStart& start) {
  if (CallWindowExists() || MonitorWindowExists() || !start.serverLink) return nullptr;
  MediaWindowContext context = start.context;
  context.localAddress = start.serverLink->LocalAddress();
  if (context.localAddress == 0) return nullptr;
  std::shared_ptr<CPeerListener> listener = CPeerListener::Create(context.key);
  if (!listener) return nullptr;
  CallInvitation invitation;
  if (start.invitation != nullptr) {
    invitation.callerId = start.invitation->Number(RequestField::From);
    invitation.address = start.invitation->Number(RequestField::Address);
    invitation.port = static_cast<uint16_t>(start.invitation->Number(RequestField::Port));
  }
  const std::string title = start.contactName + kCallTitleSuffix;
  auto conference = std::make_unique<CConference>(context, listener, start.contactId, title,
                                                  start.invitation != nullptr ? &invitation : nullptr);
  if (start.invitation != nullptr) return conference;
  if (conference->WindowHandle() == nullptr || listener->Port() == 0) return nullptr;
  CSignalMessage request(kMsgRequest);
  request.SetNumber(RequestField::From, context.ownId)
      .SetNumber(RequestField::To, start.contactId)
      .SetNumber(RequestField::Address, context.localAddress)
      .SetNumber(RequestField::Port, listener->Port())
      .SetNumber(RequestField::Kind, kRequestCall);
  if (start.serverLink->Send(request) != kSendQueued) return nullptr;
  return conference;
}

}  // namespace PocketLite
