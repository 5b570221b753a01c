/*
 * Emulates DirectDraw in memory on top of GDI: each surface is a bitmap selected into a memory
 * device context of its own. A caller gets the library handle, looks up DirectDrawCreateEx,
 * creates the object, sets a cooperative level and then creates surfaces. The object and its
 * surfaces share one Display, from which a new primary surface takes its size and a flip takes the
 * window to draw in. Drawing goes through a lent context or Blt, and Flip swaps the bitmaps of the
 * front and back buffers before showing the front one. Process-wide atomic switches let tests
 * imitate a missing library, a display without stretching or a busy one.
 */
#include "platform/ddraw/DirectDraw.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Screen.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

std::atomic<bool> g_missing{false};
// Read by both GetCaps and Blt, so the reported capability and the behaviour of blits change
// together.
std::atomic<bool> g_noStretch{false};
// How many coming flips are still to be refused; Flip counts it down to 0.
std::atomic<uint32_t> g_busyFlips{0};
std::atomic<uint32_t> g_flipCalls{0};

// The handle the library answers: any non-null value names it.
HMODULE LibraryHandle() {
  // A static has one address for the whole process, so each call gives the same handle and
  // GetDirectDrawProcAddress can compare against it.
  static char token;
  return reinterpret_cast<HMODULE>(&token);
}

// What an object's surfaces share with it: the cooperative window and the display mode.
struct Display {
  // Guards the fields below, which the object writes and its surfaces read.
  std::mutex lock;
  HWND window = nullptr;
  // 0 means no level was set yet; SetCooperativeLevel accepts no flags that would store 0.
  DWORD level = 0;
  DWORD width = kDisplayWidth;
  DWORD height = kDisplayHeight;
  DWORD bitsPerPixel = kDisplayBitsPerPixel;
  bool primaryMade = false;
};

// Fills in the description a surface keeps for life. The format is 32-bit RGB whatever depth
// SetDisplayMode was given, so a width of 1024 gives a pitch of 1024 * 32 / 8 = 4096 bytes. Fields
// not set here stay zero.
DDSURFACEDESC2 Describe(DWORD width, DWORD height, DWORD caps) {
  DDSURFACEDESC2 made{};
  made.dwSize = sizeof made;
  made.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  made.dwWidth = width;
  made.dwHeight = height;
  made.lPitch = static_cast<LONG>(width * kDisplayBitsPerPixel / 8);
  made.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  made.ddpfPixelFormat.dwFlags = DDPF_RGB;
  made.ddpfPixelFormat.dwRGBBitCount = kDisplayBitsPerPixel;
  made.ddpfPixelFormat.dwRBitMask = 0x00FF0000;
  made.ddpfPixelFormat.dwGBitMask = 0x0000FF00;
  made.ddpfPixelFormat.dwBBitMask = 0x000000FF;
  made.ddsCaps.dwCaps = caps;
  return made;
}

// A surface that owns its context and bitmap. It shares the Display by shared_ptr, so it can
// outlive the object that made it.
class CDrawSurface final : public CUnknown, public IDirectDrawSurface7, public IDirectDrawSurface {
 public:
  CDrawSurface(const DDSURFACEDESC2& description, std::shared_ptr<Display> display)
      : CUnknown(nullptr, nullptr), m_description(description), m_display(std::move(display)) {
    m_dc = CreateCompatibleDC(nullptr);
    m_bitmap = CreateCompatibleBitmap(nullptr, static_cast<int>(description.dwWidth),
                                      static_cast<int>(description.dwHeight));
    // The bitmap the context came with is kept, because Flip and the destructor must select it
    // back to free the surface's own bitmap.
    m_oldBitmap = SelectObject(m_dc, m_bitmap);
  }
  ~CDrawSurface() override {
    // GDI does not delete a bitmap that is still selected into a context, so it is taken out
    // first.
    SelectObject(m_dc, m_oldBitmap);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }

