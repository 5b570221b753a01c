/*
 * Shows pictures full screen through DirectDraw 7, with chat boxes and an equalizer drawn over
 * them. LoadDDrawLibrary has to succeed before Create, which sets up the display mode, the
 * flipping surfaces, the ticker and the widgets. DrawFrame only copies a picture and has a draw
 * message posted; the window's thread then converts, stretches, overlays and flips it in Present,
 * and PutAudio leaves sound for the equalizer. m_cs guards the window's state and is taken before
 * m_csDIB (the picture copy), the widget manager's lock and m_csViz (sound and visualizer). The
 * player and the window each hold the object, and the last to let go deletes it.
 */
#include "TarvoXIE/FullScreen/DDrawWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "TarvoXIE/Widgets/Trace.h"
#include "codecs/Image/GlyphFont.h"
#include "platform/core/Clock.h"
#include "platform/registry/Profile.h"
#include "platform/ui/Ui.h"
#include "shared/LogHook.h"

namespace TarvoXIE {

using Shared::LogFrameScope;
using Shared::LogScope;

using namespace platform;

namespace {

constexpr char kSource[] = "FullScreen/DDrawWindow";
// The header and its one colour entry. Pictures of 24 or 32 bits in BI_RGB carry no palette, so
// nothing beyond this has to be kept to convert them.
constexpr size_t kHeaderBytes = sizeof(BITMAPINFO);

// CreateFrameSurface results.
constexpr int kSurfaceReady = 0;
// Failures are negative, as Present tests the result with less than zero.
constexpr int kSurfaceNoDirectDraw = -1;
constexpr int kSurfaceCreateFailed = -2;

// Results of DrawMain and DrawGUI (Present's). The window only logs a failure and draws again on
// the next tick or picture.
constexpr int kDrawn = 0;           // also when there was nothing to draw or a surface lent no context
constexpr int kDrawNoSurface = -1;  // no back buffer, or the frame surface could not be made
constexpr int kDrawNoFrameSurface = -11;
constexpr int kDrawRestoreFailed = -2;
constexpr int kDrawFourCc = -3;  // the frame surface holds a format GDI cannot draw into
constexpr int kDrawNoBackContext = -5;
constexpr int kDrawNoBitmap = -51;
constexpr int kDrawReleaseFailed = -6;  // a surface's context could not be handed back
constexpr int kDrawFlipFailed = -7;

// RestoreSurfaces results.
constexpr int kRestored = 0;  // also while full screen is not set up
constexpr int kRestoreNoDirectDraw = -1;
constexpr int kRestoreFailed = -2;

// The library and its entry point belong to the process and serve every window; both change
// together under g_libraryLock.
HMODULE g_hDDraw = nullptr;
LPDIRECTDRAWCREATEEX g_lpDirectDrawCreateEx = nullptr;
std::mutex g_libraryLock;
std::once_flag g_classRegistered;

// Bytes a picture of this header needs: its rows, each padded to 4 bytes.
size_t PictureBytes(const BITMAPINFOHEADER& header) {
  // A negative height marks a top-down picture and takes as many bytes as a bottom-up one, so only
  // the magnitudes count.
  const size_t width = static_cast<size_t>(std::abs(header.biWidth));
  const size_t height = static_cast<size_t>(std::abs(header.biHeight));
  // Rounds up to a multiple of 4. A row of 5 pixels at 24 bits is 15 bytes: (15 + 3) & ~3 gives
  // 16, so 4 such rows need 64 bytes.
  const size_t row = (width * header.biBitCount / 8 + 3) & ~size_t{3};
  return row * height;
}

// What the window can convert: an uncompressed picture of 24 or 32 bits that is not empty.
bool Convertible(const BITMAPINFOHEADER& header) {
  // The 0xFFFF limit matches CreateFrameSurface, which remembers the surface's size in 16 bits: a
  // width of 65536 would be kept as 0 and never match again.
  return header.biCompression == BI_RGB && (header.biBitCount == 24 || header.biBitCount == 32) &&
         header.biWidth != 0 && header.biHeight != 0 && std::abs(header.biWidth) <= 0xFFFF &&
         std::abs(header.biHeight) <= 0xFFFF;
}

// Screen rows that the picture's time rows (the built glyph strip's height, at its bottom) take
// once pictureHeight rows are stretched over screenHeight, rounded up.
int ClockBandRows(int screenHeight, int pictureHeight) {
  if (pictureHeight <= 0 || screenHeight <= 0) return 0;
  // A picture lower than the strip is all time rows, so the band can't exceed the picture.
  const int64_t rows = std::min(pictureHeight, Codecs::CGlyphFont::kBuiltStripHeight);
  // Adding pictureHeight - 1 rounds up, so a partly covered screen row counts as covered. With 16
  // time rows in a picture of 240 on a screen of 768, 12288 / 240 is 51.2 and the result is 52.
  // The product is taken in 64 bits so that it can't overflow.
  return static_cast<int>((rows * screenHeight + pictureHeight - 1) / pictureHeight);
}

}  // namespace

bool CDDrawWindow::LoadDDrawLibrary() {
  std::lock_guard<std::mutex> hold(g_libraryLock);
  // A repeated call gives back the library loaded before, so there is one load to free at any
  // time. The old entry point is replaced in the same locked stretch, before another thread can
  // read it.
  if (g_hDDraw != nullptr) FreeDirectDrawLibrary(g_hDDraw);
  g_hDDraw = LoadDirectDrawLibrary();
  g_lpDirectDrawCreateEx =
      g_hDDraw != nullptr
          ? reinterpret_cast<LPDIRECTDRAWCREATEEX>(GetDirectDrawProcAddress(g_hDDraw, "DirectDrawCreateEx"))
          : nullptr;
  // The library may load and still lack the entry point; that counts as failure, though the
  // library stays loaded until FreeDDrawLibrary or the next load.
  return g_lpDirectDrawCreateEx != nullptr;
}

void CDDrawWindow::FreeDDrawLibrary() {
  std::lock_guard<std::mutex> hold(g_libraryLock);
  if (g_hDDraw != nullptr) FreeDirectDrawLibrary(g_hDDraw);
  g_hDDraw = nullptr;
  // Cleared along with the library, since the address points into it. InitFullscreen and
  // IsDDrawAvailable take null to mean that DirectDraw is missing.
  g_lpDirectDrawCreateEx = nullptr;
}

bool CDDrawWindow::IsDDrawAvailable() {
  std::lock_guard<std::mutex> hold(g_libraryLock);
  return g_lpDirectDrawCreateEx != nullptr;
}

CDDrawWindow::CDDrawWindow(HWND owner, int width, int height, IChatSink* chatSink, int showChat)
    : m_hWndOwner(owner), m_iWidth(width), m_iHeight(height), m_pChatSink(chatSink), m_bShowChat(showChat) {
  m_bShowGUI = GetProfileInt(kProfileSection, kShowGuiKey, 0);
  // Zero-filled, so the visualizer reads silence before the first PutAudio. A failed allocation
  // leaves null, which Create turns into its own failure.
  m_pSound.reset(new (std::nothrow) uint8_t[kSoundBufferBytes]());
  m_pManager = std::make_unique<CWidgetManager>();
  // Qualified because the class's own GetDC, which lends the back buffer's context, hides the
  // platform's function of that name.
  HDC dc = platform::GetDC(owner);
  if (dc != nullptr) {
    // One missing dimension replaces both: a request of 800 by 0 takes the screen's full size, not
    // a width of 800.
    if (m_iWidth == 0 || m_iHeight == 0) {
      m_iWidth = GetDeviceCaps(dc, HORZRES);
      m_iHeight = GetDeviceCaps(dc, VERTRES);
    }
    m_iBitsPerPixel = GetDeviceCaps(dc, BITSPIXEL);
    platform::ReleaseDC(owner, dc);
  } else if (m_iWidth == 0 || m_iHeight == 0) {
    m_iWidth = GetSystemMetrics(SM_CXSCREEN);
    m_iHeight = GetSystemMetrics(SM_CYSCREEN);
  }
  // A window class is registered once for the process, however many windows are made, and none of
  // them unregisters it.
  std::call_once(g_classRegistered, [] {
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &CDDrawWindow::WndProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    RegisterClass(&wc);
  });
}

CDDrawWindow::~CDDrawWindow() {
  LogScope("CDDrawWindow::~CDDrawWindow");
  TraceStep(kSource, __LINE__, "entering...");
  // Waits for a draw or a DrawFrame in progress. OnTick takes none of the window's locks, so the
  // ticker can be ended while this one is held.
  std::lock_guard<std::recursive_mutex> hold(m_cs);
  m_bInited = 0;
  m_pTicker.reset();
  // The widgets leave the manager before they are destroyed, so it keeps no pointers to dead ones.
  // The manager itself goes last, as each widget was given a pointer to it.
  m_pManager->RemoveAll();
  TraceStep(kSource, __LINE__, "attempt to delete m_pChatWindowInput...");
  m_pChatWindowInput.reset();
  TraceStep(kSource, __LINE__, "attempt to delete m_pChatWindow...");
  m_pChatWindow.reset();
  TraceStep(kSource, __LINE__, "attempt to delete m_pEqualizer...");
  {
    std::lock_guard<std::mutex> viz(m_csViz);
    // Goes before the visualizer, whose pointer it was given. PutAudio checks for the equalizer
    // under the same lock and does nothing from here on.
    m_pEqualizer.reset();
  }
  TraceStep(kSource, __LINE__, "attempt to DestroyObjects...");
  // Needs a live window, as it resets the cooperative level on it; DestroyWindow therefore comes
  // later.
  DestroyObjects();
  if (m_hFrameBitmap != nullptr) DeleteObject(m_hFrameBitmap);
  if (m_hMemDC != nullptr) DeleteDC(m_hMemDC);
  TraceStep(kSource, __LINE__, "attempt to DestroyWindow...");
  // When the object outlived its window (see WM_NCDESTROY in WndProc), the handle no longer names
  // one and there is nothing to destroy.
  if (m_hWnd != nullptr && IsWindow(m_hWnd)) {
    // DestroyWindow sends WM_NCDESTROY before it returns. With the property gone, WndProc finds no
    // object and can't delete this one a second time.
    RemoveProp(m_hWnd, kObjectProperty);
    DestroyWindow(m_hWnd);
  }
  {
    std::lock_guard<std::mutex> dib(m_csDIB);
    m_pDIB.reset();
    m_pBITMAPINFO.reset();
  }
  {
    std::lock_guard<std::mutex> viz(m_csViz);
    TraceStep(kSource, __LINE__, "attempt to delete m_pVisualizator...");
    m_pVisualizator.reset();
    m_pSound.reset();
  }
  m_pManager.reset();
  TraceStep(kSource, __LINE__, "done.");
}

// Returns 1 once the window is fully set up and 0 on failure. A failure undoes nothing here: what
// was made so far stays with the object until its destructor runs.
int CDDrawWindow::Create(HWND owner, HACCEL) {
  m_hWnd = CreateWindowEx(0, kClassName, kTitle, WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, nullptr,
                          nullptr);
  if (m_hWnd == nullptr) return 0;
  // Messages sent while CreateWindowEx ran found no property and got the default handling. From
  // here on they reach OnMessage.
  SetProp(m_hWnd, kObjectProperty, this);
  // The window's property is a holder of its own beside the player. It is let go in WM_NCDESTROY,
  // or ends with the object in WM_DONE.
  ++m_nHolders;
  ShowWindow(m_hWnd, SW_SHOW);
  UpdateWindow(m_hWnd);
  HDC windowDC = platform::GetDC(m_hWnd);
  m_hMemDC = CreateCompatibleDC(windowDC);
  platform::ReleaseDC(m_hWnd, windowDC);
  if (m_hMemDC == nullptr || m_pSound == nullptr) return 0;

  std::lock_guard<std::recursive_mutex> hold(m_cs);
  // Comes before the widgets are placed, because it may replace m_iWidth and m_iHeight with the
  // fallback size that their positions are worked out from.
  if (InitFullscreen() != kInitOk) return 0;
  m_bInited = 1;
  m_pTicker = std::make_unique<Transport::CPeriodicThread>(this, kTicksPerSecond);
  // Ticks may come before the widgets exist, but they only post messages. The draws run on this
  // thread, once it gets back to reading its queue.
  m_pTicker->Start();

  const int w = m_iWidth;
  const int h = m_iHeight;
  // The chat boxes fill the right half of the screen: on a width of 1024 they run from 512 plus
  // the margin to 1024 less the margin.
  const int half = static_cast<int>(static_cast<unsigned>(w) / 2u);
  if (m_pChatSink != nullptr) {
    m_pChatWindowInput =
        std::make_unique<EditBox>(m_hWnd, owner, m_pManager.get(), half + kChatMargin, h - kInputLineTop,
                                  w - kChatMargin, h - kChatMargin, kDarkBlue, kWhite, 0, 0);
    m_pManager->AddWidget(m_pChatWindowInput.get());
    m_pChatWindow =
        std::make_unique<EditBox>(m_hWnd, owner, m_pManager.get(), half + kChatMargin, h - kOutputBoxTop,
                                  w - kChatMargin, h - kOutputBoxBottom, kDarkBlue, kWhite, 1, 1);
    m_pManager->AddWidget(m_pChatWindow.get());
    ShowOverlayWidgets();
  }
  {
    std::lock_guard<std::mutex> viz(m_csViz);
    m_pVisualizator = std::make_unique<CSoundVizualizations>();
    if (m_pVisualizator->Init(kSampleRate) != CSoundVizualizations::kInitOk) return 0;
    // Placed in the bottom left corner, in the display mode's pixels: on a height of 768 it runs
    // from (10, 708) to (170, 758).
    m_pEqualizer = std::make_unique<Equalizer>(m_hWnd, owner, m_pManager.get(), 10, h - 60, 170, h - 10,
                                               kDarkBlue, m_pVisualizator.get());
    m_pManager->AddWidget(m_pEqualizer.get());
  }
  // Called again because the equalizer did not exist the first time.
  ShowOverlayWidgets();
  // Two separate focuses: the manager's picks the widget that gets typed keys, the system's brings
  // the keys to this window at all.
  if (m_pChatWindowInput) m_pManager->SetFocus(m_pChatWindowInput.get());
  platform::SetFocus(m_hWnd);
  return 1;
}

int CDDrawWindow::InitFullscreen() {
  LogScope("CDDrawWindow::InitFullscreen");
  // Starts from nothing, so surfaces of an earlier setup are released before their DirectDraw
  // object is replaced.
  DestroyObjects();
  LPDIRECTDRAWCREATEEX create;
  {
    std::lock_guard<std::mutex> hold(g_libraryLock);
    // Copied under the lock and called outside it, so creating the object doesn't hold up other
    // users of the library.
    create = g_lpDirectDrawCreateEx;
  }
  if (create == nullptr) return kInitNoDirectDraw;
  if (FAILED(create(nullptr, m_pDD.OutVoid(), IID_IDirectDraw7, nullptr))) {
    TraceFailure(kSource, __LINE__, "s_lpDirectDrawCreateEx. done.");
    return kInitCreateFailed;
  }
  DDCAPS driver{};
  DDCAPS emulation{};
  driver.dwSize = emulation.dwSize = sizeof(DDCAPS);
  if (FAILED(m_pDD->GetCaps(&driver, &emulation))) return kInitNoCaps;
  // Only the driver's own capabilities decide. Without a hardware stretch the mode falls back to a
  // fixed size, and Present stretches with GDI instead.
  if ((driver.dwCaps & DDCAPS_BLTSTRETCH) == 0) {
    TraceStep(kSource, __LINE__, "!(ddc_h.dwCaps & DDCAPS_BLTSTRETCH).");
    m_bHardwareStretch = 0;
    m_iWidth = kFallbackWidth;
    m_iHeight = kFallbackHeight;
  } else {
    TraceStep(kSource, __LINE__, "hardware stretch OK.");
  }
  // Exclusive full screen has to be granted before the display mode may be changed and a flipping
  // primary surface made, so this order must stay.
  if (FAILED(m_pDD->SetCooperativeLevel(
          m_hWnd, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE | DDSCL_MULTITHREADED)))
    return kInitLevelFailed;
  if (FAILED(m_pDD->TestCooperativeLevel())) return kInitLevelTestFailed;
  if (FAILED(m_pDD->SetDisplayMode(static_cast<DWORD>(m_iWidth), static_cast<DWORD>(m_iHeight),
                                   static_cast<DWORD>(m_iBitsPerPixel), 0, 0)))
    return kInitModeFailed;
  DDSURFACEDESC2 primary{};
  primary.dwSize = sizeof primary;
  primary.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  primary.dwBackBufferCount = 1;
  // One call makes the primary surface and its back buffer as a chain; the back buffer is then
  // only looked up, not created.
  if (FAILED(m_pDD->CreateSurface(&primary, m_pddsPrimary.Out(), nullptr))) return kInitPrimaryFailed;
  DDSCAPS2 caps{};
  caps.dwCaps = DDSCAPS_BACKBUFFER;
  if (FAILED(m_pddsPrimary->GetAttachedSurface(&caps, m_pddsBack.Out()))) return kInitBackBufferFailed;
  TraceStep(kSource, __LINE__, "done.");
  return kInitOk;
}

// Surfaces go before the DirectDraw object that made them. The normal cooperative level gives up
// exclusive full screen while that object still exists. Can be called with nothing set up.
void CDDrawWindow::DestroyObjects() {
  m_pddsFrameSurface.Reset();
  m_pddsBack.Reset();
  m_pddsPrimary.Reset();
  if (m_pDD) {
    m_pDD->SetCooperativeLevel(m_hWnd, DDSCL_NORMAL);
    m_pDD.Reset();
  }
}

int CDDrawWindow::CreateFrameSurface(int width, int height) {
  // Pictures of an unchanged size reuse the surface. The size is compared only while a surface
  // exists, so a size left over from a failed creation doesn't count.
  if (m_pddsFrameSurface && m_wFrameSurfaceWidth == width && m_wFrameSurfaceHeight == height)
    return kSurfaceReady;
  m_pddsFrameSurface.Reset();
  if (!m_pDD) return kSurfaceNoDirectDraw;
  // No pixel format is asked for, so the surface takes the display's own. That is why Present has
  // to convert each picture through GDI.
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  d.dwWidth = static_cast<DWORD>(width);
  d.dwHeight = static_cast<DWORD>(height);
  if (FAILED(m_pDD->CreateSurface(&d, m_pddsFrameSurface.Out(), nullptr))) return kSurfaceCreateFailed;
  m_ddsdFrame = DDSURFACEDESC2{};
  m_ddsdFrame.dwSize = sizeof m_ddsdFrame;
  m_pddsFrameSurface->GetSurfaceDesc(&m_ddsdFrame);
  m_wFrameSurfaceWidth = static_cast<uint16_t>(width);
  m_wFrameSurfaceHeight = static_cast<uint16_t>(height);
  return kSurfaceReady;
}

int CDDrawWindow::AllocFrameBitmap(HDC dc, int width, int height) {
  if (width != m_iBitmapWidth || height != m_iBitmapHeight) {
    if (m_hFrameBitmap != nullptr) DeleteObject(m_hFrameBitmap);
    m_hFrameBitmap = nullptr;
    // Recorded even if the creation below fails; the null bitmap then makes the next call try
    // again at the same size.
    m_iBitmapWidth = width;
    m_iBitmapHeight = height;
  }
  if (m_hFrameBitmap != nullptr) return 1;
  m_hFrameBitmap = CreateCompatibleBitmap(dc, width, height);
  return m_hFrameBitmap != nullptr;
}

void CDDrawWindow::Close() {
  // Key handlers check the flag; the chat target may be gone once the player closes.
  m_bInited = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(m_cs);
    // Cleared under the lock that OnReturn reads it with, so a line typed later finds no target.
    m_pChatSink = nullptr;
  }
  // Read before letting go: once this holder is gone the window may delete the object.
  const HWND window = m_hWnd;
  // Zero means that the window was destroyed earlier and has let go, so nobody else would delete
  // the object.
  if (--m_nHolders == 0) {
    delete this;
    return;
  }
  // The window is still a holder, so its own thread deletes the object: a window can be destroyed
  // only by the thread that created it.
  PostMessage(window, WM_DONE, 0, 0);
}

