#include "platform/gdi/FontEngine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace platform {
namespace {

// Face names the layouts were drawn for that fontconfig does not know, and the face with their
// character widths asked for in their place. Arial, Helvetica, Times New Roman and Courier New
// fontconfig itself gives as the installed face or its metric-compatible substitute.
struct LayoutFace {
  const char* name;  // lower case
  const char* family;
};
constexpr LayoutFace kLayoutFaces[] = {
    {"ms sans serif", "Arial"}, {"ms shell dlg", "Arial"},  {"ms shell dlg 2", "Arial"},
    {"tahoma", "Arial"},        {"system", "Arial"},        {"arial unicode", "Arial"},
    {"arial unicode ms", "Arial"},
};

constexpr FT_Fixed kItalicShear = 0x3400;  // about 0.2 in 16.16: the slant of a face with no italic

std::string FaceName(const LOGFONT& request) {
  return std::string(request.lfFaceName, strnlen(request.lfFaceName, sizeof request.lfFaceName));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The generic family a request's pitch and family name; null for none. A request without a face
// name always gets one.
const char* GenericFamily(const LOGFONT& request, bool named) {
  const int family = request.lfPitchAndFamily & 0xF0;
  if (family == FF_ROMAN) return "serif";
  if (family == FF_MODERN || (!named && (request.lfPitchAndFamily & 3) == FIXED_PITCH)) return "monospace";
  if (family == FF_SWISS || !named) return "sans-serif";
  return nullptr;
}

// One face of a request's sorted list, as fontconfig prepared it for rendering.
struct FaceSource {
  std::string family;
  std::string file;
  int index = 0;
  FcCharSet* charset = nullptr;  // owned; null: ask the face itself
  bool embolden = false;
  bool slant = false;  // a roman face standing in for an italic one
  bool transformed = false;
  FT_Matrix matrix{0x10000, 0, 0, 0x10000};
};

// The faces a request draws with, best first.
struct FaceChain {
  std::vector<FaceSource> sources;
  ~FaceChain() {
    for (FaceSource& s : sources)
      if (s.charset != nullptr) FcCharSetDestroy(s.charset);
  }
};

// FreeType's library and faces and fontconfig's answers. Neither FreeType objects nor the
// caches are safe to share between threads, so every use holds the engine's lock.
struct Engine {
  std::mutex lock;
  FT_Library library = nullptr;
  bool initialised = false;
  bool fontconfig = false;
  std::map<std::pair<std::string, int>, FT_Face> faces;  // by file and index; null when it would not open
  std::map<std::tuple<std::string, int, bool, int>, std::shared_ptr<FaceChain>> chains;
  std::map<std::tuple<const FaceChain*, int, int, int>, std::shared_ptr<FontInstance>> instances;

  void Initialise() {
    if (initialised) return;
    initialised = true;
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
    fontconfig = FcInit() == FcTrue;
  }

  FT_Face FaceOf(const FaceSource& source) {
    const auto key = std::make_pair(source.file, source.index);
    auto it = faces.find(key);
    if (it != faces.end()) return it->second;
    FT_Face face = nullptr;
    if (library == nullptr || FT_New_Face(library, source.file.c_str(), source.index, &face) != 0) face = nullptr;
    faces.emplace(key, face);
    return face;
  }

  std::shared_ptr<FaceChain> ChainFor(const LOGFONT& request);
};

Engine& TheEngine() {
  // Never destroyed: fonts may be used by threads still running while the process exits.
  static Engine* engine = new Engine;
  return *engine;
}

FcPattern* RequestPattern(const LOGFONT& request) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  const std::string name = FaceName(request);
  if (!name.empty()) {
    std::string family = name;
    const std::string lower = Lower(name);
    for (const LayoutFace& f : kLayoutFaces)
      if (lower == f.name) family = f.family;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  }
  if (const char* generic = GenericFamily(request, !name.empty()))
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
  const int weight = request.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<int>(request.lfWeight, 1, 1000);
  FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
  FcPatternAddInteger(pattern, FC_SLANT, request.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

// A sorted font as a source; false for one that cannot be drawn at any size (bitmap strikes).
bool ReadSource(FcPattern* font, bool italic, FaceSource* out) {
  FcBool outline = FcTrue;
  if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) return false;
  FcChar8* text = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &text) != FcResultMatch) return false;
  out->file = reinterpret_cast<const char*>(text);
  if (FcPatternGetString(font, FC_FAMILY, 0, &text) == FcResultMatch) out->family = reinterpret_cast<const char*>(text);
  if (FcPatternGetInteger(font, FC_INDEX, 0, &out->index) != FcResultMatch) out->index = 0;
  FcCharSet* charset = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch) out->charset = FcCharSetCopy(charset);
  FcBool embolden = FcFalse;
  out->embolden = FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden;
  FcMatrix* m = nullptr;
  if (FcPatternGetMatrix(font, FC_MATRIX, 0, &m) == FcResultMatch && m != nullptr) {
    out->matrix = FT_Matrix{static_cast<FT_Fixed>(m->xx * 0x10000), static_cast<FT_Fixed>(m->xy * 0x10000),
                            static_cast<FT_Fixed>(m->yx * 0x10000), static_cast<FT_Fixed>(m->yy * 0x10000)};
    out->transformed = true;
  }
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(font, FC_SLANT, 0, &slant);
  // A configuration without the usual synthetic styles still slants a roman face for italics.
  out->slant = italic && slant == FC_SLANT_ROMAN && !out->transformed;
  return true;
}

