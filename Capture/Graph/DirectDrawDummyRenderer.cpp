/*
 * Loads DirectDraw at run time and creates a primary surface, held in members together with the
 * interface and the library. Open stops at the first step that fails, logs it and returns that
 * step's own code, leaving what it has obtained in the members. Close tests each member and resets
 * it, so it copes with a partial Open and with being called twice.
 */
#include "Capture/Graph/DirectDrawDummyRenderer.h"

#include "shared/LogHook.h"

namespace Capture {

using namespace platform;

namespace {

// The line number is passed in because __LINE__ has to be expanded at the failing step; in here it
// would be the same for every failure.
int Fail(int code, int line, const char* text) {
  Shared::LogLine("### FAILURE ### (%s:%i) %s\n", "Capture\\DDrawDummyRenderer", line, text);
  return code;
}

}  // namespace

int CDirectDrawDummyRenderer::Open() {
  Shared::LogScope("CDirectDrawDummyRenderer::CDirectDrawDummyRenderer");
  m_hLibrary = LoadDirectDrawLibrary();
  if (m_hLibrary == nullptr) return Fail(kNoLibrary, __LINE__, "LoadLibrary(\"DDRAW.DLL\"). done.");
  auto create =
      reinterpret_cast<LPDIRECTDRAWCREATEEX>(GetDirectDrawProcAddress(m_hLibrary, "DirectDrawCreateEx"));
  if (create == nullptr) return Fail(kNoCreateFunction, __LINE__, "NULL == DirectDrawCreateEx. done.");
  if (FAILED(create(nullptr, reinterpret_cast<void**>(&m_pDD), IID_IDirectDraw7, nullptr)) ||
      m_pDD == nullptr)
    return Fail(kCreateFailed, __LINE__, "DirectDrawCreateEx. done.");
  if (FAILED(m_pDD->SetCooperativeLevel(nullptr, DDSCL_NORMAL)))
    return Fail(kCooperativeLevelFailed, __LINE__, "SetCooperativeLevel. done.");
  if (FAILED(m_pDD->TestCooperativeLevel()))
    return Fail(kTestCooperativeLevelFailed, __LINE__, "TestCooperativeLevel. done.");
  DDSURFACEDESC2 description{};
  description.dwSize = sizeof(description);
  description.dwFlags = DDSD_CAPS;
  description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  // Not flagged, so the primary surface takes the display's size.
  description.dwWidth = 160;
  description.dwHeight = 120;
  if (FAILED(m_pDD->CreateSurface(&description, &m_pSurface, nullptr)) || m_pSurface == nullptr)
    return Fail(kSurfaceFailed, __LINE__, "CreateSurface. done.");
  return kOpened;
}

void CDirectDrawDummyRenderer::Close() {
  // The surface goes before the object that created it, and the library last, because the code
  // behind both interfaces lives in it.
  if (m_pSurface != nullptr) m_pSurface->Release();
  m_pSurface = nullptr;
  if (m_pDD != nullptr) m_pDD->Release();
  m_pDD = nullptr;
  if (m_hLibrary != nullptr) FreeDirectDrawLibrary(m_hLibrary);
  m_hLibrary = nullptr;
}

}  // namespace Capture
