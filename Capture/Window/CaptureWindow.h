#pragma once
// The engine of the capture control: CCaptureWindow owns the capture graph, the media streams of
// the open session with their encoders, the frame uploader with its session, a preview stream and
// the sound tick thread. It opens and closes sessions, pulls pictures and sound from the graph in
// its three ticks, has them encoded and queued for sending, lets the server switch sending on and
// off, shows the upload rate and rebuilds the graph when the capture format changes.
//
// Threads: the window's own thread runs every command, the messages and Restart. Each video
// stream's thread calls VideoTick, the preview stream's PreviewTick, the sound thread AudioTick;
// the uploader's threads call StartCapture, OnUploaded and OnServerPacket. OnUploaded only posts
// the registered message "OnUploaded" to the window (a failure that a later Open has replaced is
// passed over when it is handled), and graph events arrive as the registered
// media event message, so their work runs on the window's thread (HandleMessage). The ticks take
// no window lock: they read pointers the window's thread changes only after stopping the threads.
//
// Lock order: the main lock, then the uploader-start lock. The picture lock guards the preview
// picture; the status lock the status text.
//
// The user interface (CaptureWindowUi.cpp): CreateView makes the "CCaptureWindow" window, whose
// window procedure creates this object during WM_CREATE and stores it under the window property
// "PgCaptureWindow". On screen: an optional toolbar (option "toolbar"), the preview child
// "PgCaptureVideoWindow" sized to the video area, a status strip at the bottom, and the
// "&Capture" and "&Help" pop-up menus. The object owns the window it made: deleting
// the object destroys it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Capture/Graph/MediaRenderer.h"
#include "Capture/Options/ChannelInfo.h"
#include "Capture/Presets/PresetsWizard.h"
#include "platform/sync/Event.h"
#include "transport/CaptureSite/CaptureFrameSink.h"
#include "transport/CaptureSite/UploaderSite.h"
#include "transport/MediaStreams/MediaStreams.h"
#include "transport/Uploader/Uploader.h"
#include "transport/Utils/IntervalThread.h"

namespace Capture {

// The control's sink for onstate.
class ICaptureStateSink {
 public:
  virtual void OnState(int32_t state) = 0;

 protected:
  ~ICaptureStateSink() = default;
};

// What the preview child calls to paint itself (kept in its window property "Site").
class IFramePainter {
 public:
  virtual void PaintFrame(platform::HDC hdc, const platform::RECT& rect) = 0;