int CDDrawWindow::DrawFrame(const void* bits, unsigned length, const BITMAPINFO* header, std::mutex* lock) {
  LogFrameScope("CDDrawWindow::DrawFrame");
  if (bits == nullptr || header == nullptr || lock == nullptr) {
    TraceFailure(kSource, __LINE__, "NULL == lpDIB || NULL == lpBI || NULL == pcsDIB.");
    return kFrameBadArgument;
  }
  // The conversion reads as many bytes as the header describes: a shorter picture is refused.
  if (!Convertible(header->bmiHeader) || length < PictureBytes(header->bmiHeader)) {
    TraceFailure(kSource, __LINE__, "picture not convertible or cbDIB too short.");
    return kFrameNotConvertible;
  }
  // A picture that comes while the window is minimized is dropped, not kept for later, and the
  // caller still gets success.
  if (m_hWnd != nullptr && IsIconic(m_hWnd)) return kFrameOk;
  std::lock_guard<std::recursive_mutex> hold(m_cs);
  if (!m_bInited) {
    TraceStep(kSource, __LINE__, "!m_bInited.");
    return kFrameOk;
  }
  {
    std::lock_guard<std::mutex> caller(*lock);
    // m_cs is already held, then come the caller's lock and m_csDIB. Present also takes m_csDIB
    // inside m_cs, and code that needs both has to keep that order.
    std::lock_guard<std::mutex> dib(m_csDIB);
    // The buffer is replaced only when the byte count changes. At 24 bits, 320 by 240 and 240 by
    // 320 both take 230400 bytes and share it; the header, copied each time, tells them apart.
    if (length != m_cbDIB) {
      m_pDIB.reset();
      m_pBITMAPINFO.reset();
    }
    if (!m_pDIB) {
      m_pDIB.reset(new (std::nothrow) uint8_t[length]);
      if (!m_pDIB) {
        TraceFailure(kSource, __LINE__, "NULL == m_pDIB.");
        return kFrameNoCopy;
      }
      m_pBITMAPINFO.reset(new (std::nothrow) uint8_t[kHeaderBytes]);
      if (!m_pBITMAPINFO) {
        TraceFailure(kSource, __LINE__, "NULL == m_pBITMAPINFO.");
        // Buffer and header exist together or not at all: Present takes either one missing as no
        // picture.
        m_pDIB.reset();
        return kFrameNoHeader;
      }
      m_cbDIB = length;
    }
    std::memcpy(m_pDIB.get(), bits, length);
    std::memcpy(m_pBITMAPINFO.get(), header, kHeaderBytes);
    // Set after both copies and under their lock. A picture that replaces one not yet drawn simply
    // takes its place, so only the newest is shown.
    m_bNewFrame = 1;
  }
  int state = 0;
  // Asks for a draw at once instead of waiting for the ticker. It only posts a message, so holding
  // m_cs here can't block on the window's thread.
  OnTick(&state);
  return kFrameOk;
}

