#pragma once
// The DirectDraw stand-in: the library the programs load by name with its one entry point
// DirectDrawCreateEx, an IDirectDraw7 object with capabilities, cooperative levels and a display
// mode, and its surfaces: the primary surface (with one back buffer to flip), off-screen plain
// surfaces, device contexts on them and stretching blits between them.
//
// The user's display mode never changes: SetDisplayMode sets the logical size of the primary
// surface, and the exclusive full-screen level makes the cooperative window cover the whole
// screen. Each Flip presents the new front buffer in that window, scaled from the logical size
// to the window's, through whatever presents the windows (real windows on a display, or the
// headless window surfaces tests read).
//
// Rules reproduced:
// - DirectDrawCreateEx makes only IDirectDraw7 objects (DDERR_INVALIDPARAMS for another iid), of
//   the default display (device null) and without aggregation.
// - SetCooperativeLevel: DDSCL_NORMAL needs no window; exclusive or full-screen levels need one
//   (DDERR_INVALIDPARAMS). TestCooperativeLevel answers DD_OK once a level is set, else
//   DDERR_NOCOOPERATIVELEVELSET. SetDisplayMode needs the exclusive level
//   (DDERR_NOEXCLUSIVEMODE).
// - CreateSurface needs a level (DDERR_NOCOOPERATIVELEVELSET) and a description of the right size
//   with DDSD_CAPS (DDERR_INVALIDPARAMS). DDSCAPS_PRIMARYSURFACE makes the primary surface, of the
//   display mode's size (width and height fields are ignored); with DDSCAPS_FLIP, DDSCAPS_COMPLEX
//   and DDSD_BACKBUFFERCOUNT 1 it has one back buffer (GetAttachedSurface with
//   DDSCAPS_BACKBUFFER). A second primary surface of the same object is
//   DDERR_PRIMARYSURFACEALREADYEXISTS. DDSCAPS_OFFSCREENPLAIN with a width and height makes an
//   off-screen surface. Other kinds are DDERR_UNSUPPORTED.
// - GetDC lends a device context on the surface's pixels until ReleaseDC; a second GetDC before
//   it is DDERR_DCALREADYCREATED. Blt copies between surfaces, stretching (null rectangles: the
//   whole surface); it fails with DDERR_UNSUPPORTED when the capabilities lack DDCAPS_BLTSTRETCH
//   and the sizes differ. Flip (on the primary surface) swaps it with its back buffer.
// - Surfaces are never lost here: Restore and IsLost answer DD_OK.
// - The object also answers the older IDirectDraw, and a surface IDirectDrawSurface, as the
//   overlay mixer takes them.
#include <cstdint>

#include "platform/com/Unknown.h"
#include "platform/win32/GdiValues.h"
#include "platform/win32/Types.h"