 protected:
  ~IFramePainter() = default;
};

// The capture window's command ids (menu 103, the toolbar and what hosts send).
inline constexpr int kCmdAbout = 108;
inline constexpr int kCmdToggleOnline = 109;
inline constexpr int kCmdVideoProperties = 110;
inline constexpr int kCmdTogglePreview = 111;
inline constexpr int kCmdSavePicture = 112;
inline constexpr int kCmdSetup = 114;
inline constexpr int kCmdChooseClip = 115;
inline constexpr int kCmdCaptureFromFile = 116;
inline constexpr int kCmdRewindFile = 117;
inline constexpr int kCmdNoVideoDevice = 118;
inline constexpr int kCmdNoVideoInput = 119;
inline constexpr int kCmdNoAudioDevice = 120;
inline constexpr int kCmdAudioProperties = 121;
inline constexpr int kCmdSendPicture = 129;
inline constexpr int kCmdLoop = 206;
// Items made from the device and input lists: first id + index.
inline constexpr int kCmdFirstVideoDevice = 11000;
inline constexpr int kCmdFirstAudioDevice = 12000;
inline constexpr int kCmdFirstVideoInput = 13000;
inline constexpr int kCmdListSpan = 1000;
// WM_CONTEXTMENU with this wParam opens only the "&Capture" pop-up (the control's Setup).
inline constexpr int kSetupMenuRequest = 213;
// The toolbar's child id and the capture window's own child id.
inline constexpr int kToolbarId = 2000;
inline constexpr int kCaptureWindowId = 100;

// The registered message the uploader's threads post with the upload code in wParam and, in
// lParam, the uploader's count of Open calls begun when it was posted.
platform::UINT UploadedMessage();
// Posted by the preview thread: the preview picture changed and wants painting.
inline constexpr platform::UINT kPreviewChangedMessage = 0x8000 + 0x21;  // WM_APP + 0x21

class CCaptureWindow final : public Transport::IUploaderSite,
                             public Transport::ICaptureFrameSink,
                             public ICaptureSettings,
                             public IFramePainter {
 public:
  // SendSnapshot results.
  static constexpr int kSnapshotSent = 0;
  static constexpr int kSnapshotNotRunning = -1;
  static constexpr int kSnapshotQueueFull = 4;
  static constexpr int kSnapshotNoPicture = -2;
  static constexpr int kSnapshotNoItem = -3;
  static constexpr int kSnapshotRefused = -4;

  // OpenSession results.
  static constexpr int kSessionOpened = 0;
  static constexpr int kSessionNoAddress = -1;
  static constexpr int kSessionNoStreams = -2;
  static constexpr int kSessionNoStreamsItem = -3;
  static constexpr int kSessionFormatRefused = -4;
  static constexpr int kSessionNoPacket = -44;
  static constexpr int kSessionStreamsRefused = -5;
  static constexpr int kSessionLoginRefused = -6;
  static constexpr int kSessionBufferRefused = -7;
  static constexpr int kSessionFlagRefused = -8;
  // StartCapture results.
  static constexpr int kCaptureStarted = 0;
  static constexpr int kCaptureNoLimits = -1;
  static constexpr int kCaptureNoSoundThread = -2;
  static constexpr int kCaptureNoStreams = -3;
  static constexpr int kCaptureStreamsNotStarted = -4;
  static constexpr int kCaptureOffline = -5;
  // AudioTick results besides Transport::kVideoTickUploaderBusy, which it shares.
  static constexpr int kAudioTickQueued = 0;
  static constexpr int kAudioTickNoBlock = 1;        // no new sound block
  static constexpr int kAudioTickNothingQueued = 2;  // no encoder gave output
  static constexpr int kAudioTickNoSession = -1;     // no graph, streams, uploader or thread
  static constexpr int kAudioTickNoEncoder = -2;     // a missing stream or encoder
  static constexpr int kAudioTickNotQueued = -4;
  static constexpr int kAudioTickIdlePutFailed = -5;     // the put without a frame after no output
  static constexpr int kAudioTickNoSound = -10;          // the renderer could not hand out sound
  static constexpr int kAudioTickKeepAliveFailed = -11;  // the put without a frame after no block
  // PreviewTick results besides the shared ones.
  static constexpr int kPreviewDone = 0;
  static constexpr int kPreviewNoPicture = 1;  // the thread waits 50 ms
  static constexpr int kPreviewNotMade = -2;   // the stream could not build the preview picture

  // The period of the sound tick.
  static constexpr uint32_t kAudioIntervalMs = 250;
  // Restart's settling waits, and the wait of the clip's stop step.
  static constexpr uint32_t kSettleMs = 100;
  static constexpr uint32_t kClipStopSettleMs = 50;
  // Highest frame rate a private session asks for.
  static constexpr int kMaxFps = 30;
  // The preview stream's bit rate and stream id (it encodes nothing; they only name it).
  static constexpr int kPreviewBitRate = 100000;
  static constexpr uint8_t kPreviewStreamId = 213;
  // Size of the picture the preview starts from.
  static constexpr uint16_t kInitialPreviewWidth = 240;
  static constexpr uint16_t kInitialPreviewHeight = 180;

  // window: where the engine posts its messages (and owner of its message boxes); may be null,
  // then nothing is posted. wizard: the setup wizards (null: nothing is ever chosen).
  // Reads the window's win.ini values and selects its devices (enumerated on this first use).
  // maker: how the uploader makes its sessions (tests give their own).
  CCaptureWindow(platform::HWND window, IPresetsWizard* wizard,
                 Transport::UploaderSessionMaker maker = Transport::MakeUploaderSession);
  // Stops the graph, the preview and the session, writes the win.ini values back and frees all.
  ~CCaptureWindow() override;
  CCaptureWindow(const CCaptureWindow&) = delete;
  CCaptureWindow& operator=(const CCaptureWindow&) = delete;

  // Makes the capture window as a child of parent (id kCaptureWindowId, at 0,0) with the
  // option text, shows it with showCommand and hands its object the state sink; null when no
  // window results. The caller lets the object go with Dispose (CaptureWindowDisposer), which
  // destroys the window. wizard and maker as for the constructor.
  static CCaptureWindow* CreateView(int showCommand, platform::HWND parent, const char* optionText,
                                    ICaptureStateSink* stateSink, IPresetsWizard* wizard = nullptr,
                                    Transport::UploaderSessionMaker maker = Transport::MakeUploaderSession);
  // Lets the object go. A box, the device pages, a file dialog or a menu runs a nested message
  // loop inside one of the object's calls, and its owner may let it go from there (the host's
  // window closing): the capture, the session and the window end at once, and the object is
  // deleted once that call has returned, its remaining steps starting nothing again. Otherwise
  // the object is deleted at once.
  static void Dispose(CCaptureWindow* window);
  // Whether Dispose ran while a call of the object was under way (the object then goes soon).
  bool Disposed() const { return m_bDisposed; }
  // The window procedure of the capture window's object.
  platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                               platform::LPARAM lParam);
  // IFramePainter: the preview picture 1:1 at the child's top left, else the logo centred, the
  // rest in the window colour.
  void PaintFrame(platform::HDC hdc, const platform::RECT& rect) override;
  void TogglePreview();
  // Menu checks and grays, the toolbar buttons, then FireState.
  void UpdateControls();
  // Loads menu 103 (when none is loaded) with the device and input lists.
  void BuildMenu();
  void DestroyMenu();
  // Places the toolbar and fits the preview child into the video area.
  void Layout();
  // The video area fitted to width : height and centred: 1 when the result has no negative size.
  int FitRect(platform::RECT* out, uint16_t width, uint16_t height);
  // The same for a given area.
  static int FitIntoArea(const platform::RECT& area, uint16_t width, uint16_t height, platform::RECT* out);
  // A null or empty text clears the status text; then the status strip is repainted.
  void SetStatusText(const char* text);
  // Sends the current picture to the server as a picture item named name (see the results).
  int SendSnapshot(const char* name);
  // Asks for a file and saves the current picture there as JPEG (command kCmdSavePicture).
  void SavePicture();

