// The DirectDraw stand-in as the capture control's dummy renderer uses it: load the library by
// name, find DirectDrawCreateEx, make the object, set the normal cooperative level without a
// window, test it, and make the primary surface; and a system without the library.
#include <gtest/gtest.h>

#include "platform/ddraw/DirectDraw.h"

using namespace platform;

namespace {

TEST(DirectDrawTest, DummyRendererStepsSucceedInOrder) {
  HMODULE library = LoadDirectDrawLibrary();
  ASSERT_NE(library, nullptr);
  auto create = reinterpret_cast<LPDIRECTDRAWCREATEEX>(GetDirectDrawProcAddress(library, "DirectDrawCreateEx"));
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(GetDirectDrawProcAddress(library, "DirectDrawCreate"), nullptr);

  ComPtr<IDirectDraw7> draw;
  ASSERT_EQ(create(nullptr, draw.OutVoid(), IID_IDirectDraw7, nullptr), DD_OK);
  DDSURFACEDESC2 description{};
  description.dwSize = sizeof description;
  description.dwFlags = DDSD_CAPS;
  description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  description.dwWidth = 160;  // not flagged: ignored
  description.dwHeight = 120;
  ComPtr<IDirectDrawSurface7> surface;
  EXPECT_EQ(draw->TestCooperativeLevel(), DDERR_NOCOOPERATIVELEVELSET);
  EXPECT_EQ(draw->CreateSurface(&description, surface.Out(), nullptr), DDERR_NOCOOPERATIVELEVELSET);

  ASSERT_EQ(draw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  EXPECT_EQ(draw->TestCooperativeLevel(), DD_OK);
  ASSERT_EQ(draw->CreateSurface(&description, surface.Out(), nullptr), DD_OK);
  DDSURFACEDESC2 made{};
  made.dwSize = sizeof made;
  ASSERT_EQ(surface->GetSurfaceDesc(&made), DD_OK);
  EXPECT_EQ(made.dwWidth, kDisplayWidth);
  EXPECT_EQ(made.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE, DDSCAPS_PRIMARYSURFACE);
  ComPtr<IDirectDrawSurface7> second;
  EXPECT_EQ(draw->CreateSurface(&description, second.Out(), nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);

  // The overlay mixer takes them through the older interfaces.
  ComPtr<IDirectDraw> older;
  EXPECT_EQ(draw.As(&older), S_OK);
  ComPtr<IDirectDrawSurface> olderSurface;
  EXPECT_EQ(surface.As(&olderSurface), S_OK);
  FreeDirectDrawLibrary(library);
}

TEST(DirectDrawTest, RefusesWhatIsNotMadeYet) {
  ComPtr<IDirectDraw7> draw;
  EXPECT_EQ(DirectDrawCreateEx(nullptr, draw.OutVoid(), IID_IDirectDraw, nullptr), DDERR_INVALIDPARAMS);
  ASSERT_EQ(DirectDrawCreateEx(nullptr, draw.OutVoid(), IID_IDirectDraw7, nullptr), DD_OK);
  EXPECT_EQ(draw->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_INVALIDPARAMS);
  ASSERT_EQ(draw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  DDSURFACEDESC2 offscreen{};
  offscreen.dwSize = sizeof offscreen;
  offscreen.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
  ComPtr<IDirectDrawSurface7> surface;
  EXPECT_EQ(draw->CreateSurface(&offscreen, surface.Out(), nullptr), DDERR_UNSUPPORTED);
  offscreen.dwSize = 124 - 1;
  EXPECT_EQ(draw->CreateSurface(&offscreen, surface.Out(), nullptr), DDERR_INVALIDPARAMS);
}

TEST(DirectDrawTest, MissingLibraryIsNotLoaded) {
  SetDirectDrawMissingForTesting(true);
  EXPECT_EQ(LoadDirectDrawLibrary(), nullptr);
  SetDirectDrawMissingForTesting(false);
  EXPECT_NE(LoadDirectDrawLibrary(), nullptr);
}

}  // namespace
