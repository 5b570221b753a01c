#include "Capture/Window/CaptureWindow.h"

#include <cstdio>
#include <thread>

#include "Capture/Graph/MediaSources.h"
#include "Capture/Interfaces/FrameJpegWriter.h"
#include "Capture/Interfaces/PgXCapture.h"
#include "Capture/Options/CaptureProfile.h"
#include "Capture/Options/CaptureState.h"
#include "Capture/Window/Snapshot.h"
#include "platform/audio/PlaySound.h"
#include "platform/core/DestroyInPlace.h"
#include "platform/http/HttpClient.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/NotifyWindow.h"
#include "platform/ui/MenuCalls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/WindowCalls.h"
#include "shared/LogHook.h"
#include "shared/Memory.h"
#include "transport/MediaStreams/MediaStreamAudio.h"
#include "transport/MediaStreams/MediaStreamVideo.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"
#include "transport/Utils/ParamList.h"

namespace Capture {

using namespace platform;
using Transport::ChannelSetup;

namespace {

constexpr const char* kSourceFile = "Capture\\CaptureWindow";
constexpr const char* kDeviceProblemText =
    "Problems Detecting your video device.\nClick on the Devices menu on the tool bar and select Connected "
    "video "
    "device.";
// The uploader's session kind until the options give "stype": it makes no session.
constexpr int kNoSessionKindYet = -1;

void Failure(int line, const char* text) {
  Shared::LogLine("### FAILURE ### (%s:%i) %s\n", kSourceFile, line, text);
}

}  // namespace

UINT UploadedMessage() {
  static const UINT message = RegisterWindowMessage("OnUploaded");
  return message;
}

CCaptureWindow::CCaptureWindow(HWND window, IPresetsWizard* wizard, Transport::UploaderSessionMaker maker)
    : m_hWnd(window), m_pWizard(wizard) {
  // The graph reports its events by posting to this window through the window layer.
  SetMediaMessagePoster(&PostMessage);
  const CaptureWindowSettings settings = ReadCaptureWindowSettings();
  m_nVideoDevice = settings.VideoDevice;
  m_nAudioDevice = settings.AudioDevice;
  m_bIsMediaDeviceMulti = settings.UseMulti ? 1 : 0;
  m_bLoop = settings.Loop;
  m_ChannelInfo.Login().User = settings.User;
  m_ChannelInfo.Login().Password = settings.Password;
  m_ChannelInfo.Login().RefKey = "Public";
  m_ChannelInfo.Setup().ChannelName = "Public";
  m_pMediaRenderer = std::make_unique<CMediaRenderer>(this);
  m_szClipPath = settings.ClipPath;
  SetClipPath(m_szClipPath);
  if (m_nVideoDevice < 0 || m_nVideoDevice >= CMediaSources::GetVideoDevices()) m_nVideoDevice = 0;
  if (m_nAudioDevice < 0 || m_nAudioDevice >= CMediaSources::GetAudioDevices()) m_nAudioDevice = 0;
  if (m_bIsMediaDeviceMulti) {
    ComPtr<IBaseFilter> source = ComPtr<IBaseFilter>::Adopt(CMediaSources::GetMediaSourceMulti(0));
    if (source && LoadClipIntoSource(source.Get()) != 0) {
      m_bUseVideo = true;
      m_bUseAudio = true;
    } else {
      m_bIsMediaDeviceMulti = 0;
    }
  }
  if (!m_bIsMediaDeviceMulti) {
    ComPtr<IBaseFilter> video =
        ComPtr<IBaseFilter>::Adopt(CMediaSources::GetMediaSourceVideo(m_nVideoDevice));
    ComPtr<IBaseFilter> audio =
        ComPtr<IBaseFilter>::Adopt(CMediaSources::GetMediaSourceAudio(m_nAudioDevice));
    m_bUseVideo = static_cast<bool>(video);
    m_bUseAudio = static_cast<bool>(audio);
  }
  m_pUploader = std::make_unique<Transport::CUploader>(this, kNoSessionKindYet, std::move(maker));
  // Picture items made anywhere in the process compress their frames the capture side's way.
  SetFrameJpegWriter(&Snapshot::SaveFrameAsJpeg);
}

CCaptureWindow::~CCaptureWindow() {
  const RECT videoArea = VideoArea();
  StopAll();
  // The uploader's poll thread may be inside OnServerPacket, which reads m_pUploader, until the
  // uploader's destructor has closed its gate.
  platform::DestroyInPlace(m_pUploader);
  SetStatusText("");
  CaptureWindowState state;
  state.User = m_ChannelInfo.Login().User;
  state.Preview = m_bShowPreview;
  state.VideoArea = videoArea;
  state.VideoDevice = m_nVideoDevice;
  state.AudioDevice = m_nAudioDevice;
  state.UseMulti = m_bIsMediaDeviceMulti != 0;
  state.Loop = m_bLoop;
  state.ClipPath = m_szClipPath;
  {
    ScopedLock hold(m_DibLock);
    Shared::MemFree(lpDIB);
    Shared::MemFree(lpBITMAPINFO);
    lpDIB = nullptr;
    lpBITMAPINFO = nullptr;
  }
  if (m_hdcMem != nullptr) {
    SelectObject(m_hdcMem, m_hOld);
    DeleteDC(m_hdcMem);
  }
  if (m_hBitmapLogo != nullptr) DeleteObject(m_hBitmapLogo);
  if (m_hFont != nullptr) DeleteObject(m_hFont);
  DestroyMenu();
  WriteCaptureWindowSettings(state);
  SetClipPath("");
  m_pMediaRenderer.reset();
}

void CCaptureWindow::StopAll() {
  if (m_bOwnsWindow && m_hWnd != nullptr) {
    // The window's messages no longer reach this object while it goes.
    RemoveProp(m_hWnd, "PgCaptureWindow");
    m_bOwnsWindow = false;
    DestroyWindow(m_hWnd);
  }
  m_bGraphRunning = false;
  m_pMediaRenderer->Deinit();
  m_pPreviewThread.reset();
  CloseSession();
  SafeDeleteThreads();
}

void CCaptureWindow::Dispose(CCaptureWindow* window) {
  if (window == nullptr) return;
  if (window->m_nKeepAlive == 0) {
    delete window;
    return;
  }
  // A call of the object is inside a nested message loop: what it does once the loop returns
  // checks m_bDisposed, and the call's KeepAlive deletes the object on the way out.
  window->m_bDisposed = true;
  window->m_pWizard = nullptr;
  window->m_pStateSink = nullptr;
  ScopedLock hold(window->m_MainLock);
  window->StopAll();
}

bool CCaptureWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == UploadedMessage()) {
    const int code = static_cast<int>(static_cast<intptr_t>(wParam));
    if (code < 0 && IsReplacedFailure(lParam)) return true;
    HandleUploaded(code);
    return true;
  }
  if (message == MediaEventMessage()) {
    HandleMediaEvent(lParam);
    return true;
  }
  if (message == kPreviewChangedMessage) {
    // A picture of another size moves the preview child to its new fitted place.
    if (m_hPreviewWnd != nullptr) {
      Layout();
      InvalidateRect(m_hPreviewWnd, nullptr, FALSE);
    } else if (m_hWnd != nullptr) {
      InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return true;
  }
  return false;
}