void CDDrawWindow::OutputString(const char* text, COLORREF color) {
  // The output box exists only if Create had a chat target; without one the text is dropped.
  if (m_pChatWindow) m_pChatWindow->OutputString(text, color, kChatFont, kChatPoints, true, false);
}

std::string CDDrawWindow::ChatText() {
  if (!m_pChatWindow) return std::string();
  const OwnedBstr text(m_pChatWindow->GetString());
  return text.Utf8();
}

void CDDrawWindow::PutAudio(const void* pcm, unsigned length) {
  std::lock_guard<std::mutex> viz(m_csViz);
  if (!m_pEqualizer || !m_pVisualizator || !m_pSound || pcm == nullptr) return;
  // Keeps the start of a block that is longer than the buffer. Each call replaces the last block,
  // including what the overlay has not read yet.
  const unsigned taken = std::min(length, kSoundBufferBytes);
  std::memcpy(m_pSound.get(), pcm, taken);
  m_cbSound = taken;
  m_uSoundRead = 0;
}

int CDDrawWindow::OnTick(int*) {
  // The flag allows one draw message in the queue at a time, however many ticks and pictures
  // arrive. A failed post clears it again; left set, it would stop all later draws.
  if (m_hWnd != nullptr && !m_bDrawPosted.exchange(true) && !PostMessage(m_hWnd, kDrawMessage, 0, 0))
    m_bDrawPosted = false;
  return kTickNextFrame;
}

