#pragma once
// The character widths the layouts were drawn with, and a check that a font request comes out in
// a face with them. Which face a name comes out in depends on what the machine has installed
// (Arial itself, Liberation Sans, or Helvetica's clone Nimbus Sans from the desktop's fonts): a
// face is right when its widths are.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/gdi/FontEngine.h"

namespace platform::Testing {

// Characters whose widths tell the layout families from one another and from the generic faces
// (DejaVu Sans, the generic sans face, is wider in every one of them).
inline constexpr char kWidthSample[] = "aimW0 .Afr";

// Widths of kWidthSample's characters in thousandths of an em.
struct FaceWidths {
  const char* family;
  int thousandths[sizeof kWidthSample - 1];
};
// Arial's widths are Helvetica's, Times New Roman's are Times's.
inline constexpr FaceWidths kArialWidths{"Arial", {556, 222, 833, 944, 556, 278, 278, 667, 278, 333}};
inline constexpr FaceWidths kArialBoldWidths{"Arial bold",
                                             {556, 278, 889, 944, 556, 278, 278, 722, 333, 389}};
inline constexpr FaceWidths kTimesWidths{"Times New Roman",
                                         {444, 278, 778, 944, 500, 250, 250, 722, 333, 333}};
inline constexpr FaceWidths kTimesBoldWidths{"Times New Roman bold",
                                             {500, 278, 833, 1000, 500, 250, 250, 722, 333, 444}};
inline constexpr FaceWidths kCourierWidths{"Courier New", {600, 600, 600, 600, 600, 600, 600, 600, 600, 600}};

// The request at a size where a pixel is half a hundredth of an em, so that only rounding (a
// pixel) may part a face from the widths. Empty when every sampled character advances by its
// width; else each one that does not, with the face it came out in.
inline std::string WidthMisfits(LOGFONT request, const FaceWidths& widths) {
  constexpr int kEmPixels = 200;
  request.lfHeight = -kEmPixels;
  const std::shared_ptr<FontInstance> font = FindFont(request);
  std::string misfits;
  for (size_t i = 0; i < sizeof kWidthSample - 1; ++i) {
    const int expected = (widths.thousandths[i] * kEmPixels + 500) / 1000;
    const int advance = font->GlyphOf(static_cast<unsigned char>(kWidthSample[i])).advance;
    if (advance < expected - 1 || advance > expected + 1)
      misfits += std::string("'") + kWidthSample[i] + "' " + std::to_string(advance) + " pixels, not " +
                 std::to_string(expected) + "; ";
  }
  if (!misfits.empty()) misfits += "in " + FontFamilyFor(request) + ", not " + widths.family + "'s widths";
  return misfits;
}

}  // namespace platform::Testing