// --- Options and commands ---

void CCaptureWindow::SetParams(const char* text) {
  KeepAlive stay(*this);
  m_ChannelInfo.SetParams(text);
  const CCaptureOptions& options = m_ChannelInfo.Options();
  m_nSessionKind = options.GetInt(kOptionSessionKind);
  m_bWaitClient = options.IsOn(kOptionWaitClient);
  m_bLoop = options.GetInt(kOptionLoop, m_bLoop ? 1 : 0) != 0;
  if (m_pUploader) m_pUploader->SetKind(options.GetInt(kOptionSessionKind));
  // The logo of a window that is up; a window being made loads its default logo after this.
  if (m_hdcMem != nullptr) {
    const std::string logo = options.GetText(kOptionCustomLogo, DefaultLogoUrl().c_str());
    if (!logo.empty()) LoadLogo(logo);
  }
  SelectVideoDevice(options.GetInt(kOptionVideoDevice, m_nVideoDevice));
  SelectAudioDevice(options.GetInt(kOptionAudioDevice, m_nAudioDevice));
  FireState();
}

void CCaptureWindow::SelectVideoDevice(int index) {
  if (index == m_nVideoDevice || index < 0 || index >= CMediaSources::GetVideoDevices()) return;
  KeepAlive stay(*this);
  ScopedLock hold(m_MainLock);
  m_nVideoDevice = index;
  if (m_hMenu != nullptr)
    CheckMenuRadioItem(m_hMenu, kCmdFirstVideoDevice, kCmdFirstAudioDevice, kCmdFirstVideoDevice + index,
                       MF_BYCOMMAND);
  if (m_bIsMediaDeviceMulti)
    FireState();
  else
    Restart(1, 1);
  // The video inputs belong to the device: the menu lists the new one's.
  DestroyMenu();
  BuildMenu();
}