std::shared_ptr<FaceChain> Engine::ChainFor(const LOGFONT& request) {
  Initialise();
  const int weight = request.lfWeight == FW_DONTCARE ? FW_NORMAL : request.lfWeight;
  const auto key = std::make_tuple(Lower(FaceName(request)), weight, request.lfItalic != 0,
                                   static_cast<int>(request.lfPitchAndFamily));
  auto it = chains.find(key);
  if (it != chains.end()) return it->second;
  auto chain = std::make_shared<FaceChain>();
  if (fontconfig) {
    if (FcPattern* pattern = RequestPattern(request)) {
      FcResult result = FcResultNoMatch;
      // Trimmed: only the fonts that add characters the ones before them lack.
      if (FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) {
        for (int i = 0; i < sorted->nfont; ++i) {
          FcPattern* prepared = FcFontRenderPrepare(nullptr, pattern, sorted->fonts[i]);
          if (prepared == nullptr) continue;
          FaceSource source;
          if (ReadSource(prepared, request.lfItalic != 0, &source)) chain->sources.push_back(std::move(source));
          FcPatternDestroy(prepared);
        }
        FcFontSetDestroy(sorted);
      }
      FcPatternDestroy(pattern);
    }
  }
  // A source whose file does not open is no use, least of all as the first.
  std::erase_if(chain->sources, [this](FaceSource& s) {
    if (FaceOf(s) != nullptr) return false;
    if (s.charset != nullptr) FcCharSetDestroy(s.charset);
    return true;
  });
  chains.emplace(key, chain);
  return chain;
}

// Which source of the chain draws c: the first that has it, else the first (its missing-glyph
// shape); -1 for an empty chain. Called under the engine's lock.
int SourceFor(Engine& engine, const FaceChain& chain, char32_t c) {
  for (size_t i = 0; i < chain.sources.size(); ++i) {
    const FaceSource& s = chain.sources[i];
    if (i > 0 && s.charset != nullptr && !FcCharSetHasChar(s.charset, c)) continue;
    FT_Face face = engine.FaceOf(s);
    if (face != nullptr && FT_Get_Char_Index(face, c) != 0) return static_cast<int>(i);
  }
  return chain.sources.empty() ? -1 : 0;
}

