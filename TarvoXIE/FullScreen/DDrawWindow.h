#pragma once
// The player's picture full screen through DirectDraw, with the chat boxes and the sound level
// display drawn over it. The player creates it, hands it every picture (DrawFrame, on its
// drawing thread) and sound block (PutAudio, on the loader thread), feeds it chat lines
// (OutputString) and closes it (Close). The window runs on the thread that created it; all
// drawing happens there, on WM_USER+6, which a new picture or the 20-a-second ticker posts.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "TarvoXIE/FullScreen/ChatSink.h"
#include "TarvoXIE/Widgets/EditBox.h"
#include "TarvoXIE/Widgets/Equalizer.h"
#include "platform/com/Bstr.h"
#include "platform/ddraw/DirectDraw.h"
#include "platform/win32/GdiValues.h"
#include "transport/Utils/PeriodicThread.h"

namespace TarvoXIE {

class CDDrawWindow : public Transport::IPeriodicClient {
 public:
  // The window's messages, and the one it posts its owner to end full screen.
  static constexpr UINT WM_DONE = platform::WM_USER + 5;
  static constexpr UINT kDrawMessage = platform::WM_USER + 6;
  static constexpr UINT kCloseFullScreenMessage = platform::WM_USER + 4;
  static constexpr const char* kClassName = "PGNFullScreenWindow";
  static constexpr const char* kTitle = "TarvoX Client";
  static constexpr const char* kObjectProperty = "pDDrawWindow";
  static constexpr const char* kProfileSection = "TarvoXIE";
  static constexpr const char* kShowGuiKey = "ShowDDGUI";
  static constexpr float kTicksPerSecond = 20.0f;
  static constexpr unsigned kSoundBufferBytes = 32000;
  // Sound taken per overlay, and the samples the visualiser looks at.
  static constexpr unsigned kSoundStepBytes = 400;
  static constexpr int kVisualizerSamples = 80;
  static constexpr int kSampleRate = 8000;
  static constexpr int kFallbackWidth = 640;
  static constexpr int kFallbackHeight = 480;
  static constexpr platform::COLORREF kDarkBlue = platform::RGB(0, 0, 120);
  static constexpr platform::COLORREF kWhite = platform::RGB(255, 255, 255);
  static constexpr const char* kChatFont = "Arial Unicode";
  static constexpr int kChatPoints = 12;
  // The chat boxes at the screen's bottom right, from half the width plus kChatMargin to
  // kChatMargin before the right edge: the output box from kOutputBoxTop to kOutputBoxBottom
  // pixels above the bottom edge, the input line from kInputLineTop to kChatMargin above it.
  // The loader writes the play time into the picture's bottom rows, which the stretch makes a
  // band at the screen's bottom; where that band reaches above kChatMargin the boxes rise to sit
  // on it, at their sizes, so that the time shows below them.
  static constexpr int kChatMargin = 10;
  static constexpr int kOutputBoxTop = 177;
  static constexpr int kOutputBoxBottom = 43;
  static constexpr int kInputLineTop = 38;
  // While the display is still busy with the last flip, a flip is tried again after kFlipRetryMs,
  // at most kFlipRetries times (about 100 ms); then that picture is not shown.
  static constexpr uint32_t kFlipRetryMs = 2;
  static constexpr int kFlipRetries = 50;

  // DrawFrame results.
  static constexpr int kFrameOk = 0;
  static constexpr int kFrameBadArgument = -111;
  static constexpr int kFrameNoCopy = -112;
  static constexpr int kFrameNoHeader = -113;
  // The header describes no picture the window converts (24 or 32 bits, uncompressed), or the
  // length does not hold the picture it describes.
  static constexpr int kFrameNotConvertible = -114;

  // InitFullscreen results.
  static constexpr int kInitOk = 0;
  static constexpr int kInitNoDirectDraw = -11;
  static constexpr int kInitCreateFailed = -2;
  static constexpr int kInitNoCaps = -6;
  static constexpr int kInitLevelFailed = -2;
  static constexpr int kInitLevelTestFailed = -21;
  static constexpr int kInitModeFailed = -3;
  static constexpr int kInitPrimaryFailed = -4;
  static constexpr int kInitBackBufferFailed = -5;

  // Loads the DirectDraw library when the browser library is attached; whether its entry point
  // was found. Free it when the browser library is detached.
  static bool LoadDDrawLibrary();
  static void FreeDDrawLibrary();
  static bool IsDDrawAvailable();

  // width and height 0: the owner's display. chatSink may be null (no chat).
  CDDrawWindow(HWND owner, int width, int height, IChatSink* chatSink, int showChat);
  ~CDDrawWindow() override;
  CDDrawWindow(const CDDrawWindow&) = delete;
  CDDrawWindow& operator=(const CDDrawWindow&) = delete;

