/*
 * Runs the window side of a media call: it takes link events and chain notices, keeps the newest
 * picture and paints it with a status line. Pictures arrive in OnPicture, are copied under
 * m_PictureLock and announced by a posted notice; that notice invalidates the video view, whose
 * paint calls back into DrawPicture. Every ending funnels into WM_DESTROY, which releases the
 * link, the picture, the media and the timer. A derived class sees messages first through
 * OnWindowMessage and supplies the link handling on top of OnLinkEnd.
 */
#include "pocketlite/Calls/MediaWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ce/InputPanel.h"
#include "platform/core/Clock.h"
#include "platform/gdi/Screen.h"

namespace PocketLite {

using namespace platform;

namespace {

constexpr const char* kMediaWindowClass = "PocketLiteMediaWindow";
constexpr const char* kVideoViewClass = "PocketLiteVideoView";
constexpr int kVideoViewId = 1;

// Notices the chains' threads post to the window.
constexpr UINT kPictureNotice = WM_APP + 1;
constexpr UINT kPortInUseNotice = WM_APP + 2;

std::atomic<UINT> g_statisticsPeriodMs{kStatisticsPeriodMs};
std::atomic<UINT> g_peerHelloTimeoutMs{kPeerHelloTimeoutMs};
// Raised and lowered by the constructor and destructor of CMediaWindow, which tell the two kinds
// of window apart by their removal message.
std::atomic<int> g_callWindows{0};
std::atomic<uint32_t> g_nextWindowSerial{1};
std::atomic<int> g_monitorWindows{0};

// A class that redraws on resizing, with no cursor and a stock brush as background.
void RegisterRedrawClass(const char* name, int brush) {
  WNDCLASS wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DefWindowProc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(brush));
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

void RegisterWindowClasses() {
  // The static's initializer runs once per process, so each window creation can call this without
  // registering the classes again.
  static const bool registered = [] {
    RegisterRedrawClass(kMediaWindowClass, LTGRAY_BRUSH);
    RegisterRedrawClass(kVideoViewClass, BLACK_BRUSH);
    return true;
  }();
  (void)registered;
}

}  // namespace

// The system hands out one id for one string, so whoever registers the same text gets the same
// message; the static saves the repeated lookup.
UINT StreamSignalMessage() {
  static const UINT message = RegisterWindowMessage("V3_QMX_PROTOCOL_SIGNAL");
  return message;
}
UINT RemoveConferenceMessage() {
  static const UINT message = RegisterWindowMessage("PocketLiteRemoveConference");
  return message;
}
UINT RemoveMonitoringMessage() {
  static const UINT message = RegisterWindowMessage("PocketLiteRemoveMonitoring");
  return message;
}

// A running timer keeps its old interval until the next StartStatistics, while OnStatisticsTimer
// compares with the new period at once.
void SetStatisticsPeriodForTesting(UINT ms) { g_statisticsPeriodMs = ms != 0 ? ms : kStatisticsPeriodMs; }
void SetPeerHelloTimeoutForTesting(UINT ms) { g_peerHelloTimeoutMs = ms != 0 ? ms : kPeerHelloTimeoutMs; }
UINT PeerHelloTimeoutMs() { return g_peerHelloTimeoutMs.load(); }

bool CallWindowExists() { return g_callWindows.load() > 0; }
bool MonitorWindowExists() { return g_monitorWindows.load() > 0; }

// Multiplies before dividing to keep the fraction, and gets the tenth as the last digit of the
// tenfold value. With 300000 bits and 45 frames in 3000 ms: 292968 / 3000 = 97, 2929687 / 3000 =
// 976 so tenth 6, and 15.0 fps.
std::string StatisticsText(uint64_t bits, uint64_t frames, uint64_t elapsedMs) {
  if (elapsedMs == 0) return {};
  const uint64_t kbits = (bits * 1000 / 1024) / elapsedMs;
  const uint64_t kbitTenths = ((bits * 10000 / 1024) / elapsedMs) % 10;
  const uint64_t fps = frames * 1000 / elapsedMs;
  const uint64_t fpsTenths = (frames * 10000 / elapsedMs) % 10;
  char text[96];
  std::snprintf(text, sizeof text, "Playing [%2llu.%1llu kBit/s, %2llu.%1llu fps] ...",
                static_cast<unsigned long long>(kbits), static_cast<unsigned long long>(kbitTenths),
                static_cast<unsigned long long>(fps), static_cast<unsigned long long>(fpsTenths));
  return text;
}

std::string CloseReasonText(const CSignalMessage& message) {
  // A reason that is present but empty still counts as given and shows as "..." alone.
  if (!message.Has(CloseField::Reason)) return kNoReasonText;
  return message.Text(CloseField::Reason) + "...";
}

// --- the window ---

CMediaWindow::CMediaWindow(const MediaWindowContext& context, UINT removeMessage)
    : m_Context(context), m_nRemoveMessage(removeMessage), m_nSerial(g_nextWindowSerial++) {
  (removeMessage == RemoveConferenceMessage() ? g_callWindows : g_monitorWindows)++;
  m_hIcon = LoadIcon(nullptr, MAKEINTRESOURCE(kMediaWindowIcon));
}

// A derived destructor has to call DestroyBeforeMembers itself: here virtual calls no longer reach
// the derived class, and OnWindowMessage is pure. The count falls last, so the window still counts
// as existing during its teardown.
CMediaWindow::~CMediaWindow() {
  DestroyBeforeMembers();
  (m_nRemoveMessage == RemoveConferenceMessage() ? g_callWindows : g_monitorWindows)--;
}

void CMediaWindow::DestroyByHolder() {
  // Set before the destruction, because WM_DESTROY is handled inside DestroyWindow and reads the
  // flag there.
  m_bDestroyedByHolder = true;
  if (m_hWnd != nullptr) DestroyWindow();
}

bool CMediaWindow::CreatePopup(const std::string& title) {
  RegisterWindowClasses();
  // The whole screen is the fallback for a missing main dialog; otherwise only the right and
  // bottom edges are taken from it.
  RECT area{0, 0, GetScreenSize().cx, GetScreenSize().cy};
  if (m_Context.mainDialog != nullptr && IsWindow(m_Context.mainDialog)) {
    RECT dialog;
    platform::GetWindowRect(m_Context.mainDialog, &dialog);
    area.right = dialog.right;
    area.bottom = ce::FullWindowBottom(m_Context.mainDialog);
  }
  if (!CreateEx(0, kMediaWindowClass, title.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, area, nullptr, 0)) {
    return false;
  }
  if (m_hIcon != nullptr) SetIcon(m_hIcon, FALSE);
  // A panel raised before the window opened would cover its buttons.
  ce::FitAboveInputPanel(m_hWnd);
  ShowWindow(SW_SHOW);
  return true;
}

LinkPoster CMediaWindow::Poster() const {
  // The handle is copied instead of capturing this, so the poster may outlive the object. The
  // window must therefore exist before Poster is called.
  HWND window = m_hWnd;
  // A window handle names one window only: a notice that comes after the window went is dropped.
  return [window](LinkHandle link) {
    platform::PostMessage(window, kLinkMessage, 0, static_cast<LPARAM>(link));
  };
}

std::unique_ptr<CSignalMessage> CMediaWindow::TakeLinkMessage(LPARAM handle,
                                                              std::shared_ptr<CLinkEndpoint>& link) {
  // The notice carries only a handle, so the link is looked up again and may be gone, which leaves
  // `link` empty. A message from a link other than m_pPeer is returned too; the caller compares.
  link = CLinkEndpoint::Find(static_cast<LinkHandle>(handle));
  if (!link) return nullptr;
  return link->TakeMessage();
}

void CMediaWindow::SetStatus(const std::string& text) {
  // Stored even without a window, so a text set early appears at the first paint.
  m_strStatus = text;
  if (m_hWnd == nullptr) return;
  RECT client;
  GetClientRect(&client);
  RECT strip{client.left, client.bottom - kStatusStripHeight, client.right, client.bottom};
  InvalidateRect(m_hWnd, &strip, TRUE);
}

void CMediaWindow::PaintStatus(HDC dc) {
  RECT client;
  GetClientRect(&client);
  RECT strip{client.left, client.bottom - kStatusStripHeight, client.right, client.bottom};
  RECT inner{strip.left + 1, strip.top + 1, strip.right - 1, strip.bottom - 1};
  FillRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  DrawEdge(dc, &strip, EDGE_SUNKEN, BF_RECT);
  HFONT font =
      m_Context.font != nullptr ? m_Context.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HGDIOBJ former = SelectObject(dc, font);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  RECT text{strip.left + 3, strip.top, strip.right - 3, strip.bottom};
  DrawText(dc, m_strStatus.c_str(), static_cast<int>(m_strStatus.size()), &text,
           DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  // The dc must not keep the font selected, since the font belongs to the main dialog or the
  // system.
  SelectObject(dc, former);
}

// Also serves as the restart after each period: setting a timer with the same id replaces the
// running one.
void CMediaWindow::StartStatistics() {
  m_nBits = 0;
  m_nFrames = 0;
  m_nStatisticsStart = NowMs();
  m_bStatistics = true;
  if (m_hWnd != nullptr) SetTimer(kStatisticsTimer, g_statisticsPeriodMs.load(), nullptr);
}

void CMediaWindow::StopStatistics() {
  m_bStatistics = false;
  if (m_hWnd != nullptr) KillTimer(kStatisticsTimer);
}

void CMediaWindow::OnStatisticsTimer() {
  if (!m_bStatistics) return;
  const uint64_t elapsed = NowMs() - m_nStatisticsStart;
  if (elapsed == 0) return;
  SetStatus(StatisticsText(m_nBits.load(), m_nFrames.load(), elapsed));
  // Counting starts afresh after a full period, so the line shows recent rates and not the average
  // of the call. A tick that comes early, say at 2990 of 3000 ms, leaves the counters running into
  // the next one.
  if (elapsed >= g_statisticsPeriodMs.load()) StartStatistics();
}

void CMediaWindow::SetPeerPictureSize(int width, int height) {
  // OnPicture reads this pair on a chain's thread; the lock keeps it from seeing a new width with
  // an old height. A side of -240 becomes 240, and 2000 becomes 1024.
  std::lock_guard<std::mutex> hold(m_PictureLock);
  m_nPeerWidth = std::min(std::abs(width), int{kMaxPeerPictureSide});
  m_nPeerHeight = std::min(std::abs(height), int{kMaxPeerPictureSide});
}

// For a 240 x 300 client area and a 160 x 120 picture, 250 rows remain above the buttons, so the
// view lies at left 40, top 65. A picture taller than that space starts at 0.
RECT CMediaWindow::VideoRect() const {
  RECT client;
  GetClientRect(&client);
  const int width = std::abs(m_nPeerWidth);
  const int height = std::abs(m_nPeerHeight);
  // Centred above the buttons and the status strip, so that a window shortened for the input
  // panel keeps its picture clear of them.
  const int above = client.bottom - client.top - kStatusStripHeight - 2 * kButtonMargin - kButtonHeight;
  const int left = (client.right - client.left - width) / 2;
  const int top = std::max(0, (above - height) / 2);
  return RECT{left, top, left + width, top + height};
}

void CMediaWindow::ShowVideoView() {
  DestroyVideoView();
  m_pVideoView = std::make_unique<CVideoViewWindow>(this);
  // The view creates its window in its constructor, so a null handle here is how a failure shows.
  if (m_pVideoView->m_hWnd == nullptr) {
    m_pVideoView.reset();
    return;
  }
  const RECT r = VideoRect();
  m_pVideoView->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CMediaWindow::DestroyVideoView() {
  // The window goes before its object, which still has to handle the messages of the destruction.
  if (m_pVideoView && m_pVideoView->m_hWnd != nullptr) m_pVideoView->DestroyWindow();
  m_pVideoView.reset();
}

// One ending can come through here several times, from OnLinkEnd, WM_DESTROY and the destructor,
// so both steps must bear repetition.
void CMediaWindow::StopMedia() {
  m_Session.Stop();
  DestroyVideoView();
}

// The window stays open with the reason in its strip. Statistics stop before the text is set, and
// with the view gone a late picture notice cannot start them again and overwrite it.
void CMediaWindow::OnPeerClose(const CSignalMessage& message) {
  StopMedia();
  StopStatistics();
  SetStatus(CloseReasonText(message));
}

void CMediaWindow::CloseSelf() {
  // Leaves m_bDestroyedByHolder unset, so WM_DESTROY posts the removal message.
  if (m_hWnd != nullptr) DestroyWindow();
}

void CMediaWindow::ConnectPeerLink(std::shared_ptr<CPeerConnection> link) {
  // The owner is set before connecting, so that the first notice already has a window to go to. If
  // the start fails, the window is destroyed by the time this returns.
  link->SetOwner(Poster());
  if (!link->Connect()) {
    CloseSelf();
    return;
  }
  m_pPeer = std::move(link);
}

void CMediaWindow::DestroyBeforeMembers() {
  if (m_hWnd != nullptr) DestroyByHolder();
  StopMedia();
}

bool CMediaWindow::OnLinkEnd(const CSignalMessage& message, const std::shared_ptr<CLinkEndpoint>& link) {
  if (message.Type() == kMsgClosed) {
    // A peer can write a frame of this type itself: ending the link makes it true either way,
    // so a link this window lets go never runs on unowned.
    if (auto connection = std::dynamic_pointer_cast<CPeerConnection>(link)) connection->Abort();
    link->SetInUse(false);
    // The end of a link that is not the current peer, such as one turned away, must not touch the
    // call.
    if (!m_pPeer || link.get() != m_pPeer.get()) return true;
    m_pPeer.reset();
    m_bPeerUp = m_bPeerClosing = false;
    // Asked while the media still runs but m_pPeer is already empty, so an override must not use
    // the link.
    const bool close = OnPeerLinkEnded();
    StopMedia();
    if (close) CloseSelf();
    return true;
  }
  if (message.Type() == kMsgError) {
    // A failed connect leaves nothing to abort, so the window itself goes.
    if (message.Number(ErrorField::Code) == kErrorConnectFailed) {
      CloseSelf();
    } else if (m_pPeer) {
      m_pPeer->Abort();
    }
    return true;
  }
  return false;
}

void CMediaWindow::SendHello() {
  // Needs m_pPeer to be set, as does AdoptPeerLink; neither checks it.
  CSignalMessage hello(kMsgHello);
  hello.SetNumber(HelloField::Version, kHelloVersion).SetNumber(HelloField::UserId, m_Context.ownId);
  m_pPeer->Send(hello);
}

void CMediaWindow::AdoptPeerLink() {
  // Paired with SetInUse(false) in OnLinkEnd and DropPeerLink.
  m_pPeer->SetInUse(true);
  m_bPeerUp = true;
}

void CMediaWindow::EndWithText(const char* text) {
  // The link's own notice says it is up; its connected flag may lag behind the first messages.
  if (!m_pPeer || !m_bPeerUp || m_bPeerClosing) return;
  CSignalMessage close(kMsgClose);
  close.SetText(CloseField::Reason, text);
  m_pPeer->Send(close);
  m_pPeer->CloseGracefully();
  // Keeps a second call from sending another close message, and keeps DropPeerLink from aborting
  // the link while the reason is still on its way.
  m_bPeerClosing = true;
}

void CMediaWindow::DropPeerLink() {
  if (!m_pPeer) return;
  if (!m_bPeerClosing) m_pPeer->Abort();
  m_bPeerClosing = false;
  m_bPeerUp = false;
  m_pPeer->SetInUse(false);
  m_pPeer.reset();
}

// --- the chains' notices ---

void CMediaWindow::OnPortInUse(uint16_t port) { platform::PostMessage(m_hWnd, kPortInUseNotice, port, 0); }

// WindowProc below has no case for this message, so a derived window takes it in OnWindowMessage.
void CMediaWindow::OnStreamSignal() { platform::PostMessage(m_hWnd, StreamSignalMessage(), 1, 0); }

void CMediaWindow::OnBytesReceived(int bytes) {
  // Zero and negative counts are skipped; widened to 64 bits before adding, as the total is in
  // bits.
  if (bytes > 0) m_nBits += uint64_t{8} * static_cast<uint64_t>(bytes);
}

// The buffer follows the size set by SetPeerPictureSize, not the width and height passed in. At
// 160 x 120 it holds 57600 bytes.
void CMediaWindow::OnPicture(int subtype, const uint8_t* bits, int length, int width, int height) {
  if (bits == nullptr || length <= 0 || (subtype != kPictureSubtype && subtype != kPictureSubtype + 1))
    return;
  {
    std::lock_guard<std::mutex> hold(m_PictureLock);
    const int rectWidth = std::abs(m_nPeerWidth);
    const int rectHeight = std::abs(m_nPeerHeight);
    // The peer's size changed since the buffer was made, so it is made anew below.
    if (!m_Picture.empty() && (m_nPictureWidth != rectWidth || m_nPictureHeight != rectHeight))
      m_Picture.clear();
    if (m_Picture.empty()) {
      // No size is known yet: the picture is dropped and not counted.
      if (rectWidth == 0 || rectHeight == 0) return;
      m_Picture.assign(static_cast<size_t>(rectWidth) * rectHeight * 3, 0);
      m_nPictureWidth = rectWidth;
      m_nPictureHeight = rectHeight;
    }
    (void)width, (void)height;
    // The smaller length wins: a longer picture is cut, and a shorter one leaves the rest of the
    // buffer as it was.
    std::memcpy(m_Picture.data(), bits, std::min(m_Picture.size(), static_cast<size_t>(length)));
  }
  ++m_nFrames;
  ++m_nFramesShown;
  // One notice at a time: the window draws the newest picture when it gets to it.
  if (!m_bPictureNoticePending.exchange(true)) platform::PostMessage(m_hWnd, kPictureNotice, 0, 0);
}

void CMediaWindow::OnPictureNotice() {
  // Cleared before the redraw is requested, so a picture arriving from now on posts its own
  // notice. Cleared afterwards, one could slip in between and never be announced.
  m_bPictureNoticePending = false;
  if (!m_pVideoView) return;
  // Statistics being off marks the first picture; an override that does not start them is called
  // again for the next one.
  if (!m_bStatistics) OnFirstPicture();
  InvalidateRect(m_pVideoView->m_hWnd, nullptr, FALSE);
}

void CMediaWindow::DrawPicture(HDC dc) {
  // Held to the end, since the rows are copied from the buffer that OnPicture may replace.
  std::lock_guard<std::mutex> hold(m_PictureLock);
  const RECT rect = VideoRect();
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // After a change of size the buffer still has the old dimensions until the next picture; copying
  // rows by the new ones could read past its end.
  if (m_Picture.empty() || width != m_nPictureWidth || height != m_nPictureHeight) return;
  BITMAPINFO info;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up: the buffer's first row is the picture's bottom row
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == nullptr || bits == nullptr) return;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  // DIB rows are padded to four bytes while the buffer is packed: a width of 162 gives 486 bytes
  // per row and a stride of 488.
  const size_t stride = (rowBytes + 3) & ~size_t{3};
  for (int row = 0; row < height; ++row) {
    std::memcpy(static_cast<uint8_t*>(bits) + row * stride, &m_Picture[row * rowBytes], rowBytes);
  }
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ former = SelectObject(memory, section);
  RECT edge{0, 0, width, height};
  // Drawn into the memory copy, so that frame and picture reach the screen in a single blit.
  DrawEdge(memory, &edge, EDGE_SUNKEN, BF_RECT);
  BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
  // A bitmap still selected into a dc cannot be deleted, hence this order.
  SelectObject(memory, former);
  DeleteDC(memory);
  DeleteObject(section);
}

LRESULT CMediaWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The derived class goes first and can replace any handling below, WM_DESTROY included, whose
  // cleanup would then be skipped.
  if (OnWindowMessage(message, wParam, lParam, result)) return result;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(m_hWnd, &ps);
      PaintStatus(dc);
      EndPaint(m_hWnd, &ps);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kStatisticsTimer) OnStatisticsTimer();
      return 0;
    case kPictureNotice: OnPictureNotice(); return 0;
    case WM_SIZE:
      // The view is centred again, because VideoRect depends on the client area.
      if (m_pVideoView && m_pVideoView->m_hWnd != nullptr) {
        const RECT r = VideoRect();
        m_pVideoView->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
      }
      break;
    case WM_SETTINGCHANGE:
      // The input panel rose or fell: the window keeps its buttons and status strip above it.
      if (wParam != ce::SPI_SETSIPINFO) return 1;
      ce::FitAboveInputPanel(m_hWnd);
      InvalidateRect(m_hWnd, nullptr, TRUE);
      return 0;
    case kPortInUseNotice: SetStatus(kPortInUseText); return 0;
    case WM_DESTROY:
      // Runs while the peer link still exists, so a derived window can still say goodbye with
      // EndWithText; DropPeerLink then lets that close finish.
      OnDestroyWindow();
      DropPeerLink();
      {
        std::lock_guard<std::mutex> hold(m_PictureLock);
        m_Picture.clear();
      }
      StopMedia();
      StopStatistics();
      // The serial lets the holder match the notice to its window through PostedRemoval, even if
      // it has opened another since.
      if (!m_bDestroyedByHolder && m_Context.mainDialog != nullptr) {
        platform::PostMessage(m_Context.mainDialog, m_nRemoveMessage, 0, static_cast<LPARAM>(m_nSerial));
      }
      return 0;
    default: break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// --- the video view ---

CVideoViewWindow::CVideoViewWindow(CMediaWindow* owner) : m_pOwner(owner) {
  RegisterWindowClasses();
  // The size is provisional; ShowVideoView moves the view into place right after construction.
  CreateEx(0, kVideoViewClass, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 160, 120}, owner, kVideoViewId);
}

LRESULT CVideoViewWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even when nothing is drawn, since they validate the area;
    // otherwise WM_PAINT would keep coming.
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (m_pOwner != nullptr) m_pOwner->DrawPicture(dc);
    EndPaint(m_hWnd, &ps);
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

}  // namespace PocketLite