  // Answers the engine's messages (upload codes, graph events, preview repaint); false for others.
  bool HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

  // Commands.
  void SetParams(const char* text);
  // The channel info's LoadChannelInfo with the wizard's pages owned by this window's top-level
  // window.
  int LoadChannelInfo();
  void Start();
  void Stop();
  void Reconnect();
  void ToggleOnline();
  void SetClientState(int on);
  void SetChannel(const char* text);
  void SetRefKey(const char* text);
  void SetBandwidth(int bandwidth);
  // Stores the rate clamped to 0..30.
  void SetFPS(int fps);
  void AVIPlay();
  void AVIStop();
  void SelectVideoDevice(int index);
  void SelectAudioDevice(int index);
  // Starts the preview stream at the rate (frames per second); nothing when it runs.
  void StartPreview(float fps);
  void SetPreview(bool show);

  // The session and the graph.
  int OpenSession();
  void SetOnline(int on);
  void CloseSession();
  void Restart(int resetMedia, int keepPosition);
  // 1 when the graph runs (rebuilt or kept), 0 when it could not be built.
  int InitGraph(int64_t* position, int force);
  void HandleMediaEvent(platform::LPARAM graph);
  // An upload code as its message is handled: a failure closes the session, else the rate shows.
  void HandleUploaded(int code);
  void FireState();
  int32_t StateValue();

  void SetStateSink(ICaptureStateSink* sink);