void CCaptureWindow::SelectAudioDevice(int index) {
  if (index == m_nAudioDevice || index < 0 || index >= CMediaSources::GetAudioDevices()) return;
  KeepAlive stay(*this);
  ScopedLock hold(m_MainLock);
  m_nAudioDevice = index;
  if (m_hMenu != nullptr)
    CheckMenuRadioItem(m_hMenu, kCmdFirstAudioDevice, kCmdFirstVideoInput, kCmdFirstAudioDevice + index,
                       MF_BYCOMMAND);
  if (m_bIsMediaDeviceMulti)
    FireState();
  else
    Restart(1, 1);
}

int CCaptureWindow::LoadChannelInfo() {
  class NothingChosen final : public IPresetsWizard {
   public:
    int RunSetupWizard(HWND, ChannelSetup&, HKEY) override { return kNotChosen; }
    int RunMediaTypesWizard(HWND, ChannelSetup&, HKEY) override { return kNotChosen; }
  } none;
  // The wizard belongs to the window the person works in (the host's dialog or frame holding
  // this one), so that it opens over it and that window waits for it.
  const HWND owner = m_hWnd != nullptr ? GetAncestor(m_hWnd, GA_ROOT) : nullptr;
  return m_ChannelInfo.LoadChannelInfo(m_pWizard != nullptr ? *m_pWizard : none, owner, m_bUseVideo,
                                       m_bUseAudio);
}

void CCaptureWindow::Start() {
  KeepAlive stay(*this);
  ScopedLock hold(m_MainLock);
  if (LoadChannelInfo() != CCaptureChannelInfo::kLoaded) return;
  if (m_bIsMediaDeviceMulti) {
    int64_t start = 0;
    m_pMediaRenderer->SetMediaPosition(&start);
  }
  m_bOnline = true;
  Restart(0, 1);
}

void CCaptureWindow::Stop() {
  KeepAlive stay(*this);
  {
    ScopedLock hold(m_MainLock);
    m_bOnline = false;
    Restart(0, 1);
  }
  ClipStopStep();
}

void CCaptureWindow::Reconnect() {
  KeepAlive stay(*this);
  ScopedLock hold(m_MainLock);
  if (m_bOnline) Restart(0, 1);
}

void CCaptureWindow::ToggleOnline() {
  KeepAlive stay(*this);
  ScopedLock hold(m_MainLock);
  if (!m_bOnline && LoadChannelInfo() != CCaptureChannelInfo::kLoaded) return;
  m_bOnline = !m_bOnline;
  WriteProfileInt(kProfileAutoOnline, m_bOnline ? 1 : 0);
  Restart(0, 1);
}

void CCaptureWindow::SetClientState(int on) {
  m_pUploader->SetActive(on);
  m_pMediaRenderer->SetFrameGeneration(on);
  OnUploaded(0);
}

void CCaptureWindow::SetChannel(const char* text) {
  if (text == nullptr) return;
  m_ChannelInfo.Setup().ChannelName = ChannelSetup::FieldText(text);
}

void CCaptureWindow::SetRefKey(const char* text) {
  m_ChannelInfo.Login().RefKey = text != nullptr ? text : "";
}

void CCaptureWindow::SetBandwidth(int bandwidth) { m_nBandwidth = bandwidth; }

void CCaptureWindow::SetFPS(int fps) {
  // Clamped before narrowing, so that 256 is 30 and not 0.
  if (fps < 0) fps = 0;
  if (fps > kMaxFps) fps = kMaxFps;
  m_nFrameRate = static_cast<uint8_t>(fps);
}

bool CCaptureWindow::WaitClient() const { return m_bWaitClient.load(); }

int CCaptureWindow::SessionKind() const { return m_nSessionKind.load(); }