  // The constructor cannot return an error, so Make asks here whether both GDI objects exist
  // before handing the surface out.
  bool Made() const { return m_dc != nullptr && m_bitmap != nullptr; }
  void Attach(ComPtr<CDrawSurface> back) { m_back = std::move(back); }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IDirectDrawSurface7) return GetInterface(static_cast<IDirectDrawSurface7*>(this), out);
    if (iid == IID_IDirectDrawSurface) return GetInterface(static_cast<IDirectDrawSurface*>(this), out);
    // IUnknown is reachable through more than one base. COM identity needs the same pointer each
    // time, so the IDirectDrawSurface7 base is always the one chosen.
    if (iid == IID_IUnknown) return GetInterface(static_cast<IDirectDrawSurface7*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT GetSurfaceDesc(DDSURFACEDESC2* description) override {
    // The caller must set dwSize beforehand; it shows that the structure has room for the whole
    // copy.
    if (description == nullptr || description->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    *description = m_description;
    return DD_OK;
  }

  HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** surface) override {
    if (caps == nullptr || surface == nullptr) return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    // Only a flipping primary surface has m_back, so plain surfaces and the back buffer itself
    // answer not found.
    if ((caps->dwCaps & DDSCAPS_BACKBUFFER) == 0 || !m_back) return DDERR_NOTFOUND;
    return m_back->NonDelegatingQueryInterface(IID_IDirectDrawSurface7, reinterpret_cast<void**>(surface));
  }

  HRESULT GetDC(HDC* dc) override {
    if (dc == nullptr) return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(m_lock);
    // One loan at a time: Flip relies on this flag to know whether a caller may still be drawing.
    if (m_dcLent) return DDERR_DCALREADYCREATED;
    m_dcLent = true;
    *dc = m_dc;
    return DD_OK;
  }

  HRESULT ReleaseDC(HDC dc) override {
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the context that was lent ends the loan. It is not destroyed, and the next GetDC lends
    // the same one.
    if (!m_dcLent || dc != m_dc) return DDERR_INVALIDPARAMS;
    m_dcLent = false;
    return DD_OK;
  }

  HRESULT Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD, void*) override {
    // The cast gives null both for a null source and for a surface of another class, whose context
    // could not be reached.
    auto* from = dynamic_cast<CDrawSurface*>(source);
    if (from == nullptr) return DDERR_INVALIDPARAMS;
    const RECT to = destRect != nullptr ? *destRect : Bounds();
    const RECT what = sourceRect != nullptr ? *sourceRect : from->Bounds();
    const int w = to.right - to.left;
    const int h = to.bottom - to.top;
    const int sw = what.right - what.left;
    const int sh = what.bottom - what.top;
    // Empty and mirrored rectangles are refused, since right must be greater than left and bottom
    // greater than top.
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return DDERR_INVALIDPARAMS;
    // Without stretching, a 10x10 to 10x10 copy still works, while 10x10 to 20x20 is refused.
    if ((w != sw || h != sh) && g_noStretch) return DDERR_UNSUPPORTED;
    // COLORONCOLOR drops surplus rows and columns instead of combining their colours. The old mode
    // is put back because callers can borrow this same context.
    const int oldMode = SetStretchBltMode(m_dc, COLORONCOLOR);
    const BOOL done =
        StretchBlt(m_dc, to.left, to.top, w, h, from->m_dc, what.left, what.top, sw, sh, SRCCOPY);
    SetStretchBltMode(m_dc, oldMode);
    return done ? DD_OK : DDERR_INVALIDPARAMS;
  }

  HRESULT Flip(IDirectDrawSurface7*, DWORD) override {
    // The back buffer is described without DDSCAPS_PRIMARYSURFACE, so only the front one can be
    // flipped.
    if ((m_description.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) == 0 || !m_back) return DDERR_NOTFLIPPABLE;
    // Counted before the busy checks, so refused flips count too.
    ++g_flipCalls;
    // Takes one refusal from the counter. A failed exchange reloads busy, so threads flipping at
    // once never use the same refusal twice or take the counter below 0. With the counter at 2,
    // two calls are refused and the third goes on.
    for (uint32_t busy = g_busyFlips.load(); busy > 0;)
      if (g_busyFlips.compare_exchange_weak(busy, busy - 1)) return DDERR_WASSTILLDRAWING;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      std::lock_guard<std::mutex> holdBack(m_back->m_lock);
      // A lent context would have its bitmap exchanged under the caller's drawing, so the flip
      // waits until both are returned.
      if (m_dcLent || m_back->m_dcLent) return DDERR_WASSTILLDRAWING;
      // The buffers trade pixels; each keeps its own context.
      SelectObject(m_dc, m_oldBitmap);
      SelectObject(m_back->m_dc, m_back->m_oldBitmap);
      std::swap(m_bitmap, m_back->m_bitmap);
      // Both bitmaps had to be out of their contexts by now, because GDI allows a bitmap in only
      // one context at a time. Contexts lent later keep their handles but draw on the other
      // pixels.
      SelectObject(m_dc, m_bitmap);
      SelectObject(m_back->m_dc, m_back->m_bitmap);
    }
    Present();
    return DD_OK;
  }

  HRESULT Restore() override { return DD_OK; }
  HRESULT IsLost() override { return DD_OK; }

 private:
  RECT Bounds() const {
    return RECT{0, 0, static_cast<LONG>(m_description.dwWidth), static_cast<LONG>(m_description.dwHeight)};
  }

  // Shows the front buffer in the cooperative window, scaled to its client area.
  void Present() {
    HWND window;
    {
      std::lock_guard<std::mutex> hold(m_display->lock);
      // The handle is copied so that no window or drawing call runs while the display lock is
      // held.
      window = m_display->window;
    }
    // With no window, or one destroyed since the level was set, nothing is shown, yet Flip still
    // succeeds.
    if (window == nullptr || !IsWindow(window)) return;
    RECT client;
    GetClientRect(window, &client);
    // The qualifier is needed because the member GetDC hides the free function; the same holds for
    // ReleaseDC below.
    HDC dc = platform::GetDC(window);
    if (dc == nullptr) return;
    const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, 0, client.right, client.bottom, m_dc, 0, 0, static_cast<int>(m_description.dwWidth),
               static_cast<int>(m_description.dwHeight), SRCCOPY);
    SetStretchBltMode(dc, oldMode);
    platform::ReleaseDC(window, dc);
  }

  DDSURFACEDESC2 m_description;
  std::shared_ptr<Display> m_display;
  std::mutex m_lock;
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_oldBitmap = nullptr;
  bool m_dcLent = false;
  // The front buffer holds the back one and nothing points the other way, so there is no reference
  // cycle.
  ComPtr<CDrawSurface> m_back;
};