  // 1 once window, DirectDraw, widgets and visualiser are all ready. 0 if any is missing; a
  // window made anyway stays blank until Close.
  int Create(HWND owner, platform::HACCEL accelerators);
  // Ends full screen: the window deletes the object on its own thread (WM_DONE). The caller
  // forgets its pointer first. When the window is gone already (destroying its owner takes it
  // along), the object is deleted here, on the caller's thread.
  void Close();
  // Copies a picture in (header: a 44-byte BITMAPINFO) under the caller's lock; see the results.
  int DrawFrame(const void* bits, unsigned length, const platform::BITMAPINFO* header, std::mutex* lock);
  // Appends UTF-8 chat text in a colour to the output box.
  void OutputString(const char* text, platform::COLORREF color);
  // A block of 16-bit mono samples at 8000 a second for the level display.
  void PutAudio(const void* pcm, unsigned length);
  int OnTick(int* state) override;
  HDC GetDC();
  int ReleaseDC(HDC dc);

  HWND Window() const { return m_hWnd; }
  bool ShowsOverlay() const { return m_bShowGUI != 0; }
  // The chat output box's text (UTF-8), empty without chat.
  std::string ChatText();

 private:
  static platform::LRESULT WndProc(HWND window, UINT message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);
  platform::LRESULT OnMessage(UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  int InitFullscreen();
  void DestroyObjects();
  // The drawing steps answer the named results beside them in the .cpp: kSurface... for
  // CreateFrameSurface, kDraw... for DrawMain, DrawGUI, Present and Flip, kRestore... for
  // RestoreSurfaces. AllocFrameBitmap answers whether a bitmap is there.
  int CreateFrameSurface(int width, int height);
  int AllocFrameBitmap(HDC dc, int width, int height);
  int DrawMain();
  int DrawGUI();
  // Puts the last picture on the back buffer (converting a new one first), the overlay over it,
  // and flips.
  int Present(bool convert);
  void DrawOverlay(HDC dc);
  // Shows the chat boxes while the overlay and the chat are both on, and the equalizer while the
  // overlay is: what is not shown takes no key or click (window thread).
  void ShowOverlayWidgets();
  // Moves the chat boxes for a picture of this height (see kChatMargin); window thread, m_cs held.
  void PlaceChatAboveClock(int pictureHeight);
  int Flip();
  int RestoreSurfaces();
  void RequestClose();
  void OnReturn();
  void RefreshScreenRect();
  platform::LPARAM ToLogical(platform::LPARAM lParam) const;

  int m_iBitmapWidth = 0;
  int m_iBitmapHeight = 0;
  platform::HBITMAP m_hFrameBitmap = nullptr;
  HDC m_hMemDC = nullptr;
  int m_bHardwareStretch = 1;
  std::atomic<int> m_bNewFrame{0};
  // A draw request is in the window's queue: ticks and pictures post another only once it is
  // taken, so a window that draws slower than they come does not fill its queue.
  std::atomic<bool> m_bDrawPosted{false};
  std::recursive_mutex m_cs;
  std::mutex m_csDIB;
  platform::ComPtr<platform::IDirectDraw7> m_pDD;
  platform::ComPtr<platform::IDirectDrawSurface7> m_pddsPrimary;
  platform::ComPtr<platform::IDirectDrawSurface7> m_pddsBack;
  platform::ComPtr<platform::IDirectDrawSurface7> m_pddsFrameSurface;
  platform::RECT m_rcScreen;
  platform::DDSURFACEDESC2 m_ddsdFrame{};
  HWND m_hWnd = nullptr;
  HWND m_hWndOwner = nullptr;
  std::atomic<int> m_bInited{0};
  // Who still needs the object: the owner until it closes, and the window while it exists. The
  // one that lets go last deletes it, so a window destroyed along with its owner before WM_DONE
  // came leaves nothing behind.
  std::atomic<int> m_nHolders{1};
  int m_iWidth = 0;
  int m_iHeight = 0;
  int m_iBitsPerPixel = 16;
  uint16_t m_wFrameSurfaceWidth = 0;
  uint16_t m_wFrameSurfaceHeight = 0;
  std::unique_ptr<uint8_t[]> m_pBITMAPINFO;
  std::unique_ptr<uint8_t[]> m_pDIB;
  unsigned m_cbDIB = 0;
  std::unique_ptr<Transport::CPeriodicThread> m_pTicker;
  std::unique_ptr<CWidgetManager> m_pManager;
  IChatSink* m_pChatSink;
  std::unique_ptr<EditBox> m_pChatWindow;
  std::unique_ptr<EditBox> m_pChatWindowInput;
  int m_bShowChat;
  std::mutex m_csViz;
  std::unique_ptr<Equalizer> m_pEqualizer;
  std::unique_ptr<CSoundVizualizations> m_pVisualizator;
  int m_bShowGUI = 0;
  // How far the chat boxes stand above their places for the last picture's time band.
  int m_iChatLift = 0;
  unsigned m_cbSound = 0;
  unsigned m_uSoundRead = 0;
  std::unique_ptr<uint8_t[]> m_pSound;
};

}  // namespace TarvoXIE