void CCaptureWindow::Settle(uint32_t ms) {
  if (ms > m_settleMs) ms = m_settleMs;
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void CCaptureWindow::AVIPlay() {
  if (!m_bOnline && m_bIsMediaDeviceMulti && SessionKind() == Transport::kUploadClipFile) {
    InitGraph(nullptr, 0);
    Settle(kSettleMs);
    RefreshControls();
    Repaint();
  }
  FireState();
}

void CCaptureWindow::ClipStopStep() {
  if (m_bOnline || !m_bIsMediaDeviceMulti || SessionKind() != Transport::kUploadClipFile) return;
  int64_t start = 0;
  m_pMediaRenderer->SetMediaPosition(&start);
  Settle(kClipStopSettleMs);
  m_pMediaRenderer->Stop();
  RefreshControls();
}

void CCaptureWindow::AVIStop() {
  ClipStopStep();
  FireState();
}

// --- Session ---

int CCaptureWindow::OpenSession() {
  Shared::LogScope("CCaptureWindow::OpenSession");
  ScopedLock hold(m_MainLock);
  const ChannelSetup& setup = m_ChannelInfo.Setup();
  if (setup.HostAddress.empty() || setup.ChannelName.empty()) return kSessionNoAddress;
  const CCaptureOptions& options = m_ChannelInfo.Options();
  const CaptureLogin& login = m_ChannelInfo.Login();
  const int kind = SessionKind();
  std::string address = setup.HostAddress;
  // The query values are encoded, so a user or channel name cannot add parameters of its own.
  if (kind == Transport::kUploadRawHttp)
    address += "/?own=" + PercentEncode(login.User) + "&ch=" + PercentEncode(setup.ChannelName);
  SafeDeleteThreads();
  auto streamsItem =
      std::make_unique<Transport::CStreamsProtocolItem>(setup.ChannelName.c_str(), login.RefKey.c_str());
  std::unique_ptr<Transport::CParamList> params = Transport::CParamList::Create(options.Pairs().GetText());
  m_pMediaStreams =
      std::make_unique<Transport::CMediaStreams>(this, streamsItem.get(), setup, params.get(), m_bUseVideo,
                                                 m_bUseAudio, m_nBandwidth, static_cast<float>(m_nFrameRate));
  for (int i = 0; i < m_pMediaStreams->GetCount(); ++i) {
    std::unique_ptr<Transport::CFrameItem> format = m_pMediaStreams->GetFormatItem(i);
    if (!format || !streamsItem->AddItem(format.get())) return kSessionFormatRefused;
    format.release();
  }
  auto packet = std::make_unique<Transport::CFramePacket>(Transport::kNetworkVersion);
  if (!packet->AddItem(streamsItem.get())) return kSessionStreamsRefused;
  streamsItem.release();
  if (kind == Transport::kUploadRawHttp) {
    auto loginItem =
        std::make_unique<Transport::CTextPairItem>(login.User.c_str(), login.Password.c_str(), nullptr, 0);
    if (!packet->AddItem(loginItem.get())) return kSessionLoginRefused;
    loginItem.release();
    auto buffer = std::make_unique<Transport::CBufferItem>(0, nullptr, 0, nullptr, 0);
    if (!packet->AddItem(buffer.get())) return kSessionBufferRefused;
    buffer.release();
    if (options.GetText(kOptionStg) == "yes") {
      auto flag = std::make_unique<Transport::CFlagItem>(false);
      if (!packet->AddItem(flag.get())) return kSessionFlagRefused;
      flag.release();
    }
  }
  Shared::LogLine("(%s:%i) count = %i.\n", kSourceFile, __LINE__, m_pMediaStreams->GetCount());
  {
    ScopedLock status(m_StatusLock);
    m_szSessionAddress = address;
  }
  m_pUploader->Open(address.c_str(), options.GetText(kOptionSessionUser).c_str(),
                    options.GetText(kOptionSessionPassword).c_str(),
                    options.GetText(kOptionSessionChannel).c_str(), std::move(packet));
  return kSessionOpened;
}

std::string CCaptureWindow::SessionAddress() {
  ScopedLock hold(m_StatusLock);
  return m_szSessionAddress;
}

void CCaptureWindow::SetOnline(int on) {
  ScopedLock hold(m_MainLock);
  if (on) {
    m_bOnline = true;
    if (OpenSession() < 0) {
      MessageBox(m_hWnd, "Can't open session", "Capture client.", MB_ICONERROR);
      m_bOnline = false;
    }
  } else {
    CloseSession();
  }
  RefreshControls();
}

void CCaptureWindow::CloseSession() {
  ScopedLock hold(m_MainLock);
  if (m_pUploader) m_pUploader->Close();
  m_bOnline = false;
  SafeDeleteThreads();
  SetStatusText("");
}

void CCaptureWindow::SafeDeleteThreads() {
  ScopedLock hold(m_MainLock);
  {
    ScopedLock start(m_UploaderStartLock);
    m_pAudioThread.reset();
  }
  m_pMediaStreams.reset();
}

int CCaptureWindow::StartCapture() {
  ScopedLock hold(m_MainLock);
  ScopedLock start(m_UploaderStartLock);
  if (!m_bOnline) return kCaptureOffline;
  const CCaptureLimits* limits = m_ChannelInfo.Limits();
  if (limits == nullptr) return kCaptureNoLimits;
  if (m_bUseAudio && limits->GetAudio() && !m_pAudioThread) {
    auto thread = std::make_unique<Transport::CIntervalThread>(this, kAudioIntervalMs);
    if (!thread->Create()) return kCaptureNoSoundThread;
    m_pAudioThread = std::move(thread);
    if (!m_pAudioThread->Resume()) return kCaptureNoSoundThread;
  }
  if (m_bUseVideo && limits->GetVideo()) {
    if (!m_pMediaStreams) return kCaptureNoStreams;
    if (!m_pMediaStreams->Start()) return kCaptureStreamsNotStarted;
  }
  return kCaptureStarted;
}

// --- Ticks ---

int CCaptureWindow::VideoTick(int* lastFrameId, Transport::CMediaStreamVideo* stream) {
  if (!m_bGraphRunning || !m_pUploader) return Transport::kVideoTickNoSession;
  if (stream == nullptr) return Transport::kTickNoStream;
  if (lastFrameId == nullptr) return Transport::kTickNoFrameId;
  if (!m_pUploader->CanPutFrame()) return Transport::kVideoTickUploaderBusy;
  uint8_t* frame = nullptr;
  uint16_t width = 0;
  uint16_t height = 0;
  int64_t time = 0;
  uint32_t last = static_cast<uint32_t>(*lastFrameId);
  const int got = m_pMediaRenderer->GetVideoFrame(&frame, &width, &height, 0, &last, &time, 0);
  *lastFrameId = static_cast<int>(last);
  if (!got) {
    std::unique_ptr<Transport::CFrameItem> none;
    return m_pUploader->PutFrame(none) < 0 ? Transport::kVideoTickKeepAliveFailed
                                           : Transport::kVideoTickNoPicture;
  }
  Shared::MemPtr<uint8_t> picture(frame);
  std::unique_ptr<Transport::CVideoFrameItem> item;
  const int compressed = stream->CompressFrame(picture.get(), width, height, &item);
  picture.reset();
  if (compressed < 0) return Transport::kVideoTickCompressFailed;
  if (compressed > 0 || !item) return Transport::kVideoTickDropped;
  item->SetTime(time);
  if (SessionKind() == Transport::kUploadClipFile) item->SetVersion(Transport::kClipFileVersion);
  std::unique_ptr<Transport::CFrameItem> queued = std::move(item);
  if (m_pUploader->PutFrame(queued) != 0) return Transport::kVideoTickNotQueued;
  return Transport::kVideoTickQueued;
}

int CCaptureWindow::AudioTick(Transport::CIntervalThread* thread) {
  // The thread is named by its argument, never read back from m_pAudioThread: the window clears
  // that pointer on its own thread while this tick may still be running.
  if (!m_bGraphRunning || !m_pMediaStreams || !m_pUploader || thread == nullptr) return kAudioTickNoSession;
  if (!m_pUploader->CanPutFrame()) return Transport::kVideoTickUploaderBusy;
  uint8_t* block = nullptr;
  uint32_t size = 0;
  int64_t time = 0;
  const int got = m_pMediaRenderer->GetAudioFrame(&block, &size, &time);
  if (got < 0) return kAudioTickNoSound;
  if (got > 0) {
    std::unique_ptr<Transport::CFrameItem> none;
    return m_pUploader->PutFrame(none) < 0 ? kAudioTickKeepAliveFailed : kAudioTickNoBlock;
  }
  Shared::MemPtr<uint8_t> pcm(block);
  int queued = 0;
  const bool clip = SessionKind() == Transport::kUploadClipFile;
  for (int i = 0; i < m_pMediaStreams->GetCount(); ++i) {
    int kind = 0;
    Transport::CMediaStream* stream = m_pMediaStreams->GetStream(i);
    if (stream == nullptr) return kAudioTickNoEncoder;
    const uint8_t id = stream->GetStreamId(&kind);
    if (kind != Transport::CMediaStream::kKindAudio) continue;
    Codecs::CMediaCodec* codec = static_cast<Transport::CMediaStreamAudio*>(stream)->GetCodec();
    if (codec == nullptr) return kAudioTickNoEncoder;
    if (!codec->Encode(pcm.get(), static_cast<int>(size)) || codec->GetOutputLength() <= 0) continue;
    auto item = std::make_unique<Transport::CAudioFrameItem>(codec->GetOutput(), codec->GetOutputLength(),
                                                             codec->GetKeyFlag(), id);
    item->SetTime(time);
    item->SetCodecDelay(codec->GetDelay());
    if (clip) item->SetVersion(Transport::kClipFileVersion);
    std::unique_ptr<Transport::CFrameItem> frame = std::move(item);
    if (m_pUploader->PutFrame(frame) != 0) return kAudioTickNotQueued;
    ++queued;
    ++m_soundFramesQueued;
  }
  if (queued > 0) return kAudioTickQueued;
  std::unique_ptr<Transport::CFrameItem> none;
  return m_pUploader->PutFrame(none) < 0 ? kAudioTickIdlePutFailed : kAudioTickNothingQueued;
}

int CCaptureWindow::PreviewTick(int* lastFrameId, Transport::CMediaStreamVideo* stream) {
  if (!m_bGraphRunning) return kPreviewDone;
  if (stream == nullptr) return Transport::kTickNoStream;
  if (lastFrameId == nullptr) return Transport::kTickNoFrameId;
  if (!m_bShowPreview) return kPreviewDone;
  uint8_t* frame = nullptr;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t last = static_cast<uint32_t>(*lastFrameId);
  const int got = m_pMediaRenderer->GetVideoFrame(&frame, &width, &height, 0, &last, nullptr, 1);
  *lastFrameId = static_cast<int>(last);
  if (!got) return kPreviewNoPicture;
  Shared::MemPtr<uint8_t> picture(frame);
  m_nPreviewWidth = width;
  m_nPreviewHeight = height;
  // The preview picture is made at the size it is drawn: the picture fitted into the video area.
  int targetWidth = width;
  int targetHeight = height;
  const int areaWidth = m_nAreaWidth;
  const int areaHeight = m_nAreaHeight;
  if (areaWidth >= 0 && areaHeight >= 0) {
    RECT fitted;
    FitIntoArea(RECT{0, 0, areaWidth, areaHeight}, width, height, &fitted);
    targetWidth = fitted.right - fitted.left;
    targetHeight = fitted.bottom - fitted.top;
    if (targetWidth <= 0 || targetHeight <= 0) return kPreviewDone;
  }
  int result = 0;
  {
    ScopedLock hold(m_DibLock);
    result = stream->MakePreviewDib(picture.get(), width, height, targetWidth, targetHeight, &lpDIB,
                                    &lpBITMAPINFO, &m_nDibSize);
  }
  // Painting happens on the window's thread: the preview thread only asks for it, after it let
  // go of the picture lock that painting takes.
  if (result >= 0 && m_hWnd != nullptr) PostMessage(m_hWnd, kPreviewChangedMessage, 0, 0);
  return result < 0 ? kPreviewNotMade : kPreviewDone;
}

void CCaptureWindow::StartPreview(float fps) {
  if (m_pPreviewThread) return;
  m_pPreviewThread = std::make_unique<Transport::CMediaStreamVideo>(this, fps, kPreviewBitRate, 0, 0, 0,
                                                                    kPreviewStreamId, 1, 1);
  m_pPreviewThread->Start();
}

void CCaptureWindow::SetPreview(bool show) {
  m_bShowPreview = show;
  FireState();
}

// --- Server and upload results ---

void CCaptureWindow::OnServerPacket(Transport::CFramePacket* packet) {
  if (packet == nullptr) return;
  if (!WaitClient()) return;
  for (int i = 0; i < packet->GetCount(); ++i) {
    Transport::CFrameItem* item = packet->GetItem(i);
    if (item == nullptr) return;
    const int type = item->GetType();
    if (type != Transport::kItemStartSending && type != Transport::kItemStopSending) continue;
    const int on = type == Transport::kItemStartSending ? 1 : 0;
    m_pUploader->SetActive(on);
    m_pMediaRenderer->SetFrameGeneration(on);
    OnUploaded(0);
  }
}

// The message carries the uploader's count of Open calls begun, read here, inside the uploader's
// call: see IsReplacedFailure.
void CCaptureWindow::OnUploaded(int code) {
  if (m_hWnd == nullptr) return;
  const uint64_t open = m_pUploader ? m_pUploader->OpenCount() : 0;
  PostMessage(m_hWnd, UploadedMessage(), static_cast<WPARAM>(static_cast<intptr_t>(code)),
              static_cast<LPARAM>(open));
}

// A failure posted with an older count than the uploader's now is about a session that a later
// Open ended: the person went offline and online again before this thread got to the message, and
// closing now would close the new session. Why the count posted names the failed session's Open:
// the uploader reports a failure only while no Open has begun after the one whose session or
// connect failed, and it checks that and calls OnUploaded (which reads the count) in one step under
// its request lock; an Open begins, raising the count, under that same lock, before it waits for a
// send under way to give up. So a failure reported before an Open began carries the count from
// before it, and is passed over once that Open has begun, even one posted while the Open still
// waits and handled after it returned. A failure reported after an Open began is about that Open's
// own connect or session (the uploader withholds the older ones), and carries its count: a real
// loss of the new session, which closes it, however soon after the Open it came. Only this thread
// calls Open, so the count cannot rise while a message is handled. A failure after a Close with
// no Open since finds the window offline already; closing again changes nothing.
bool CCaptureWindow::IsReplacedFailure(LPARAM open) const {
  return m_pUploader && static_cast<uint64_t>(open) != m_pUploader->OpenCount();
}

void CCaptureWindow::HandleUploaded(int code) {
  if (code < 0) {
    CloseSession();
    RefreshControls();
    MessageBeep(MB_ICONERROR);  // the connection is lost: tell the person without a box
    return;
  }
  char text[96];
  std::snprintf(text, sizeof(text), "Bitrate: %i.%i kbit/s...", code / 1000, (code % 1000) / 100);
  SetStatusText(text);
}

std::string CCaptureWindow::StatusText() {
  ScopedLock hold(m_StatusLock);
  return m_szStatus;
}

// --- Graph ---

void CCaptureWindow::Restart(int resetMedia, int keepPosition) {
  ScopedLock hold(m_MainLock);
  // A call left after the owner let the object go inside a nested loop starts nothing again.
  if (m_bDisposed) return;
  if (resetMedia || (!m_bUseVideo && !m_bUseAudio)) {
    m_bUseVideo = true;
    m_bUseAudio = true;
  }
  const bool wasOnline = m_bOnline;
  int64_t position = 0;
  const bool havePosition = keepPosition && m_pMediaRenderer->GetMediaPosition(&position, nullptr) != 0;
  CloseSession();
  RefreshControls();
  Settle(kSettleMs);
  m_pMediaRenderer->Stop();
  RefreshControls();
  InitGraph(havePosition ? &position : nullptr, resetMedia);
  if (m_bDisposed) return;  // let go during the box about a device problem
  Settle(kSettleMs);
  if (wasOnline) SetOnline(1);
  RefreshControls();
  Repaint();
}

int CCaptureWindow::InitGraph(int64_t* position, int force) {
  ScopedLock hold(m_MainLock);
  if (m_bDisposed) return 0;
  const CCaptureLimits& limits = m_ChannelInfo.EnsureLimits();
  const uint16_t width = limits.GetMaxWidth();
  const uint16_t height = limits.GetMaxHeight();
  const float rate = limits.GetMaxFrameRate();
  const bool changed = force || width != m_nCurrentWidth || height != m_nCurrentHeight ||
                       rate != static_cast<float>(m_nCurrentRate) ||
                       (m_bUseVideo && limits.GetVideo() != m_bMediaSendVideo) ||
                       (m_bUseAudio && limits.GetAudio() != m_bMediaSendAudio);
  if (changed) {
    m_bGraphRunning = false;
    // The ticks see the graph stopped before the graph is freed.
    m_pMediaRenderer->Deinit();
  }
  const int generate = WaitClient() ? 0 : 1;
  if (m_bGraphRunning) {
    m_pUploader->SetActive(generate);
    m_pMediaRenderer->SetFrameGeneration(generate);
    OnUploaded(0);
  } else {
    m_nCurrentWidth = width;
    m_nCurrentHeight = height;
    m_nCurrentRate = static_cast<uint16_t>(rate);
    if (m_pMediaRenderer->Init(m_hWnd, width, height, &limits, m_nVideoDevice, m_nAudioDevice, generate) !=
        CMediaRenderer::kInitDone) {
      MessageBox(m_hWnd, kDeviceProblemText, "Capture Client", MB_ICONERROR);
      m_bMediaSendVideo = limits.GetVideo() && m_bUseVideo;
      m_bMediaSendAudio = limits.GetAudio() && m_bUseAudio;
      Failure(__LINE__, "InitGraph failure.");
      return 0;
    }
    m_bGraphRunning = true;
  }
  m_bMediaSendVideo = limits.GetVideo() && m_bUseVideo;
  m_bMediaSendAudio = limits.GetAudio() && m_bUseAudio;
  if (position != nullptr) m_pMediaRenderer->SetMediaPosition(position);
  m_pMediaRenderer->Play();
  Repaint();
  // The menu lists the inputs of the graph just built.
  DestroyMenu();
  BuildMenu();
  RefreshControls();
  return 1;
}

void CCaptureWindow::HandleMediaEvent(LPARAM graph) {
  // A message posted before the graph was freed names a graph that is gone: it is not followed.
  if (!m_pMediaRenderer->IsCurrentGraph(graph)) return;
  ComPtr<IMediaEventEx> events = m_pMediaRenderer->GraphEvents();
  if (!events) return;
  bool complete = false;
  LONG code = 0;
  LONG_PTR first = 0;
  LONG_PTR second = 0;
  while (SUCCEEDED(events->GetEvent(&code, &first, &second, 0))) {
    events->FreeEventParams(code, first, second);
    if (code == EC_COMPLETE) complete = true;
  }
  if (!complete || !m_bIsMediaDeviceMulti) return;
  if (!m_bLoop) {
    Stop();
    {
      ScopedLock hold(m_MainLock);
      CloseSession();
      RefreshControls();
    }
    ClipStopStep();
  } else {
    int64_t start = 0;
    m_pMediaRenderer->SetMediaPosition(&start);
  }
}

int32_t CCaptureWindow::StateValue() {
  CaptureStateInputs inputs;
  inputs.GraphPlaying = !m_pMediaRenderer->IsStopped();
  inputs.HasUploader = static_cast<bool>(m_pUploader);
  inputs.Online = m_bOnline;
  inputs.UseVideo = m_bUseVideo;
  inputs.UseAudio = m_bUseAudio;
  inputs.Limits = m_ChannelInfo.Limits();
  inputs.MediaSendVideo = m_bMediaSendVideo;
  inputs.ShowPreview = m_bShowPreview;
  inputs.FromFile = m_bIsMediaDeviceMulti != 0;
  return CaptureStateValue(inputs);
}

void CCaptureWindow::FireState() {
  ScopedLock hold(m_MainLock);
  if (m_pStateSink != nullptr) m_pStateSink->OnState(StateValue());
}

void CCaptureWindow::SetStateSink(ICaptureStateSink* sink) {
  ScopedLock hold(m_MainLock);
  m_pStateSink = sink;
}

void CCaptureWindow::RefreshControls() { UpdateControls(); }

void CCaptureWindow::Repaint() {
  if (m_hWnd != nullptr) InvalidateRect(m_hWnd, nullptr, FALSE);
  if (m_hPreviewWnd != nullptr) InvalidateRect(m_hPreviewWnd, nullptr, FALSE);
}

int CCaptureWindow::GetVideoInput() { return ReadProfileInt(kProfileVideoInput); }

void CCaptureWindow::SetVideoInput(int input) { WriteProfileInt(kProfileVideoInput, input); }

}  // namespace Capture