class CDirectDraw final : public CUnknown, public IDirectDraw7, public IDirectDraw {
 public:
  explicit CDirectDraw(IUnknown*) : CUnknown(nullptr, nullptr), m_display(std::make_shared<Display>()) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IDirectDraw7) return GetInterface(static_cast<IDirectDraw7*>(this), out);
    if (iid == IID_IDirectDraw) return GetInterface(static_cast<IDirectDraw*>(this), out);
    if (iid == IID_IUnknown) return GetInterface(static_cast<IDirectDraw7*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    if ((flags & (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)) != 0 && window == nullptr) return DDERR_INVALIDPARAMS;
    // Full screen alone is not enough: either the normal or the exclusive flag must be present.
    if ((flags & (DDSCL_NORMAL | DDSCL_EXCLUSIVE)) == 0) return DDERR_INVALIDPARAMS;
    {
      // The lock covers only the two fields and is released before the window is moved below.
      std::lock_guard<std::mutex> hold(m_display->lock);
      m_display->level = flags;
      m_display->window = window;
    }
    // Exclusive full screen: the window covers the screen, in the desktop's own mode.
    if ((flags & DDSCL_FULLSCREEN) != 0) {
      const SIZE screen = GetScreenSize();
      SetWindowPos(window, HWND_TOP, 0, 0, screen.cx, screen.cy, 0);
    }
    return DD_OK;
  }

  HRESULT TestCooperativeLevel() override {
    std::lock_guard<std::mutex> hold(m_display->lock);
    return m_display->level != 0 ? DD_OK : DDERR_NOCOOPERATIVELEVELSET;
  }

  HRESULT CreateSurface(DDSURFACEDESC2* description, IDirectDrawSurface7** surface,
                        IUnknown* outer) override {
    if (surface == nullptr || description == nullptr || description->dwSize != sizeof(DDSURFACEDESC2) ||
        outer != nullptr)
      return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    // A unique_lock, so that it can be released before the surfaces are made.
    std::unique_lock<std::mutex> hold(m_display->lock);
    if (m_display->level == 0) return DDERR_NOCOOPERATIVELEVELSET;
    if ((description->dwFlags & DDSD_CAPS) == 0) return DDERR_INVALIDPARAMS;
    const DWORD caps = description->ddsCaps.dwCaps;
    // Tested first, so a request with both the primary and the off-screen flag makes a primary
    // surface.
    if (caps & DDSCAPS_PRIMARYSURFACE) {
      if (m_display->primaryMade) return DDERR_PRIMARYSURFACEALREADYEXISTS;
      const bool flipping = (caps & DDSCAPS_FLIP) != 0;
      // A flipping surface must ask for exactly one back buffer and carry the complex flag; other
      // chains are not supported.
      if (flipping && ((description->dwFlags & DDSD_BACKBUFFERCOUNT) == 0 ||
                       description->dwBackBufferCount != 1 || (caps & DDSCAPS_COMPLEX) == 0))
        return DDERR_UNSUPPORTED;
      // The size is copied from the current mode, so a later SetDisplayMode does not resize a
      // primary surface that exists.
      const DWORD width = m_display->width;
      const DWORD height = m_display->height;
      hold.unlock();
      ComPtr<CDrawSurface> primary =
          Make(Describe(width, height, caps | (flipping ? DDSCAPS_FRONTBUFFER : 0)));
      if (!primary) return E_OUTOFMEMORY;
      if (flipping) {
        ComPtr<CDrawSurface> back =
            Make(Describe(width, height, DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX));
        if (!back) return E_OUTOFMEMORY;
        primary->Attach(back);
      }
      // std::mutex is not recursive, so this would deadlock if hold had not been unlocked above.
      // The flag is set only once every buffer exists, so running out of memory leaves the caller
      // free to try again.
      std::lock_guard<std::mutex> again(m_display->lock);
      m_display->primaryMade = true;
      return primary->NonDelegatingQueryInterface(IID_IDirectDrawSurface7, reinterpret_cast<void**>(surface));
    }
    if (caps & DDSCAPS_OFFSCREENPLAIN) {
      // Both size flags must be set, since dwWidth and dwHeight count only when their flags say
      // so.
      if ((description->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) ||
          description->dwWidth == 0 || description->dwHeight == 0)
        return DDERR_INVALIDPARAMS;
      hold.unlock();
      ComPtr<CDrawSurface> plain =
          Make(Describe(description->dwWidth, description->dwHeight, DDSCAPS_OFFSCREENPLAIN));
      if (!plain) return E_OUTOFMEMORY;
      return plain->NonDelegatingQueryInterface(IID_IDirectDrawSurface7, reinterpret_cast<void**>(surface));
    }
    return DDERR_UNSUPPORTED;
  }

  HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) override {
    if (driver == nullptr && emulation == nullptr) return DDERR_INVALIDPARAMS;
    // Either pointer may be null, but not both. The size is checked before the structure is
    // cleared, and then written back.
    for (DDCAPS* caps : {driver, emulation}) {
      if (caps == nullptr) continue;
      if (caps->dwSize != sizeof(DDCAPS)) return DDERR_INVALIDPARAMS;
      std::memset(caps, 0, sizeof *caps);
      caps->dwSize = sizeof(DDCAPS);
      caps->dwCaps = g_noStretch ? 0 : DDCAPS_BLTSTRETCH;
    }
    return DD_OK;
  }

  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD, DWORD) override {
    if (width == 0 || height == 0 || (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32))
      return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(m_display->lock);
    // The size applies to primary surfaces created afterwards; neither the screen nor the window
    // changes here.
    if ((m_display->level & DDSCL_EXCLUSIVE) == 0) return DDERR_NOEXCLUSIVEMODE;
    m_display->width = width;
    m_display->height = height;
    m_display->bitsPerPixel = bitsPerPixel;
    return DD_OK;
  }

  HRESULT RestoreDisplayMode() override {
    std::lock_guard<std::mutex> hold(m_display->lock);
    m_display->width = kDisplayWidth;
    m_display->height = kDisplayHeight;
    m_display->bitsPerPixel = kDisplayBitsPerPixel;
    return DD_OK;
  }

  HRESULT RestoreAllSurfaces() override { return DD_OK; }

 private:
  ComPtr<CDrawSurface> Make(const DDSURFACEDESC2& description) {
    auto* made = new (std::nothrow) CDrawSurface(description, m_display);
    if (made == nullptr) return nullptr;
    // Held before the check, so a surface without its context or bitmap is released on the early
    // return.
    ComPtr<CDrawSurface> held(made);
    if (!made->Made()) return nullptr;
    return held;
  }

  std::shared_ptr<Display> m_display;
};

}  // namespace