namespace platform {

inline constexpr IID IID_IDirectDraw = {
    0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectDraw7 = {
    0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr IID IID_IDirectDrawSurface = {
    0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectDrawSurface7 = {
    0x06675A80, 0x3B9B, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

constexpr HRESULT MakeDirectDrawError(uint32_t code) { return MakeFailure(0x88760000u | code); }
inline constexpr HRESULT DD_OK = S_OK;
inline constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
inline constexpr HRESULT DDERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = MakeDirectDrawError(212);
inline constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = MakeDirectDrawError(564);
inline constexpr HRESULT DDERR_NOEXCLUSIVEMODE = MakeDirectDrawError(225);
inline constexpr HRESULT DDERR_SURFACELOST = MakeDirectDrawError(450);
inline constexpr HRESULT DDERR_WASSTILLDRAWING = MakeDirectDrawError(540);
inline constexpr HRESULT DDERR_DCALREADYCREATED = MakeDirectDrawError(620);
inline constexpr HRESULT DDERR_NOTFOUND = MakeDirectDrawError(255);
inline constexpr HRESULT DDERR_NOTFLIPPABLE = MakeDirectDrawError(582);

// Cooperative levels.
inline constexpr DWORD DDSCL_FULLSCREEN = 0x1;
inline constexpr DWORD DDSCL_ALLOWREBOOT = 0x2;
inline constexpr DWORD DDSCL_NORMAL = 0x8;
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x10;
inline constexpr DWORD DDSCL_MULTITHREADED = 0x400;

// Capabilities, blits and pixel formats.
inline constexpr DWORD DDCAPS_BLTSTRETCH = 0x00000200;
inline constexpr DWORD DDBLT_WAIT = 0x01000000;
inline constexpr DWORD DDPF_FOURCC = 0x00000004;
inline constexpr DWORD DDPF_RGB = 0x00000040;

// Surface description fields and capabilities.
inline constexpr DWORD DDSD_CAPS = 0x1;
inline constexpr DWORD DDSD_HEIGHT = 0x2;
inline constexpr DWORD DDSD_WIDTH = 0x4;
inline constexpr DWORD DDSD_PITCH = 0x8;
inline constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x20;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
inline constexpr DWORD DDSCAPS_BACKBUFFER = 0x4;
inline constexpr DWORD DDSCAPS_COMPLEX = 0x8;
inline constexpr DWORD DDSCAPS_FLIP = 0x10;
inline constexpr DWORD DDSCAPS_FRONTBUFFER = 0x20;
inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x200;

// The display mode the stand-in reports until one is set.
inline constexpr DWORD kDisplayWidth = 1024;
inline constexpr DWORD kDisplayHeight = 768;
inline constexpr DWORD kDisplayBitsPerPixel = 32;

// Capabilities (380 bytes, dwSize first).
struct DDCAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwFXCaps;
  DWORD dwReserved[90];
};
static_assert(sizeof(DDCAPS) == 380);

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};

struct DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  DWORD dwCaps4;
};

// The platform's layout (124 bytes with 32-bit pointers; dwSize is sizeof here).
struct DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  void* lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
};

class IDirectDraw : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IDirectDraw;

 protected:
  ~IDirectDraw() = default;
};

class IDirectDrawSurface : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IDirectDrawSurface;

 protected:
  ~IDirectDrawSurface() = default;
};

class IDirectDrawSurface7 : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IDirectDrawSurface7;
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* description) = 0;
  virtual HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** surface) = 0;
  virtual HRESULT GetDC(HDC* dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  // Copies source's sourceRect onto this surface's destRect (null: the whole surfaces).
  virtual HRESULT Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags,
                      void* fx) = 0;
  virtual HRESULT Flip(IDirectDrawSurface7* target, DWORD flags) = 0;
  virtual HRESULT Restore() = 0;
  virtual HRESULT IsLost() = 0;

 protected:
  ~IDirectDrawSurface7() = default;
};

class IDirectDraw7 : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IDirectDraw7;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT CreateSurface(DDSURFACEDESC2* description, IDirectDrawSurface7** surface,
                                IUnknown* outer) = 0;
  virtual HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) = 0;
  virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate,
                                 DWORD flags) = 0;
  virtual HRESULT RestoreDisplayMode() = 0;
  virtual HRESULT RestoreAllSurfaces() = 0;

 protected:
  ~IDirectDraw7() = default;
};

using LPDIRECTDRAWCREATEEX = HRESULT (*)(GUID* device, void** out, REFIID iid, IUnknown* outer);

// The library the programs load by name ("DDRAW.DLL"). It is part of this process, so loading
// finds it, unless a test made it missing; null then.
HMODULE LoadDirectDrawLibrary();
// The library's entry point by name ("DirectDrawCreateEx"), or null.
void* GetDirectDrawProcAddress(HMODULE library, const char* name);
void FreeDirectDrawLibrary(HMODULE library);
// Makes the library missing (or present again) for the tests of a system without it.
void SetDirectDrawMissingForTesting(bool missing);
// Makes the driver report no stretching blits (or report them again), for the tests of a
// display that cannot stretch.
void SetDirectDrawStretchMissingForTesting(bool missing);
// Makes the next `flips` Flip calls of any primary surface answer DDERR_WASSTILLDRAWING (0: none),
// as a display still busy with the last flip does, for the tests of a flipping loop; and counts
// the Flip calls made since the last such setting.
void SetDirectDrawFlipBusyForTesting(uint32_t flips);
uint32_t DirectDrawFlipCallsForTesting();

HRESULT DirectDrawCreateEx(GUID* device, void** out, REFIID iid, IUnknown* outer);

}  // namespace platform