  // IUploaderSite
  int StartCapture() override;
  void OnUploaded(int code) override;
  Transport::CDatagramTransport* GetDatagramTransport() override { return nullptr; }
  void OnServerPacket(Transport::CFramePacket* packet) override;
  // ICaptureFrameSink
  int VideoTick(int* lastFrameId, Transport::CMediaStreamVideo* stream) override;
  int PreviewTick(int* lastFrameId, Transport::CMediaStreamVideo* stream) override;
  int AudioTick(Transport::CIntervalThread* thread) override;
  // ICaptureSettings
  int GetUseMulti() override { return m_bIsMediaDeviceMulti.load(); }
  int GetUseVideo() override { return m_bUseVideo.load(); }
  int GetUseAudio() override { return m_bUseAudio.load(); }
  void SetUseVideo(int use) override { m_bUseVideo = use != 0; }
  void SetUseAudio(int use) override { m_bUseAudio = use != 0; }
  int GetVideoInput() override;
  void SetVideoInput(int input) override;

  // What the control and the tests read.
  bool Online() const { return m_bOnline.load(); }
  bool GraphRunning() const { return m_bGraphRunning.load(); }
  // Sound frames the sound tick has handed the uploader so far.
  int SoundFramesQueued() const { return m_soundFramesQueued.load(); }
  std::string StatusText();
  int FrameRate() const { return m_nFrameRate; }
  int Bandwidth() const { return m_nBandwidth; }
  int VideoDevice() const { return m_nVideoDevice; }
  int AudioDevice() const { return m_nAudioDevice; }
  bool MediaSendVideo() const { return m_bMediaSendVideo.load(); }
  bool MediaSendAudio() const { return m_bMediaSendAudio.load(); }
  bool Loop() const { return m_bLoop; }
  const std::string& ClipPath() const { return m_szClipPath; }
  CCaptureChannelInfo& ChannelInfo() { return m_ChannelInfo; }
  CMediaRenderer& Renderer() { return *m_pMediaRenderer; }
  Transport::CUploader& Uploader() { return *m_pUploader; }
  Transport::CMediaStreams* MediaStreams() { return m_pMediaStreams.get(); }
  platform::HWND Window() const { return m_hWnd; }
  platform::HMENU Menu() const { return m_hMenu; }
  platform::HWND Toolbar() const { return m_hToolbar; }
  platform::HWND PreviewWindow() const { return m_hPreviewWnd; }
  int ToolbarHeight() const { return m_nToolbarHeight; }
  int StatusBarHeight() const { return m_nStatusHeight; }
  bool ShowPreview() const { return m_bShowPreview.load(); }
  int PreviewWidth() const { return m_nPreviewWidth.load(); }
  int PreviewHeight() const { return m_nPreviewHeight.load(); }
  // The part of the client area between the toolbar and the status strip.
  platform::RECT VideoArea();
  // The session address OpenSession used last.
  std::string SessionAddress();
  // Shortens the settling waits (tests).
  void SetSettleWait(uint32_t ms) { m_settleMs = ms; }

 private:
  // Held by each call that may run a nested message loop, from its start: while one is held,
  // Dispose only stops the object, and the last one let go deletes it.
  class KeepAlive {
   public:
    explicit KeepAlive(CCaptureWindow& window) : m_window(window) { ++m_window.m_nKeepAlive; }
    ~KeepAlive() {
      if (--m_window.m_nKeepAlive == 0 && m_window.m_bDisposed) delete &m_window;
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

   private:
    CCaptureWindow& m_window;
  };
  // What the destructor ends first: the window, the graph, the preview, the session and its threads.
  void StopAll();
  void SafeDeleteThreads();
  // Whether a failure posted with the uploader's Open count `open` is about a session that a later
  // Open has ended.
  bool IsReplacedFailure(platform::LPARAM open) const;
  void ClipStopStep();
  void RefreshControls();
  void Repaint();
  void SetStatusText(const std::string& text) { SetStatusText(text.c_str()); }
  // The user interface (CaptureWindowUi.cpp).
  void Create(platform::HWND hwnd, const char* optionText);
  void LoadLogo(const std::string& url);
  void SetLogo();
  void CreateToolbar();
  void OnCommand(int id);
  void OnContextMenu(platform::WPARAM wParam, platform::LPARAM lParam);
  void PaintStatus();
  void SelectDeviceFromMenu(bool audio, int index);
  void ShowDeviceProperties(bool audio);
  void ChooseClipFile();
  void ToggleCaptureFromFile();
  void RewindFile();
  void ToggleLoop();
  void SetupChannel();
  void ShowAbout();
  void UpdateToolbarButton(int command, int image, const char* text, platform::BYTE state);
  // "waitclient" and "stype" as the last option text gave them; the capture threads read these
  // copies, never the option list that the window's thread replaces.
  bool WaitClient() const;
  int SessionKind() const;
  void Settle(uint32_t ms);