HMODULE LoadDirectDrawLibrary() { return g_missing ? nullptr : LibraryHandle(); }

void* GetDirectDrawProcAddress(HMODULE library, const char* name) {
  // Only the handle from LoadDirectDrawLibrary is accepted; the name is compared with its case.
  if (library != LibraryHandle() || name == nullptr) return nullptr;
  if (std::strcmp(name, "DirectDrawCreateEx") == 0) return reinterpret_cast<void*>(&DirectDrawCreateEx);
  return nullptr;
}

// The handle is the address of a static, so there is nothing to unload and it stays valid.
void FreeDirectDrawLibrary(HMODULE) {}

void SetDirectDrawMissingForTesting(bool missing) { g_missing = missing; }

void SetDirectDrawStretchMissingForTesting(bool missing) { g_noStretch = missing; }

void SetDirectDrawFlipBusyForTesting(uint32_t flips) {
  // Starts a new count along with the new number of refusals, so a test reads only the flips made
  // since this call.
  g_flipCalls = 0;
  g_busyFlips = flips;
}

uint32_t DirectDrawFlipCallsForTesting() { return g_flipCalls.load(); }

HRESULT DirectDrawCreateEx(GUID* device, void** out, REFIID iid, IUnknown* outer) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // The result was cleared first, so a refused request leaves the caller a null pointer.
  if (device != nullptr || outer != nullptr || iid != IID_IDirectDraw7) return DDERR_INVALIDPARAMS;
  return CreateComObject<CDirectDraw, false>(nullptr, iid, out);
}

}  // namespace platform
