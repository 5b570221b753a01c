#pragma once
// The player control's drawing: the newest picture filling the control (scaled with the image
// resampler's bell filter when the sizes differ, as it is when they match), and the logo centred
// on the window colour while there is nothing to show.
#include <cstddef>
#include <cstdint>

#include "platform/gdi/Gdi.h"

namespace TarvoXIE {

// The logo's size.
inline constexpr int kPlayerLogoWidth = 176;
inline constexpr int kPlayerLogoHeight = 144;

// Draws a 24-bit picture (bits in the rows the 44-byte header describes, padded to 4 bytes;
// bottom-up for a positive height) into bounds. False when the header is not a 24-bit picture,
// bits are too short or the scaling fails.
bool DrawPictureScaled(platform::HDC dc, const platform::RECT& bounds, const uint8_t* bits, size_t length,
                       const uint8_t* header);

// Fills bounds with the window colour and copies the logo (a memory DC holding width x height)
// centred on it; without a logo only the fill.
void DrawLogoCentred(platform::HDC dc, const platform::RECT& bounds, platform::HDC logo, int width,
                     int height);

// The built-in logo, kPlayerLogoWidth x kPlayerLogoHeight.
platform::HBITMAP MakePlayerLogo();

}  // namespace TarvoXIE