class FreeTypeFont final : public FontInstance {
 public:
  FreeTypeFont(Engine& engine, std::shared_ptr<FaceChain> chain, int pixels, int weight, bool italic,
               bool underline)
      : engine_(engine),
        chain_(std::move(chain)),
        sizes_(chain_->sources.size(), nullptr),
        pixels_(pixels),
        weight_(weight),
        italic_(italic),
        underline_(underline) {
    FT_Size size = SizeOf(0);
    if (size != nullptr) {
      FT_Face face = engine_.FaceOf(chain_->sources[0]);
      const FT_Size_Metrics& m = size->metrics;
      ascent_ = static_cast<int>((m.ascender + 63) >> 6);
      descent_ = static_cast<int>((-m.descender + 63) >> 6);
      maxWidth_ = static_cast<int>((m.max_advance + 63) >> 6);
      const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      if (os2 != nullptr && face->units_per_EM > 0)
        average_ = static_cast<int>((int64_t{os2->xAvgCharWidth} * pixels + face->units_per_EM / 2) /
                                    face->units_per_EM);
      underlineOffset_ =
          std::max(1, static_cast<int>(-int64_t{face->underline_position} * pixels / face->units_per_EM));
      underlineThickness_ = std::max(
          1, static_cast<int>((int64_t{face->underline_thickness} * pixels + face->units_per_EM / 2) /
                              face->units_per_EM));
    } else {
      ascent_ = pixels - pixels / 5;
      descent_ = pixels / 5;
      maxWidth_ = pixels;
    }
    if (average_ <= 0) average_ = std::max(1, pixels / 2);
  }
  ~FreeTypeFont() override {
    std::lock_guard<std::mutex> lock(engine_.lock);
    for (FT_Size size : sizes_)
      if (size != nullptr) FT_Done_Size(size);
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
  // The size of source i at this instance's pixels, made on first use and left active; null when
  // the source has no face. Called under the engine's lock.
  FT_Size SizeOf(int i) {
    if (i < 0 || static_cast<size_t>(i) >= sizes_.size()) return nullptr;
    FT_Face face = engine_.FaceOf(chain_->sources[static_cast<size_t>(i)]);
    if (face == nullptr) return nullptr;
    FT_Size& size = sizes_[static_cast<size_t>(i)];
    if (size == nullptr) {
      if (FT_New_Size(face, &size) != 0) {
        size = nullptr;
        return nullptr;
      }
      FT_Activate_Size(size);
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(1, pixels_)));
    }
    FT_Activate_Size(size);
    return size;
  }

  Glyph Render(char32_t c) {
    Glyph g;
    if (c < 0x20 || c == 0x7F) return g;
    const int i = SourceFor(engine_, *chain_, c);
    if (SizeOf(i) == nullptr) {
      g.advance = std::max(1, pixels_ / 2);
      return g;
    }
    const FaceSource& source = chain_->sources[static_cast<size_t>(i)];
    FT_Face face = engine_.FaceOf(source);
    FT_Matrix transform = source.matrix;
    if (source.slant) transform.xy = kItalicShear;
    FT_Set_Transform(face, &transform, nullptr);
    FT_Error error = FT_Load_Char(face, c, (source.embolden ? 0 : FT_LOAD_RENDER) | FT_LOAD_TARGET_NORMAL);
    if (error == 0 && source.embolden) {
      FT_GlyphSlot_Embolden(face->glyph);
      error = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    }
    FT_Set_Transform(face, nullptr, nullptr);
    if (error != 0) {
      g.advance = std::max(1, pixels_ / 2);
      return g;
    }
    const FT_GlyphSlot slot = face->glyph;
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
  std::shared_ptr<FaceChain> chain_;
  std::vector<FT_Size> sizes_;  // one per source of the chain, made on first use
  int pixels_;
  int ascent_ = 0, descent_ = 0, average_ = 0, maxWidth_ = 0;
  int underlineOffset_ = 1, underlineThickness_ = 1;
  int weight_;
  bool italic_, underline_;
  std::unordered_map<char32_t, Glyph> glyphs_;
};

std::string FamilyOfSource(Engine& engine, const LOGFONT& request, const char32_t* c) {
  std::lock_guard<std::mutex> lock(engine.lock);
  const std::shared_ptr<FaceChain> chain = engine.ChainFor(request);
  const int i = c != nullptr ? SourceFor(engine, *chain, *c) : (chain->sources.empty() ? -1 : 0);
  return i < 0 ? std::string() : chain->sources[static_cast<size_t>(i)].family;
}

}  // namespace

std::string FontFamilyFor(const LOGFONT& request) { return FamilyOfSource(TheEngine(), request, nullptr); }

std::string FontFamilyFor(const LOGFONT& request, char32_t c) { return FamilyOfSource(TheEngine(), request, &c); }

std::shared_ptr<FontInstance> FindFont(const LOGFONT& request) {
  Engine& engine = TheEngine();
  std::lock_guard<std::mutex> lock(engine.lock);
  std::shared_ptr<FaceChain> chain = engine.ChainFor(request);
  FT_Face face = chain->sources.empty() ? nullptr : engine.FaceOf(chain->sources[0]);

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
  const auto key = std::make_tuple(chain.get(), pixels, request.lfUnderline ? 1 : 0, weight);
  auto it = engine.instances.find(key);
  if (it != engine.instances.end()) return it->second;
  auto font = std::make_shared<FreeTypeFont>(engine, chain, pixels, weight, request.lfItalic != 0,
                                             request.lfUnderline != 0);
  engine.instances.emplace(key, font);
  return font;
}

}  // namespace platform
