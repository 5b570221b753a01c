#include "codecs/Image/FrameStats.h"

#include <charconv>
#include <cstdio>

#include "platform/core/Paths.h"

namespace Codecs {

namespace {

// value / 1000 with two decimals and "@" as the decimal point.
std::string Thousandths(uint32_t value) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof(text), value / 1000.0, std::chars_format::fixed, 2);
  std::string s(text, r.ptr);
  for (char& c : s) {
    if (c == '.') c = '@';
  }
  return s;
}

}  // namespace

std::string FormatStatsText(uint32_t frameRate, int processingFigure, uint32_t bitRate) {
  char processing[16];
  std::snprintf(processing, sizeof(processing), "%03i", processingFigure);
  return "F:" + Thousandths(frameRate) + "P:" + processing + "B:" + Thousandths(bitRate);
}

std::string CFrameStats::GlyphStripPath() {
  return platform::ModuleDirOf(reinterpret_cast<const void*>(&CFrameStats::GlyphStripPath)) + "/" +
         kGlyphStripName;
}

CFrameStats::CFrameStats(int drawFlag, int interval)
    : CFrameStats(drawFlag, interval, drawFlag ? GlyphStripPath() : std::string()) {}

CFrameStats::CFrameStats(int drawFlag, int interval, const std::string& glyphStripPath)
    : drawFlag_(drawFlag), meter_(interval) {
  if (!drawFlag) return;
  auto font = std::make_unique<CGlyphFont>(glyphStripPath);
  if (font->IsLoaded()) font_ = std::move(font);
}

void CFrameStats::EndFrame(int bytes, uint8_t* picture, int width, int height, int pixelKind) {
  // The figures drawn are those of the last complete interval, taken before this frame may
  // complete one; the drawing itself is not counted as processing time.
  const bool draw = drawFlag_ && font_;
  const std::string text =
      draw ? FormatStatsText(meter_.GetFrameRate(), meter_.GetProcessingFigure(), meter_.GetBitRate())
           : std::string();
  meter_.EndFrame(bytes);
  if (draw) font_->DrawText(picture, width, height, 0, 0, text, pixelKind);
}

}  // namespace Codecs