HDC CDDrawWindow::GetDC() {
  std::lock_guard<std::recursive_mutex> hold(m_cs);
  HDC dc = nullptr;
  // Lends the back buffer's context, or null if there is none. The lock ends with this call, so
  // the caller has to hand the context back through ReleaseDC.
  if (!m_pddsBack || FAILED(m_pddsBack->GetDC(&dc))) return nullptr;
  return dc;
}

int CDDrawWindow::ReleaseDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> hold(m_cs);
  return m_pddsBack && SUCCEEDED(m_pddsBack->ReleaseDC(dc)) ? 1 : 0;
}

void CDDrawWindow::RefreshScreenRect() {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  POINT origin{0, 0};
  ClientToScreen(m_hWnd, &origin);
  // The client area starts at (0, 0), so its right and bottom are its size. An area of 640 by 480
  // whose corner is at (100, 50) gives (100, 50, 740, 530).
  m_rcScreen = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

int CDDrawWindow::DrawMain() {
  LogFrameScope("CDDrawWindow::DrawMain");
  // Cleared before drawing, not after: a picture that arrives from here on sets it again and gets
  // a draw of its own.
  m_bNewFrame = 0;
  RefreshScreenRect();
  std::lock_guard<std::recursive_mutex> hold(m_cs);
  if (!m_bInited) return kDrawn;
  return Present(true);
}

int CDDrawWindow::DrawGUI() {
  LogFrameScope("CDDrawWindow::DrawGUI");
  RefreshScreenRect();
  if (IsIconic(m_hWnd)) return kDrawn;
  std::lock_guard<std::recursive_mutex> hold(m_cs);
  if (!m_bInited) {
    TraceStep(kSource, __LINE__, "!m_bInited.");
    return kDrawn;
  }
  // The overlay goes on the last clean picture, never on the screen's own pixels, which already
  // carry the previous overlay (bars would only ever grow).
  return Present(false);
}

// Called with m_cs held, which keeps DrawFrame from changing the picture between the two locked
// reads below. With convert false it reuses the picture converted last, and converts only if there
// is none.
int CDDrawWindow::Present(bool convert) {
  int width;
  int height;
  {
    std::lock_guard<std::mutex> dib(m_csDIB);
    // Nothing to show before the first picture.
    if (!m_pBITMAPINFO || !m_pDIB) return kDrawn;
    const auto* header = reinterpret_cast<const BITMAPINFO*>(m_pBITMAPINFO.get());
    width = std::abs(header->bmiHeader.biWidth);
    height = std::abs(header->bmiHeader.biHeight);
  }
  auto convertInto = [&](HDC dc) {
    std::lock_guard<std::mutex> dib(m_csDIB);
    if (!m_pBITMAPINFO || !m_pDIB) return;
    // GDI requires that the bitmap is not selected into a context during this call. That is why
    // each use of m_hMemDC below selects the old object back.
    SetDIBits(dc, m_hFrameBitmap, 0, static_cast<UINT>(height), m_pDIB.get(),
              reinterpret_cast<const BITMAPINFO*>(m_pBITMAPINFO.get()), DIB_RGB_COLORS);
  };
  if (!m_pddsBack) return kDrawNoSurface;
  PlaceChatAboveClock(height);
  if (m_bHardwareStretch) {
    // The frame surface keeps the picture at its own size and without overlay, so an overlay-only
    // draw can start from it.
    if (convert || !m_pddsFrameSurface) {
      if (CreateFrameSurface(width, height) < 0) {
        TraceFailure(kSource, __LINE__, "0 > iRet.");
        return kDrawNoSurface;
      }
      if (!m_pddsFrameSurface) {
        TraceFailure(kSource, __LINE__, "NULL == m_pddsFrameSurface.");
        return kDrawNoFrameSurface;
      }
      // A lost surface gets its memory back but not its contents, which the conversion below
      // writes anew.
      if (FAILED(m_pddsFrameSurface->Restore())) {
        TraceFailure(kSource, __LINE__, "FAILED(hr = m_pddsFrameSurface->Restore()).");
        return kDrawRestoreFailed;
      }
      DDSURFACEDESC2 d{};
      d.dwSize = sizeof d;
      m_pddsFrameSurface->GetSurfaceDesc(&d);
      if (d.ddpfPixelFormat.dwFlags == DDPF_FOURCC) {
        TraceFailure(kSource, __LINE__, "DDPF_FOURCC == ddsd.ddpfPixelFormat.dwFlags.");
        return kDrawFourCc;
      }
      HDC dc = nullptr;
      if (FAILED(m_pddsFrameSurface->GetDC(&dc))) {
        TraceFailure(kSource, __LINE__, "FAILED(hr = m_pddsFrameSurface->GetDC(&hDC)).");
        return kDrawn;
      }
      if (!AllocFrameBitmap(dc, width, height)) {
        TraceFailure(kSource, __LINE__, "!AllocFrameBitmap(hDC, iWidth, iHeight).");
        // The surface stays locked while its context is out, so failure paths also hand it back.
        m_pddsFrameSurface->ReleaseDC(dc);
        return kDrawNoBitmap;
      }
      convertInto(dc);
      HGDIOBJ old = SelectObject(m_hMemDC, m_hFrameBitmap);
      BitBlt(dc, 0, 0, width, height, m_hMemDC, 0, 0, SRCCOPY);
      SelectObject(m_hMemDC, old);
      if (FAILED(m_pddsFrameSurface->ReleaseDC(dc))) {
        TraceFailure(kSource, __LINE__, "FAILED(hr = m_pddsFrameSurface->ReleaseDC(hDC)).");
        return kDrawReleaseFailed;
      }
    }
    // Null rectangles stretch the whole picture over the whole back buffer. The overlay is drawn
    // there afterwards and never touches the frame surface.
    m_pddsBack->Blt(nullptr, m_pddsFrameSurface.Get(), nullptr, DDBLT_WAIT, nullptr);
    HDC back = nullptr;
    if (FAILED(m_pddsBack->GetDC(&back))) return kDrawn;
    if (m_bShowGUI) DrawOverlay(back);
    if (FAILED(m_pddsBack->ReleaseDC(back))) return kDrawReleaseFailed;
    return Flip();
  }
  // Without hardware stretch the clean picture is kept in m_hFrameBitmap instead of a surface, and
  // GDI stretches it into the back buffer.
  if (FAILED(m_pddsBack->Restore())) return kDrawRestoreFailed;
  HDC back = nullptr;
  if (FAILED(m_pddsBack->GetDC(&back))) return kDrawNoBackContext;
  if (convert || m_hFrameBitmap == nullptr) {
    if (!AllocFrameBitmap(back, width, height)) {
      m_pddsBack->ReleaseDC(back);
      return kDrawNoBitmap;
    }
    convertInto(back);
  }
  HGDIOBJ old = SelectObject(m_hMemDC, m_hFrameBitmap);
  // COLORONCOLOR drops or repeats pixels instead of combining them, which suits colour pictures
  // and is quick.
  const int oldMode = SetStretchBltMode(back, COLORONCOLOR);
  StretchBlt(back, 0, 0, m_iWidth, m_iHeight, m_hMemDC, 0, 0, width, height, SRCCOPY);
  SetStretchBltMode(back, oldMode);
  SelectObject(m_hMemDC, old);
  if (m_bShowGUI) DrawOverlay(back);
  if (FAILED(m_pddsBack->ReleaseDC(back))) return kDrawReleaseFailed;
  // Tries once, without the waits of Flip: a display that is still busy is reported as a failed
  // flip here.
  return FAILED(m_pddsPrimary->Flip(nullptr, 0)) ? kDrawFlipFailed : kDrawn;
}

int CDDrawWindow::Flip() {
  // The display finishes the last flip by itself: waiting in short sleeps leaves the processor
  // to it, and the bound keeps a display that stays busy from holding the window's thread.
  HRESULT hr;
  // At most kFlipRetries sleeps and one flip more than that: a limit of 3 would give 4 flips and 3
  // sleeps.
  for (int retries = 0; (hr = m_pddsPrimary->Flip(nullptr, 0)) == DDERR_WASSTILLDRAWING && retries < kFlipRetries;
       ++retries)
    platform::SleepMs(kFlipRetryMs);
  if (hr == DDERR_SURFACELOST) {
    // Restoring brings back the memory but not the picture, so this one is lost and the screen
    // fills again with the next draw.
    m_pddsPrimary->Restore();
    m_pddsBack->Restore();
    TraceFailure(kSource, __LINE__, "DDERR_SURFACELOST == hr.");
  } else if (hr == DDERR_WASSTILLDRAWING) {
    TraceStep(kSource, __LINE__, "still drawing: this picture is not shown.");
  } else if (FAILED(hr)) {
    TraceStep(kSource, __LINE__, "DDERR_WASSTILLDRAWING != hr.");
  }
  return kDrawn;
}

void CDDrawWindow::PlaceChatAboveClock(int pictureHeight) {
  // Never above the screen's top: a picture so low that its time takes most of the screen
  // leaves the boxes as high as they go.
  const int highest = std::max(m_iHeight - kOutputBoxTop, 0);
  // The boxes already stand a margin above the bottom edge, so only the rest of the band lifts
  // them. A band of 52 rows with a margin of 10 lifts them by 42, and a band within the margin by
  // nothing.
  const int lift = std::clamp(ClockBandRows(m_iHeight, pictureHeight) - kChatMargin, 0, highest);
  if (lift == m_iChatLift) return;
  // Under the lock the overlay is drawn with, as the boxes' places are what it draws at.
  std::lock_guard<std::mutex> hold(m_pManager->Lock());
  m_iChatLift = lift;
  const int left = static_cast<int>(static_cast<unsigned>(m_iWidth) / 2u) + kChatMargin;
  if (m_pChatWindow) m_pChatWindow->MoveTo(left, m_iHeight - kOutputBoxTop - lift);
  if (m_pChatWindowInput) m_pChatWindowInput->MoveTo(left, m_iHeight - kInputLineTop - lift);
}

void CDDrawWindow::ShowOverlayWidgets() {
  // The chat boxes need both settings, the equalizer only the overlay's. Widgets not made yet are
  // skipped, so this can be called at any stage of Create.
  const bool chat = m_bShowGUI != 0 && m_bShowChat != 0;
  if (m_pChatWindow) m_pChatWindow->Show(chat);
  if (m_pChatWindowInput) m_pChatWindowInput->Show(chat);
  if (m_pEqualizer) m_pEqualizer->Show(m_bShowGUI != 0);
}

void CDDrawWindow::DrawOverlay(HDC dc) {
  std::lock_guard<std::mutex> hold(m_pManager->Lock());
  // The context is only lent: it is taken back at the end, before the caller releases it to the
  // surface.
  m_pManager->SetDC(dc);
  if (m_pChatWindow && m_pChatWindow->Shown()) m_pChatWindow->Draw();
  if (m_pChatWindowInput && m_pChatWindowInput->Shown()) m_pChatWindowInput->Draw();
  {
    std::lock_guard<std::mutex> viz(m_csViz);
    if (m_pVisualizator && m_pSound) {
      // Each draw uses up one step of sound, and less than a whole step counts as none. A block of
      // 2.5 steps feeds two draws, then silence follows until PutAudio brings more.
      if (m_cbSound < kSoundStepBytes) {
        std::memset(m_pSound.get(), 0, kVisualizerSamples * sizeof(int16_t));
        m_pVisualizator->PutSamples(kVisualizerSamples, reinterpret_cast<const int16_t*>(m_pSound.get()));
      } else {
        m_pVisualizator->PutSamples(kVisualizerSamples,
                                    reinterpret_cast<const int16_t*>(m_pSound.get() + m_uSoundRead));
        m_uSoundRead += kSoundStepBytes;
        m_cbSound -= kSoundStepBytes;
      }
    }
    if (m_pEqualizer) m_pEqualizer->Draw();
  }
  m_pManager->SetDC(nullptr);
}

int CDDrawWindow::RestoreSurfaces() {
  if (!m_bInited) return kRestored;
  if (!m_pDD) return kRestoreNoDirectDraw;
  return FAILED(m_pDD->RestoreAllSurfaces()) ? kRestoreFailed : kRestored;
}

void CDDrawWindow::RequestClose() {
  std::lock_guard<std::recursive_mutex> hold(m_cs);
  // Only asks the owner to close; nothing is torn down here, so message handlers can go on using
  // the object afterwards.
  if (m_hWndOwner != nullptr && IsWindow(m_hWndOwner))
    PostMessage(m_hWndOwner, kCloseFullScreenMessage, 0, 0);
}

// Enter sends the typed line, while the input line is shown. The chat target may echo it back
// into the output box, or take the player's locks: it is called once the window lock is let go.
void CDDrawWindow::OnReturn() {
  LogScope("CDDrawWindow::VK_RETURN");
  OwnedBstr line;
  IChatSink* sink = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(m_cs);
    if (!m_bInited || !m_pChatWindowInput || !m_pChatWindowInput->Shown()) return;
    *line.Out() = m_pChatWindowInput->GetString();
    m_pChatWindowInput->OutputString(nullptr, kWhite, kChatFont, kChatPoints, true, false);
    sink = m_pChatSink;
  }
  // The flag is read again because Close may have cleared it since the lock was let go.
  if (sink != nullptr && m_bInited) sink->FireMessage(line.Get());
}

