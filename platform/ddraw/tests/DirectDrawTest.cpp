// The DirectDraw stand-in as the capture control's dummy renderer uses it: load the library by
// name, find DirectDrawCreateEx, make the object, set the normal cooperative level without a
// window, test it, and make the primary surface; and a system without the library.
#include <gtest/gtest.h>

#include "platform/ddraw/DirectDraw.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Screen.h"
#include "platform/ui/Ui.h"

using namespace platform;

namespace {

// Drives DirectDraw through the call sequences a renderer makes and checks result codes, refusals
// and pixels. A test creates the object, sets a cooperative level, and only then can create
// surfaces to fill, blit and flip. Fill draws into a surface through its device context, and
// BareWindow supplies a real window whose pixels are read back after a flip. The screen size and
// the two testing switches live outside the tests, so a test that changes one sets it back near
// its end.
TEST(DirectDrawTest, DummyRendererStepsSucceedInOrder) {
  HMODULE library = LoadDirectDrawLibrary();
  ASSERT_NE(library, nullptr);
  auto create =
      reinterpret_cast<LPDIRECTDRAWCREATEEX>(GetDirectDrawProcAddress(library, "DirectDrawCreateEx"));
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

TEST(DirectDrawTest, RefusesSurfacesItCannotMake) {
  ComPtr<IDirectDraw7> draw;
  EXPECT_EQ(DirectDrawCreateEx(nullptr, draw.OutVoid(), IID_IDirectDraw, nullptr), DDERR_INVALIDPARAMS);
  ASSERT_EQ(DirectDrawCreateEx(nullptr, draw.OutVoid(), IID_IDirectDraw7, nullptr), DD_OK);
  // An exclusive level needs a window to cover, so the null window that the normal level accepts
  // is refused here.
  EXPECT_EQ(draw->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_INVALIDPARAMS);
  // With a level set, the refusals below come from the descriptions and not from a missing
  // cooperative level.
  ASSERT_EQ(draw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  DDSURFACEDESC2 offscreen{};
  offscreen.dwSize = sizeof offscreen;
  offscreen.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
  ComPtr<IDirectDrawSurface7> surface;
  EXPECT_EQ(draw->CreateSurface(&offscreen, surface.Out(), nullptr), DDERR_INVALIDPARAMS) << "no DDSD_CAPS";
  offscreen.dwFlags |= DDSD_CAPS;
  // A back buffer cannot be asked for by itself; the flip test gets one as part of a flipping
  // primary surface.
  offscreen.ddsCaps.dwCaps = DDSCAPS_BACKBUFFER;
  EXPECT_EQ(draw->CreateSurface(&offscreen, surface.Out(), nullptr), DDERR_UNSUPPORTED);
  // Width and height are flagged but still 0 from the initialiser, so this plain surface has no
  // usable size.
  offscreen.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  EXPECT_EQ(draw->CreateSurface(&offscreen, surface.Out(), nullptr), DDERR_INVALIDPARAMS) << "no size";
  // Changing the mode takes the exclusive level, and this object is at the normal one.
  EXPECT_EQ(draw->SetDisplayMode(640, 480, 32, 0, 0), DDERR_NOEXCLUSIVEMODE);
  offscreen.dwSize = 124 - 1;
  EXPECT_EQ(draw->CreateSurface(&offscreen, surface.Out(), nullptr), DDERR_INVALIDPARAMS);
}

// A window of its own that paints nothing, as a full-screen window leaves its client area to
// the flips.
struct BareWindow {
  BareWindow() {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "DirectDrawTestWindow";
    RegisterClass(&wc);
    // A popup has no frame, so client coordinates start at the window's own corner. It starts as
    // 200 x 100 at (10, 10), which lets the flip test see it grow to the whole screen.
    hwnd = CreateWindow(wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr,
                        nullptr, nullptr);
  }
  ~BareWindow() {
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(hwnd);
    UnregisterClass("DirectDrawTestWindow", nullptr);
  }
  // Reads one pixel in client coordinates. The colour is taken before the context is released.
  COLORREF Pixel(int x, int y) {
    HDC dc = GetDC(hwnd);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
  }
  HWND hwnd;
};

// Paints a rectangle through the surface's context and checks on the way that a second context is
// refused while the first is lent. It returns void because ASSERT_EQ leaves the function without a
// value. The right and bottom edges are not painted: {0, 0, 80, 120} covers columns 0 to 79.
void Fill(IDirectDrawSurface7* surface, RECT r, COLORREF color) {
  HDC dc = nullptr;
  ASSERT_EQ(surface->GetDC(&dc), DD_OK);
  HDC again = nullptr;
  EXPECT_EQ(surface->GetDC(&again), DDERR_DCALREADYCREATED);
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  // The context must go back before the surface is used in a flip, which is refused while one is
  // lent.
  EXPECT_EQ(surface->ReleaseDC(dc), DD_OK);
}

// The full-screen window's steps: exclusive level (the window then covers the screen, whose mode
// stays), a logical display mode, a flipping primary surface with its back buffer, an off-screen
// surface of the picture's size stretched onto the back buffer, and a flip that shows the back
// buffer in the window scaled to the screen.
TEST(DirectDrawTest, FlipShowsTheBackBufferScaledToTheScreen) {
  // Twice 640 x 480 each way, so a point on the back buffer lands at double its coordinates on the
  // screen.
  SetScreenSize(1280, 960);
  BareWindow window;
  ComPtr<IDirectDraw7> draw;
  ASSERT_EQ(DirectDrawCreateEx(nullptr, draw.OutVoid(), IID_IDirectDraw7, nullptr), DD_OK);
  DDCAPS driver{};
  DDCAPS emulation{};
  // Both structures carry their size before the call, which fills them in.
  driver.dwSize = emulation.dwSize = sizeof(DDCAPS);
  ASSERT_EQ(draw->GetCaps(&driver, &emulation), DD_OK);
  EXPECT_EQ(driver.dwCaps & DDCAPS_BLTSTRETCH, DDCAPS_BLTSTRETCH);
  ASSERT_EQ(draw->SetCooperativeLevel(
                window.hwnd, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE | DDSCL_MULTITHREADED),
            DD_OK);
  RECT r;
  GetWindowRect(window.hwnd, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 1280);
  EXPECT_EQ(r.bottom, 960);
  // The logical mode sets the size of the primary and back buffers made below, while the screen
  // keeps 1280 x 960.
  ASSERT_EQ(draw->SetDisplayMode(640, 480, 32, 0, 0), DD_OK);
  EXPECT_EQ(GetScreenSize().cx, 1280) << "the user's mode never changes";

  DDSURFACEDESC2 primaryDesc{};
  primaryDesc.dwSize = sizeof primaryDesc;
  // No width or height is flagged: the chain takes its size from the display mode, as the 640 x
  // 480 check on the back buffer shows.
  primaryDesc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  primaryDesc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  primaryDesc.dwBackBufferCount = 1;
  ComPtr<IDirectDrawSurface7> primary;
  ASSERT_EQ(draw->CreateSurface(&primaryDesc, primary.Out(), nullptr), DD_OK);
  DDSCAPS2 backCaps{};
  backCaps.dwCaps = DDSCAPS_BACKBUFFER;
  ComPtr<IDirectDrawSurface7> back;
  ASSERT_EQ(primary->GetAttachedSurface(&backCaps, back.Out()), DD_OK);
  DDSURFACEDESC2 made{};
  made.dwSize = sizeof made;
  back->GetSurfaceDesc(&made);
  EXPECT_EQ(made.dwWidth, 640u);
  EXPECT_EQ(made.dwHeight, 480u);

  DDSURFACEDESC2 frameDesc{};
  frameDesc.dwSize = sizeof frameDesc;
  frameDesc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  frameDesc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  frameDesc.dwWidth = 160;
  frameDesc.dwHeight = 120;
  ComPtr<IDirectDrawSurface7> frame;
  ASSERT_EQ(draw->CreateSurface(&frameDesc, frame.Out(), nullptr), DD_OK);
  // Left half red, right half blue.
  Fill(frame.Get(), RECT{0, 0, 80, 120}, RGB(255, 0, 0));
  Fill(frame.Get(), RECT{80, 0, 160, 120}, RGB(0, 0, 255));
  // Null rectangles mean the whole of both surfaces, so 160 x 120 grows four times to 640 x 480.
  // The red and blue border moves from column 80 to 320, and the flip puts it at 640 on the
  // screen.
  ASSERT_EQ(back->Blt(nullptr, frame.Get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // Drawn after the blit, which would otherwise cover it. The 10 x 10 corner becomes 20 x 20 on
  // the screen: (5, 5) falls inside it and (25, 25) outside.
  Fill(back.Get(), RECT{0, 0, 10, 10}, RGB(0, 255, 0));
  ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
  EXPECT_EQ(window.Pixel(5, 5), RGB(0, 255, 0)) << "the back buffer's corner, scaled 2x";
  EXPECT_EQ(window.Pixel(25, 25), RGB(255, 0, 0));
  // Columns 600 and 700 lie on either side of the border at 640.
  EXPECT_EQ(window.Pixel(600, 400), RGB(255, 0, 0));
  EXPECT_EQ(window.Pixel(700, 400), RGB(0, 0, 255));
  // The last pixel of the screen shows that the scaled picture reaches the far corner.
  EXPECT_EQ(window.Pixel(1279, 959), RGB(0, 0, 255));

  // The buffers traded places: the back buffer now holds the former front.
  HDC dc = nullptr;
  ASSERT_EQ(back->GetDC(&dc), DD_OK);
  // Nothing was drawn into the former front buffer, so it reads black.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(primary->Flip(nullptr, 0), DDERR_WASSTILLDRAWING) << "a lent context holds the flip";
  back->ReleaseDC(dc);
  // A flip is asked of the front surface of the chain, not of its back buffer.
  EXPECT_EQ(back->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
  SetScreenSize(kDefaultScreenWidth, kDefaultScreenHeight);
}

// A driver that cannot stretch says so, and stretching blits fail; same-size ones still work.
TEST(DirectDrawTest, WithoutStretchingOnlySameSizeBlitsWork) {
  // Set before the object is made and cleared at the end, so that other tests find stretching
  // available.
  SetDirectDrawStretchMissingForTesting(true);
  ComPtr<IDirectDraw7> draw;
  ASSERT_EQ(DirectDrawCreateEx(nullptr, draw.OutVoid(), IID_IDirectDraw7, nullptr), DD_OK);
  DDCAPS driver{};
  driver.dwSize = sizeof driver;
  ASSERT_EQ(draw->GetCaps(&driver, nullptr), DD_OK);
  EXPECT_EQ(driver.dwCaps & DDCAPS_BLTSTRETCH, 0u);
  ASSERT_EQ(draw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.dwWidth = desc.dwHeight = 8;
  ComPtr<IDirectDrawSurface7> small;
  ComPtr<IDirectDrawSurface7> same;
  ASSERT_EQ(draw->CreateSurface(&desc, small.Out(), nullptr), DD_OK);
  ASSERT_EQ(draw->CreateSurface(&desc, same.Out(), nullptr), DD_OK);
  // The same description is reused, and only its size changes between the calls.
  desc.dwWidth = desc.dwHeight = 16;
  ComPtr<IDirectDrawSurface7> large;
  ASSERT_EQ(draw->CreateSurface(&desc, large.Out(), nullptr), DD_OK);
  // Whole surface to whole surface, 8 x 8 into 16 x 16 would need a stretch; the 8 x 8 pair below
  // needs none.
  EXPECT_EQ(large->Blt(nullptr, small.Get(), nullptr, DDBLT_WAIT, nullptr), DDERR_UNSUPPORTED);
  EXPECT_EQ(same->Blt(nullptr, small.Get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  SetDirectDrawStretchMissingForTesting(false);
}

TEST(DirectDrawTest, MissingLibraryIsNotLoaded) {
  SetDirectDrawMissingForTesting(true);
  EXPECT_EQ(LoadDirectDrawLibrary(), nullptr);
  // Loading succeeds again once the switch is cleared, so the earlier failure is not remembered.
  SetDirectDrawMissingForTesting(false);
  EXPECT_NE(LoadDirectDrawLibrary(), nullptr);
}

}  // namespace