  platform::HWND m_hWnd;
  IPresetsWizard* m_pWizard;
  // Calls under way that hold the object (KeepAlive), and whether Dispose came meanwhile.
  int m_nKeepAlive = 0;
  bool m_bDisposed = false;
  // The user interface's members.
  bool m_bOwnsWindow = false;
  platform::HMENU m_hMenu = nullptr;
  uint16_t m_nStatusHeight = 0;
  platform::HWND m_hToolbar = nullptr;
  int m_nToolbarHeight = 0;
  platform::HWND m_hPreviewWnd = nullptr;
  platform::HBITMAP m_hBitmapLogo = nullptr;
  int m_nLogoWidth = 160;
  int m_nLogoHeight = 120;
  platform::HDC m_hdcMem = nullptr;
  platform::HGDIOBJ m_hOld = nullptr;
  platform::HFONT m_hFont = nullptr;
  int m_nStringOnline = -1;
  int m_nStringOffline = -1;
  int m_nStringHidePreview = -1;
  int m_nStringShowPreview = -1;
  int m_nStringSendPicture = -1;
  std::string m_szWindowText;
  uint8_t m_nFrameRate = 0;
  int32_t m_nBandwidth = 0;
  std::atomic<bool> m_bShowPreview{true};
  std::atomic<bool> m_bOnline{false};
  std::atomic<bool> m_bGraphRunning{false};
  ICaptureStateSink* m_pStateSink = nullptr;
  uint16_t m_nCurrentWidth = 0;
  uint16_t m_nCurrentHeight = 0;
  uint16_t m_nCurrentRate = 0;
  std::atomic<bool> m_bMediaSendVideo{false};
  std::atomic<bool> m_bMediaSendAudio{false};
  std::atomic<uint16_t> m_nPreviewWidth{kInitialPreviewWidth};
  std::atomic<uint16_t> m_nPreviewHeight{kInitialPreviewHeight};
  // The video area's size as the last layout left it, for the preview thread; -1 while the
  // window has no layout (the preview then keeps the picture's own size).
  std::atomic<int> m_nAreaWidth{-1};
  std::atomic<int> m_nAreaHeight{-1};
  std::unique_ptr<Transport::CMediaStreamVideo> m_pPreviewThread;
  uint8_t* lpDIB = nullptr;
  uint8_t* lpBITMAPINFO = nullptr;
  int m_nDibSize = 0;
  std::unique_ptr<Transport::CUploader> m_pUploader;
  std::atomic<int> m_soundFramesQueued{0};
  CCaptureChannelInfo m_ChannelInfo;
  std::unique_ptr<Transport::CMediaStreams> m_pMediaStreams;
  std::unique_ptr<Transport::CIntervalThread> m_pAudioThread;
  std::string m_szStatus;
  std::string m_szSessionAddress;
  int m_nVideoDevice = 0;
  int m_nAudioDevice = 0;
  std::string m_szClipPath;
  std::atomic<int> m_bIsMediaDeviceMulti{0};
  bool m_bLoop = true;
  std::atomic<bool> m_bUseVideo{true};
  std::atomic<bool> m_bUseAudio{true};
  std::unique_ptr<CMediaRenderer> m_pMediaRenderer;
  uint32_t m_settleMs = kSettleMs;
  std::atomic<int> m_nSessionKind{0};
  std::atomic<bool> m_bWaitClient{false};

  platform::CriticalSection m_DibLock;
  platform::CriticalSection m_UploaderStartLock;
  platform::CriticalSection m_MainLock;
  platform::CriticalSection m_StatusLock;
};

// The deleter of an owner's pointer to the capture window: Dispose.
struct CaptureWindowDisposer {
  void operator()(CCaptureWindow* window) const { CCaptureWindow::Dispose(window); }
};
using CaptureWindowPtr = std::unique_ptr<CCaptureWindow, CaptureWindowDisposer>;

}  // namespace Capture