// Mouse positions in the window are the screen's; the widgets live in the display mode's.
LPARAM CDDrawWindow::ToLogical(LPARAM lParam) const {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  // An empty client area would mean dividing by zero, so the position passes through unchanged.
  if (client.right <= 0 || client.bottom <= 0) return lParam;
  // In a window 1920 wide showing a mode 1024 wide, x = 960 becomes 960 * 1024 / 1920 = 512.
  const int x = GET_X_LPARAM(lParam) * m_iWidth / client.right;
  const int y = GET_Y_LPARAM(lParam) * m_iHeight / client.bottom;
  return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

LRESULT CDDrawWindow::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<CDDrawWindow*>(GetProp(window, kObjectProperty));
  // Close posts this after giving up its own hold, so the window is the last holder and the count
  // needs no check. The destructor also destroys the window, so nothing may touch self after the
  // delete.
  if (message == WM_DONE) {
    LogScope("CDDrawWindow::WndProc::WM_DONE");
    if (self != nullptr) {
      self->m_bInited = 0;
      TraceStep(kSource, __LINE__, "attempt to delete pDDrawWindow...");
      delete self;
    } else {
      TraceStep(kSource, __LINE__, "attempt to DestroyWindow...");
      DestroyWindow(window);
    }
    return 0;
  }
  if (self == nullptr) return DefWindowProc(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // Destroyed before WM_DONE (its owner went): the window lets go of the object.
    RemoveProp(window, kObjectProperty);
    // If the player has not called Close yet, the object lives on without a window and Close
    // deletes it.
    if (--self->m_nHolders == 0) delete self;
    return DefWindowProc(window, message, wParam, lParam);
  }
  return self->OnMessage(message, wParam, lParam);
}

