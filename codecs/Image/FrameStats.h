#pragma once
// Frame statistics of a video decoder: the rate meter's counting, and optionally the figures of
// the last interval drawn onto every frame with the glyph strip "chars.bmp" that lies beside the
// library's module.
#include <cstdint>
#include <memory>
#include <string>

#include "codecs/Image/GlyphFont.h"
#include "codecs/Image/RateMeter.h"

namespace Codecs {

class CFrameStats {
 public:
  static constexpr const char* kGlyphStripName = "chars.bmp";

  // With drawFlag set the glyph strip is loaded from the module's folder; without it nothing
  // is drawn.
  CFrameStats(int drawFlag, int interval);
  // The same with the glyph strip taken from the given file.
  CFrameStats(int drawFlag, int interval, const std::string& glyphStripPath);

  uint32_t BeginFrame() { return meter_.BeginFrame(); }
  // Counts the frame (see CRateMeter::EndFrame) and, when drawing, writes the figures of the
  // last interval into the picture's first rows (pixel kind 3 or 7, see CGlyphFont::DrawText).
  void EndFrame(int bytes, uint8_t* picture, int width, int height, int pixelKind);
  void Reset() { meter_.Reset(); }

  uint32_t GetFrameRate() const { return meter_.GetFrameRate(); }
  uint32_t GetBitRate() const { return meter_.GetBitRate(); }
  bool HasFont() const { return font_ != nullptr; }

  // Path of the glyph strip beside the module that holds this code.
  static std::string GlyphStripPath();

 private:
  std::unique_ptr<CGlyphFont> font_;
  int drawFlag_;
  CRateMeter meter_;
};

// "F:<frames per second>P:<processing, 3 digits>B:<kbit/s>" with two decimals each, written with
// "@" for the decimal point (the glyph strip has no "."), independent of the process locale.
std::string FormatStatsText(uint32_t frameRate, int processingFigure, uint32_t bitRate);

}  // namespace Codecs
