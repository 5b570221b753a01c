#include "platform/gdi/FontEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace platform {
namespace {

std::string Lower(const char* s, size_t max) {
  std::string out(s, strnlen(s, max));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// FreeType's library and faces. FreeType objects are not safe to share between threads, so
// every use holds the engine's lock.
struct Engine {
  std::mutex lock;
  FT_Library library = nullptr;
  bool initialised = false;
  std::map<std::string, FT_Face> faces;  // by file path; null when the file would not open
  std::map<std::tuple<std::string, int, int, int>, std::shared_ptr<FontInstance>> instances;

  FT_Face FaceFor(const std::string& path) {
    if (!initialised) {
      initialised = true;
      if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    auto it = faces.find(path);
    if (it != faces.end()) return it->second;
    FT_Face face = nullptr;
    if (library == nullptr || FT_New_Face(library, path.c_str(), 0, &face) != 0) face = nullptr;
    faces.emplace(path, face);
    return face;
  }
};

Engine& TheEngine() {
  // Never destroyed: fonts may be used by threads still running while the process exits.
  static Engine* engine = new Engine;
  return *engine;
}

constexpr FT_Fixed kItalicShear = 0x3400;  // about 0.2 in 16.16

class FreeTypeFont final : public FontInstance {
 public:
  FreeTypeFont(Engine& engine, FT_Face face, int pixels, int weight, bool italic, bool underline)
      : engine_(engine), face_(face), weight_(weight), italic_(italic), underline_(underline) {
    if (face_ != nullptr && FT_New_Size(face_, &size_) == 0) {
      FT_Activate_Size(size_);
      FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(std::max(1, pixels)));
      const FT_Size_Metrics& m = size_->metrics;
      ascent_ = static_cast<int>((m.ascender + 63) >> 6);
      descent_ = static_cast<int>((-m.descender + 63) >> 6);
      maxWidth_ = static_cast<int>((m.max_advance + 63) >> 6);
      const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
      if (os2 != nullptr && face_->units_per_EM > 0)
        average_ = static_cast<int>((int64_t{os2->xAvgCharWidth} * pixels + face_->units_per_EM / 2) /
                                    face_->units_per_EM);
      underlineOffset_ =
          std::max(1, static_cast<int>(-int64_t{face_->underline_position} * pixels / face_->units_per_EM));
      underlineThickness_ = std::max(
          1, static_cast<int>((int64_t{face_->underline_thickness} * pixels + face_->units_per_EM / 2) /
                              face_->units_per_EM));
    } else {
      size_ = nullptr;
      ascent_ = pixels - pixels / 5;
      descent_ = pixels / 5;
      maxWidth_ = pixels;
    }
    if (average_ <= 0) average_ = std::max(1, pixels / 2);
    pixels_ = pixels;
  }
  ~FreeTypeFont() override {
    std::lock_guard<std::mutex> lock(engine_.lock);
    if (size_ != nullptr) FT_Done_Size(size_);
  }

  int Ascent() const override { return ascent_; }
  int Descent() const override { return descent_; }
  int InternalLeading() const override { return std::max(0, ascent_ + descent_ - pixels_); }
  int AverageCharWidth() const override { return average_; }
  int MaxCharWidth() const override { return maxWidth_; }
  int Weight() const override { return weight_; }
  bool Italic() const override { return italic_; }
  bool Underline() const override { return underline_; }
  int UnderlineOffset() const override { return underlineOffset_; }
  int UnderlineThickness() const override { return underlineThickness_; }

  const Glyph& GlyphOf(char32_t c) override {
    std::lock_guard<std::mutex> lock(engine_.lock);
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    return glyphs_.emplace(c, Render(c)).first->second;
  }

 private:
  Glyph Render(char32_t c) {
    Glyph g;
    if (c < 0x20 || c == 0x7F) return g;
    if (size_ == nullptr) {
      g.advance = std::max(1, pixels_ / 2);
      return g;
    }
    FT_Activate_Size(size_);
    FT_Matrix shear{0x10000, italic_ ? kItalicShear : 0, 0, 0x10000};
    FT_Set_Transform(face_, &shear, nullptr);
    const FT_Error error = FT_Load_Char(face_, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL);
    FT_Set_Transform(face_, nullptr, nullptr);
    if (error != 0) {
      g.advance = std::max(1, pixels_ / 2);
      return g;
    }
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.height = static_cast<int>(bm.rows);
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.coverage.resize(static_cast<size_t>(g.width) * g.height);
    for (int y = 0; y < g.height; ++y) {
      const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      for (int x = 0; x < g.width; ++x) {
        uint8_t v;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
          v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        else
          v = row[x];
        g.coverage[static_cast<size_t>(y) * g.width + x] = v;
      }
    }
    return g;
  }

  Engine& engine_;
  FT_Face face_;
  FT_Size size_ = nullptr;
  int pixels_ = kDefaultFontPixels;
  int ascent_ = 0, descent_ = 0, average_ = 0, maxWidth_ = 0;
  int underlineOffset_ = 1, underlineThickness_ = 1;
  int weight_;
  bool italic_, underline_;
  std::unordered_map<char32_t, Glyph> glyphs_;
};

std::string FontFolder() {
  const char* dir = std::getenv("TARVO_FONT_DIR");
  return dir != nullptr && *dir != '\0' ? dir : kFontFolder;
}

}  // namespace

std::string FontFileFor(const LOGFONT& request) {
  const std::string face = Lower(request.lfFaceName, sizeof request.lfFaceName);
  const int family = request.lfPitchAndFamily & 0xF0;
  const bool bold = request.lfWeight >= FW_SEMIBOLD;
  std::string base;
  if (Has(face, "mono") || Has(face, "courier") || Has(face, "consol") || Has(face, "fixed") ||
      (face.empty() && (family == FF_MODERN || (request.lfPitchAndFamily & 3) == FIXED_PITCH)))
    base = bold ? "DejaVuSansMono-Bold.ttf" : "DejaVuSansMono.ttf";
  else if (Has(face, "times") || Has(face, "georgia") || (Has(face, "serif") && !Has(face, "sans")) ||
           (face.empty() && family == FF_ROMAN))
    base = bold ? "DejaVuSerif-Bold.ttf" : "DejaVuSerif.ttf";
  else
    base = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
  return FontFolder() + "/" + base;
}

std::shared_ptr<FontInstance> FindFont(const LOGFONT& request) {
  Engine& engine = TheEngine();
  const std::string path = FontFileFor(request);
  std::lock_guard<std::mutex> lock(engine.lock);
  FT_Face face = engine.FaceFor(path);

  int pixels = kDefaultFontPixels;
  if (request.lfHeight < 0) {
    pixels = -request.lfHeight;
  } else if (request.lfHeight > 0) {
    // A cell height: the character height is the part of it the em takes.
    const int cell = face != nullptr ? face->ascender - face->descender : 0;
    pixels = cell > 0 ? static_cast<int>((int64_t{request.lfHeight} * face->units_per_EM + cell / 2) / cell)
                      : request.lfHeight;
  }
  pixels = std::clamp(pixels, 1, 1000);
  const int weight = request.lfWeight == FW_DONTCARE ? FW_NORMAL : request.lfWeight;
  const int style = (request.lfItalic ? 1 : 0) | (request.lfUnderline ? 2 : 0);
  const auto key = std::make_tuple(path, pixels, style, weight);
  auto it = engine.instances.find(key);
  if (it != engine.instances.end()) return it->second;
  auto font = std::make_shared<FreeTypeFont>(engine, face, pixels, weight, request.lfItalic != 0,
                                             request.lfUnderline != 0);
  engine.instances.emplace(key, font);
  return font;
}

}  // namespace platform
