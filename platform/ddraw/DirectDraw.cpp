#include "platform/ddraw/DirectDraw.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

std::atomic<bool> g_missing{false};

// The handle the library answers: any non-null value names it.
HMODULE LibraryHandle() {
  static char token;
  return reinterpret_cast<HMODULE>(&token);
}

class CPrimarySurface final : public CUnknown, public IDirectDrawSurface7, public IDirectDrawSurface {
 public:
  explicit CPrimarySurface(const DDSURFACEDESC2& description) : CUnknown(nullptr, nullptr), m_description(description) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IDirectDrawSurface7) return GetInterface(static_cast<IDirectDrawSurface7*>(this), out);
    if (iid == IID_IDirectDrawSurface) return GetInterface(static_cast<IDirectDrawSurface*>(this), out);
    if (iid == IID_IUnknown) return GetInterface(static_cast<IDirectDrawSurface7*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT GetSurfaceDesc(DDSURFACEDESC2* description) override {
    if (description == nullptr || description->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    *description = m_description;
    return DD_OK;
  }

 private:
  DDSURFACEDESC2 m_description;
};

class CDirectDraw final : public CUnknown, public IDirectDraw7, public IDirectDraw {
 public:
  explicit CDirectDraw(IUnknown*) : CUnknown(nullptr, nullptr) {}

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
    if ((flags & (DDSCL_NORMAL | DDSCL_EXCLUSIVE)) == 0) return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(m_lock);
    m_level = flags;
    return DD_OK;
  }

  HRESULT TestCooperativeLevel() override {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_level != 0 ? DD_OK : DDERR_NOCOOPERATIVELEVELSET;
  }

  HRESULT CreateSurface(DDSURFACEDESC2* description, IDirectDrawSurface7** surface, IUnknown* outer) override {
    if (surface == nullptr || description == nullptr || description->dwSize != sizeof(DDSURFACEDESC2) ||
        outer != nullptr)
      return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_level == 0) return DDERR_NOCOOPERATIVELEVELSET;
    if ((description->dwFlags & DDSD_CAPS) == 0 || (description->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) == 0)
      return DDERR_UNSUPPORTED;
    if (m_primaryMade) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    DDSURFACEDESC2 made{};
    made.dwSize = sizeof made;
    made.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    made.dwWidth = kDisplayWidth;
    made.dwHeight = kDisplayHeight;
    made.lPitch = static_cast<LONG>(kDisplayWidth * kDisplayBitsPerPixel / 8);
    made.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    made.ddpfPixelFormat.dwRGBBitCount = kDisplayBitsPerPixel;
    made.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    const HRESULT hr = MakeComObject<CPrimarySurface>(IID_IDirectDrawSurface7, reinterpret_cast<void**>(surface), made);
    if (SUCCEEDED(hr)) m_primaryMade = true;
    return hr;
  }

 private:
  std::mutex m_lock;
  DWORD m_level = 0;
  bool m_primaryMade = false;
};

}  // namespace

HMODULE LoadDirectDrawLibrary() { return g_missing ? nullptr : LibraryHandle(); }

void* GetDirectDrawProcAddress(HMODULE library, const char* name) {
  if (library != LibraryHandle() || name == nullptr) return nullptr;
  if (std::strcmp(name, "DirectDrawCreateEx") == 0) return reinterpret_cast<void*>(&DirectDrawCreateEx);
  return nullptr;
}

void FreeDirectDrawLibrary(HMODULE) {}

void SetDirectDrawMissingForTesting(bool missing) { g_missing = missing; }

HRESULT DirectDrawCreateEx(GUID* device, void** out, REFIID iid, IUnknown* outer) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (device != nullptr || outer != nullptr || iid != IID_IDirectDraw7) return DDERR_INVALIDPARAMS;
  return CreateComObject<CDirectDraw, false>(nullptr, iid, out);
}

}  // namespace platform
