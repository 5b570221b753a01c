#pragma once
// The DirectDraw stand-in, as far as the programs use it so far: the library the programs load by
// name with its one entry point DirectDrawCreateEx, an IDirectDraw7 object with a cooperative
// level, and its primary surface. Surfaces hold no pixels yet; drawing and full-screen modes come
// with the full-screen window.
//
// Rules reproduced:
// - DirectDrawCreateEx makes only IDirectDraw7 objects (DDERR_INVALIDPARAMS for another iid), of
//   the default display (device null) and without aggregation.
// - SetCooperativeLevel: DDSCL_NORMAL needs no window; exclusive or full-screen levels need one
//   (DDERR_INVALIDPARAMS). TestCooperativeLevel answers DD_OK once a level is set, else
//   DDERR_NOCOOPERATIVELEVELSET.
// - CreateSurface needs a level (DDERR_NOCOOPERATIVELEVELSET) and a description of the right size
//   (DDERR_INVALIDPARAMS). With DDSD_CAPS and DDSCAPS_PRIMARYSURFACE it makes the primary surface,
//   the size of the display; width and height fields not flagged are ignored. A second primary
//   surface of the same object is DDERR_PRIMARYSURFACEALREADYEXISTS; other surfaces are not made
//   yet (DDERR_UNSUPPORTED).
// - The object also answers the older IDirectDraw, and a surface IDirectDrawSurface, as the
//   overlay mixer takes them.
#include <cstdint>

#include "platform/com/Unknown.h"
#include "platform/win32/Types.h"

namespace platform {

inline constexpr IID IID_IDirectDraw = {0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr IID IID_IDirectDrawSurface = {0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectDrawSurface7 = {0x06675A80, 0x3B9B, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

constexpr HRESULT MakeDirectDrawError(uint32_t code) { return MakeFailure(0x88760000u | code); }
inline constexpr HRESULT DD_OK = S_OK;
inline constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
inline constexpr HRESULT DDERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = MakeDirectDrawError(212);
inline constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = MakeDirectDrawError(564);

// Cooperative levels.
inline constexpr DWORD DDSCL_FULLSCREEN = 0x1;
inline constexpr DWORD DDSCL_NORMAL = 0x8;
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x10;

// Surface description fields and capabilities.
inline constexpr DWORD DDSD_CAPS = 0x1;
inline constexpr DWORD DDSD_HEIGHT = 0x2;
inline constexpr DWORD DDSD_WIDTH = 0x4;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x200;

// The display the stand-in reports.
inline constexpr DWORD kDisplayWidth = 1024;
inline constexpr DWORD kDisplayHeight = 768;
inline constexpr DWORD kDisplayBitsPerPixel = 32;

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

 protected:
  ~IDirectDrawSurface7() = default;
};

class IDirectDraw7 : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IDirectDraw7;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT CreateSurface(DDSURFACEDESC2* description, IDirectDrawSurface7** surface, IUnknown* outer) = 0;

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

HRESULT DirectDrawCreateEx(GUID* device, void** out, REFIID iid, IUnknown* outer);

}  // namespace platform