LRESULT CDDrawWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Offers a message to the widgets and falls back to the default handling. The default gets the
  // original lParam, not the converted position the widgets see.
  auto dispatch = [&](LPARAM l) -> LRESULT {
    BOOL handled = FALSE;
    const LRESULT result = m_pManager->Dispatch(message, wParam, l, &handled);
    if (!handled) return DefWindowProc(m_hWnd, message, wParam, lParam);
    // The text boxes answer WM_PAINT themselves; what they painted is valid, or painting would
    // repeat for ever.
    if (message == WM_PAINT) ValidateRect(m_hWnd, nullptr);
    // For WM_SETCURSOR the result tells the system whether the cursor has been set, so it has to
    // be passed on.
    return message == WM_SETCURSOR ? result : 0;
  };
  switch (message) {
    case WM_MOVE: RefreshScreenRect(); return dispatch(lParam);
    case WM_DESTROY: return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_ACTIVE) return dispatch(lParam);
      [[fallthrough]];
    case WM_SETFOCUS: {
      std::lock_guard<std::recursive_mutex> hold(m_cs);
      RestoreSurfaces();
      return DefWindowProc(m_hWnd, message, wParam, lParam);
    }
    // Losing the focus ends full screen, just as Escape does.
    case WM_KILLFOCUS:
      LogScope("CDDrawWindow::WM_KILLFOCUS");
      RequestClose();
      TraceStep(kSource, __LINE__, "done.");
      return DefWindowProc(m_hWnd, message, wParam, lParam);
    case WM_CLOSE:
      LogScope("CDDrawWindow::VK_ESCAPE");
      RequestClose();
      return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_RETURN:
          // Once closing has begun (the flag is clear) the chat target may be gone: OnReturn
          // sends nothing then.
          if (m_pChatWindowInput) OnReturn();
          return 0;
        case VK_ESCAPE:
          LogScope("CDDrawWindow::VK_ESCAPE");
          RequestClose();
          return 0;
        // These keys go to the output box, though the manager's focus is on the input line.
        case VK_PRIOR:
        case VK_NEXT:
        case VK_UP:
        case VK_DOWN:
          if (m_pChatWindow && m_pChatWindow->Shown())
            m_pChatWindow->OnMessage(WM_KEYDOWN, wParam, lParam, nullptr);
          return 0;
        case VK_F5: {
          m_bShowGUI = m_bShowGUI ? 0 : 1;
          // Saved at once; the constructor reads it, so the next window opens with the same
          // choice.
          WriteProfileInt(kProfileSection, kShowGuiKey, m_bShowGUI);
          ShowOverlayWidgets();
          // Redraws now instead of at the next tick, so that the overlay appears or disappears
          // immediately.
          DrawMain();
          return 0;
        }
        default: return dispatch(lParam);
      }
    case WM_MOUSEWHEEL:
      if (m_pChatWindow && m_pChatWindow->Shown()) {
        // The high word is signed: 0xFF88 is -120 and becomes one VK_DOWN. The distance is
        // ignored, so a delta of -240 also gives a single key.
        const int delta = static_cast<int16_t>(HIWORD(wParam));
        m_pChatWindow->OnMessage(WM_KEYDOWN, delta < 0 ? VK_DOWN : VK_UP, 0, nullptr);
      }
      return 0;
    case WM_SYSCOMMAND: {
      // The system uses the low four bits for itself, so they are masked off before comparing.
      // Returning without the default handling keeps the window from being moved or resized and
      // the monitor from powering down.
      const WPARAM command = wParam & SC_COMMANDMASK;
      if (command == SC_SIZE || command == SC_MOVE || command == SC_MAXIMIZE || command == SC_MONITORPOWER)
        return 1;
      return DefWindowProc(m_hWnd, message, wParam, lParam);
    }
    case WM_NCHITTEST:
    case WM_NCMOUSEHOVER: return DefWindowProc(m_hWnd, message, wParam, lParam);
    case kDrawMessage: {
      // Held while this one draws: a picture or tick that comes meanwhile is drawn at the next
      // tick. A posted message is taken before the keys and clicks waiting, so a window that asked
      // for its next draw while drawing would, once a draw takes longer than a tick (a loaded or
      // slow machine), never leave the queue to them: Escape would never be read.
      if (m_bNewFrame)
        DrawMain();
      else if (m_bShowGUI)
        DrawGUI();
      m_bDrawPosted = false;
      return DefWindowProc(m_hWnd, message, wParam, lParam);
    }
    default:
      // Non-client mouse messages carry screen coordinates and are no concern of the widgets, so
      // they bypass ToLogical and the manager.
      if (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK)
        return DefWindowProc(m_hWnd, message, wParam, lParam);
      // Only client mouse messages hold a position to convert; in other messages lParam means
      // something else and must arrive untouched.
      if ((message >= WM_MOUSEMOVE && message <= WM_MOUSELAST && message != WM_MOUSEWHEEL) ||
          message == WM_MOUSEHOVER)
        return dispatch(ToLogical(lParam));
      return dispatch(lParam);
  }
}

}  // namespace TarvoXIE
