/*
 * Paints the player's picture or its logo into given bounds through GDI. A picture whose size
 * matches the bounds goes straight to the device; any other is unpadded, resampled, padded again
 * and then copied at its new size. Without a custom logo the control takes the bitmap from
 * MakePlayerLogo, selects it into a memory DC and hands that DC to DrawLogoCentred.
 */
#include "TarvoXIE/Player/PlayerPicture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/Image/DibHeader.h"
#include "codecs/Image/FrameResampler.h"

namespace TarvoXIE {

using namespace platform;

namespace {

// The resampler's 3-byte pixel kind and its bell filter.
constexpr int kPixelKind24 = 3;
constexpr int kBellFilter = 4;

}  // namespace

// The header must hold a whole BITMAPINFOHEADER and the bounds must not be empty; the control's
// Draw returns early for empty ones.
bool DrawPictureScaled(HDC dc, const RECT& bounds, const uint8_t* bits, size_t length,
                       const uint8_t* header) {
  BITMAPINFO info{};
  std::memcpy(&info.bmiHeader, header, sizeof info.bmiHeader);
  const int width = info.bmiHeader.biWidth;
  const int rows = std::abs(static_cast<int>(info.bmiHeader.biHeight));
  if (info.bmiHeader.biBitCount != 24 || width <= 0 || rows <= 0 || bits == nullptr) return false;
  // Each stored row is rounded up to 4 bytes: width 5 has 15 bytes of pixels and a stride of 16.
  const size_t stride = static_cast<size_t>(Codecs::DibStride24(width));
  if (length < stride * static_cast<size_t>(rows)) return false;
  const int boundsWidth = bounds.right - bounds.left;
  const int boundsHeight = bounds.bottom - bounds.top;
  if (boundsWidth == width && boundsHeight == rows)
    return StretchDIBits(dc, bounds.left, bounds.top, width, rows, 0, 0, width, rows, bits, &info,
                         DIB_RGB_COLORS, SRCCOPY) != 0;

  // Rows without their padding, scaled, then padded again; the row order stays the picture's.
  const size_t packedRow = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> packed(packedRow * rows);
  for (int y = 0; y < rows; ++y) std::memcpy(&packed[y * packedRow], bits + y * stride, packedRow);
  Codecs::CFrameResampler resampler(kPixelKind24, width, rows, boundsWidth, boundsHeight, kBellFilter);
  std::vector<uint8_t> scaled(static_cast<size_t>(boundsWidth) * 3 * boundsHeight);
  if (!resampler.IsReady() || !resampler.Resample(packed.data(), scaled.data())) return false;
  const size_t targetStride = static_cast<size_t>(Codecs::DibStride24(boundsWidth));
  const size_t scaledRow = static_cast<size_t>(boundsWidth) * 3;
  std::vector<uint8_t> padded(targetStride * boundsHeight);
  for (int y = 0; y < boundsHeight; ++y)
    std::memcpy(&padded[y * targetStride], &scaled[y * scaledRow], scaledRow);
  info.bmiHeader.biWidth = boundsWidth;
  // Keeps the sign, and with it the row order: a height of -144 scaled to 288 rows becomes -288.
  info.bmiHeader.biHeight = info.bmiHeader.biHeight <= 0 ? -boundsHeight : boundsHeight;
  return StretchDIBits(dc, bounds.left, bounds.top, boundsWidth, boundsHeight, 0, 0, boundsWidth,
                       boundsHeight, padded.data(), &info, DIB_RGB_COLORS, SRCCOPY) != 0;
}

void DrawLogoCentred(HDC dc, const RECT& bounds, HDC logo, int width, int height) {
  FillRect(dc, &bounds, GetSysColorBrush(COLOR_WINDOW));
  if (logo == nullptr) return;
  // A logo larger than the bounds starts outside them: 100 wide with a 176 wide logo gives 50 - 88
  // = -38 from the left edge.
  const int left = bounds.left + (bounds.right - bounds.left) / 2 - width / 2;
  const int top = bounds.top + (bounds.bottom - bounds.top) / 2 - height / 2;
  BitBlt(dc, left, top, width, height, logo, 0, 0, SRCCOPY);
}

// The caller owns the returned bitmap and must delete it; null means that the DC or the bitmap
// could not be created.
HBITMAP MakePlayerLogo() {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return nullptr;
  HBITMAP logo = CreateCompatibleBitmap(dc, kPlayerLogoWidth, kPlayerLogoHeight);
  if (logo != nullptr) {
    HGDIOBJ previous = SelectObject(dc, logo);
    RECT all{0, 0, kPlayerLogoWidth, kPlayerLogoHeight};
    HBRUSH background = CreateSolidBrush(RGB(16, 32, 64));
    FillRect(dc, &all, background);
    DeleteObject(background);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    // Bottom-aligned here and top-aligned in the lower half, the two texts meet at the middle, y =
    // 72.
    RECT upper{0, 0, kPlayerLogoWidth, kPlayerLogoHeight / 2};
    DrawText(dc, "Tarvo", -1, &upper, DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
    RECT lower{0, kPlayerLogoHeight / 2, kPlayerLogoWidth, kPlayerLogoHeight};
    SetTextColor(dc, RGB(120, 200, 255));
    DrawText(dc, "live video", -1, &lower, DT_CENTER | DT_TOP | DT_SINGLELINE);
    // A bitmap can be selected into only one DC at a time, so it must leave this one before the
    // control selects it into its own.
    SelectObject(dc, previous);
  }
  DeleteDC(dc);
  return logo;
}

}  // namespace TarvoXIE
