#pragma once
// The handheld player control's drawing: the newest picture centred at its own size (never
// scaled; a picture larger than the control is cropped on every side), the logo centred on white
// while there is no picture, and the status line in the control's bottom strip.
#include <cstdint>
#include <string>

#include "platform/gdi/Gdi.h"

namespace RvPocket {

// The status line's strip at the bottom of the control, and how its text is laid out.
inline constexpr int kStatusLineHeight = 20;
inline constexpr platform::UINT kStatusLineFormat = platform::DT_CENTER | platform::DT_BOTTOM | platform::DT_SINGLELINE;

// Draws a 24-bit picture (bits in the rows the header describes: bottom-up for a positive
// height, top-down for a negative one, rows padded to 4 bytes) centred in bounds at its own size.
// With clearFirst the bounds are filled white first. False when the header is not a 24-bit
// picture or bits are too short for it.
bool DrawCentredPicture(platform::HDC dc, const platform::RECT& bounds, const uint8_t* bits, size_t length,
                        const platform::BITMAPINFOHEADER& header, bool clearFirst);

// Fills bounds white and copies the logo (a memory DC holding a logo of width x height) centred;
// a logo wider than bounds starts at the left edge, one taller at the top.
void DrawLogo(platform::HDC dc, const platform::RECT& bounds, platform::HDC logo, int width, int height);

// Fills the bottom strip of client white and writes text into it.
void DrawStatusLine(platform::HDC dc, const platform::RECT& client, const std::string& text);

// The statistics line: frames per second from thousandths and the bit rates, each shown to one
// decimal with the digits below it cut off.
std::string StatsText(int frameRateMilli, int videoBitRate, int audioBitRate);
// The buffering line for a percentage.
std::string BufferingText(int percent);

}  // namespace RvPocket
