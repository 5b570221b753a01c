// The picture path of the viewers: a 160 x 120 24-bit bottom-up picture stretched to 640 x 480
// into a window (GetDC, StretchDIBits, ReleaseDC, composed into the window's surface), and, in
// the same run as the anchor, SDL2's own scaled blit of the same picture onto a 640 x 480
// 32-bit surface: from 24-bit pixels (the same conversion ours does) and from 32-bit pixels
// (SDL's fastest case). Compare the times per frame.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/ui/Ui.h"

using namespace platform;

namespace {

constexpr int kSourceWidth = 160, kSourceHeight = 120;
constexpr int kTargetWidth = 640, kTargetHeight = 480;
constexpr int kSourceStride = (kSourceWidth * 3 + 3) & ~3;

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> bits(static_cast<size_t>(kSourceStride) * kSourceHeight);
  for (int y = 0; y < kSourceHeight; ++y)
    for (int x = 0; x < kSourceWidth; ++x) {
      uint8_t* p = bits.data() + y * kSourceStride + x * 3;
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x ^ y);
    }
  return bits;
}

LRESULT QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

void ViewerPicturePath(benchmark::State& state) {
  WNDCLASSEX wc;
  wc.lpfnWndProc = QuietProc;
  wc.lpszClassName = "BenchViewerWindow";
  RegisterClassEx(&wc);
  HWND window = CreateWindowEx(0, "BenchViewerWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, kTargetWidth,
                               kTargetHeight, nullptr, nullptr, nullptr, nullptr);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  const std::vector<uint8_t> bits = Picture();
  BITMAPINFO info{};
  info.bmiHeader.biWidth = kSourceWidth;
  info.bmiHeader.biHeight = kSourceHeight;  // bottom-up, as the decoders write it
  info.bmiHeader.biBitCount = 24;
  for (auto _ : state) {
    HDC dc = GetDC(window);
    StretchDIBits(dc, 0, 0, kTargetWidth, kTargetHeight, 0, 0, kSourceWidth, kSourceHeight, bits.data(),
                  &info, DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(window, dc);
  }
  state.SetItemsProcessed(state.iterations());
  DestroyWindow(window);
}
BENCHMARK(ViewerPicturePath)->Unit(benchmark::kMicrosecond);

void SdlScaledBlit(benchmark::State& state, bool from32) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  SDL_Init(SDL_INIT_VIDEO);
  std::vector<uint8_t> bits = Picture();
  SDL_Surface* source;
  std::vector<uint32_t> wide;
  if (from32) {
    wide.resize(static_cast<size_t>(kSourceWidth) * kSourceHeight);
    for (int y = 0; y < kSourceHeight; ++y)
      for (int x = 0; x < kSourceWidth; ++x) {
        const uint8_t* p = bits.data() + y * kSourceStride + x * 3;
        wide[static_cast<size_t>(y) * kSourceWidth + x] = p[0] | (p[1] << 8) | (p[2] << 16);
      }
    source = SDL_CreateRGBSurfaceWithFormatFrom(wide.data(), kSourceWidth, kSourceHeight, 32,
                                                kSourceWidth * 4, SDL_PIXELFORMAT_RGB888);
  } else {
    source = SDL_CreateRGBSurfaceWithFormatFrom(bits.data(), kSourceWidth, kSourceHeight, 24, kSourceStride,
                                                SDL_PIXELFORMAT_BGR24);
  }
  SDL_Surface* target =
      SDL_CreateRGBSurfaceWithFormat(0, kTargetWidth, kTargetHeight, 32, SDL_PIXELFORMAT_RGB888);
  if (source == nullptr || target == nullptr) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Rect to{0, 0, kTargetWidth, kTargetHeight};
  for (auto _ : state) {
    SDL_BlitScaled(source, nullptr, target, &to);
    benchmark::DoNotOptimize(target->pixels);
  }
  state.SetItemsProcessed(state.iterations());
  SDL_FreeSurface(target);
  SDL_FreeSurface(source);
}

void SdlScaledBlitFrom24(benchmark::State& state) { SdlScaledBlit(state, false); }
void SdlScaledBlitFrom32(benchmark::State& state) { SdlScaledBlit(state, true); }
BENCHMARK(SdlScaledBlitFrom24)->Unit(benchmark::kMicrosecond);
BENCHMARK(SdlScaledBlitFrom32)->Unit(benchmark::kMicrosecond);

}  // namespace
