// The wizard's drawing in pixels: the tile's tint, the banner's places, embossed captions, the
// check mark's hit box, list items that keep their texts inside themselves and the skinned
// buttons' cells from the pack's sheet.
#include <algorithm>
#include <cstdlib>

#include "Capture/Wizard/WizardDrawing.h"
#include "Capture/Wizard/tests/WizardTestSupport.h"

namespace Capture::Testing {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

// A white memory picture to draw into.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, w, h);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, w, h};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
  // The bounding box of the pixels of one colour (left > right when there are none).
  RECT Bounds(COLORREF colour, RECT within) const {
    return BoundsWhere(within, [colour](COLORREF c) { return c == colour; });
  }
  // The same for the pixels drawn mostly in that colour, each channel within 100 of it: the
  // well-covered pixels of anti-aliased text, which a face's glyphs need not cover fully.
  RECT MostlyIn(COLORREF colour, RECT within) const {
    return BoundsWhere(within, [colour](COLORREF c) {
      return std::abs(GetRValue(c) - GetRValue(colour)) <= 100 && std::abs(GetGValue(c) - GetGValue(colour)) <= 100 &&
             std::abs(GetBValue(c) - GetBValue(colour)) <= 100;
    });
  }
  RECT Inked(RECT within) const {
    return BoundsWhere(within, [](COLORREF c) { return c != kWhite; });
  }

 private:
  template <class Matches>
  RECT BoundsWhere(RECT within, Matches matches) const {
    RECT box{w_, h_, -1, -1};
    for (int y = within.top; y < within.bottom; ++y)
      for (int x = within.left; x < within.right; ++x)
        if (matches(At(x, y))) {
          box.left = std::min<int>(box.left, x);
          box.top = std::min<int>(box.top, y);
          box.right = std::max<int>(box.right, x);
          box.bottom = std::max<int>(box.bottom, y);
        }
    return box;
  }

  int w_, h_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// Sets system colours for one test and puts the old ones back.
class SystemColours {
 public:
  SystemColours(std::initializer_list<std::pair<int, COLORREF>> colours) {
    for (const auto& [index, colour] : colours) {
      saved_.emplace_back(index, GetSysColor(index));
      SetSysColors(1, &index, &colour);
    }
  }
  ~SystemColours() {
    for (const auto& [index, colour] : saved_) SetSysColors(1, &index, &colour);
  }

 private:
  std::vector<std::pair<int, COLORREF>> saved_;
};

class WizardDrawing : public WizardTest {
 protected:
  void TearDown() override {
    for (HWND w : windows_) DestroyWindow(w);
  }
  HWND Make(const char* className, const char* text, DWORD style, int w = 200, int h = 20) {
    HWND window = CreateWindow(className, text, WS_POPUP | WS_VISIBLE | style, 0, 0, w, h, nullptr, nullptr,
                               nullptr, nullptr);
    windows_.push_back(window);
    return window;
  }
  std::vector<HWND> windows_;
};

// Each channel's mean over a 24-bit picture.
std::array<double, 3> Means(const std::vector<uint8_t>& bits, int w, int h, size_t stride) {
  std::array<double, 3> sums{};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        sums[static_cast<size_t>(c)] += bits[stride * static_cast<size_t>(y) + 3 * x + c];
  for (double& s : sums) s /= w * h;
  return sums;
}

TEST_F(WizardDrawing, TintingMovesEachChannelsMeanToTheFace) {
  // Two rows of three pixels (rows padded to 12 bytes), blue-green-red.
  std::vector<uint8_t> bits = {10, 100, 200, 30, 120, 220, 50, 140, 240, 0, 0, 0,
                               20, 110, 210, 40, 130, 230, 60, 150, 250, 0, 0, 0};
  TintPixels(bits.data(), 3, 2, 12, RGB(200, 128, 90));  // red 200, green 128, blue 90
  const auto means = Means(bits, 3, 2, 12);
  EXPECT_DOUBLE_EQ(means[0], 90);
  EXPECT_DOUBLE_EQ(means[1], 128);
  EXPECT_DOUBLE_EQ(means[2], 200);
  EXPECT_EQ(bits[0], 90 - 25);  // each pixel keeps its distance from the mean
  EXPECT_EQ(bits[9], 0);        // padding untouched

  // A shift past the ends clamps.
  std::vector<uint8_t> bright = {250, 250, 250, 0, 10, 10, 10, 0};
  TintPixels(bright.data(), 1, 2, 4, RGB(250, 250, 250));
  EXPECT_EQ(bright[0], 255);
  EXPECT_EQ(bright[4], 130);
}

TEST_F(WizardDrawing, TheTileFollowsTheButtonFaceColour) {
  HWND page = Make("STATIC", "", 0);
  for (COLORREF face : {RGB(212, 208, 200), RGB(120, 160, 200)}) {
    SystemColours colours{{COLOR_BTNFACE, face}};
    RefreshBackgroundTile(page);
    HBITMAP tile = BackgroundTile();
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(BackgroundTileFace(), face);
    BITMAP size;
    GetObject(tile, sizeof size, &size);
    BITMAPINFO info;
    info.bmiHeader.biWidth = size.bmWidth;
    info.bmiHeader.biHeight = size.bmHeight;
    info.bmiHeader.biBitCount = 24;
    const size_t stride = (static_cast<size_t>(size.bmWidth) * 3 + 3) & ~size_t{3};
    std::vector<uint8_t> bits(stride * static_cast<size_t>(size.bmHeight));
    HDC dc = GetDC(page);
    ASSERT_EQ(GetDIBits(dc, tile, 0, static_cast<UINT>(size.bmHeight), bits.data(), &info, DIB_RGB_COLORS),
              size.bmHeight);
    ReleaseDC(page, dc);
    const auto means = Means(bits, size.bmWidth, size.bmHeight, stride);
    EXPECT_NEAR(means[0], GetBValue(face), 1.0);
    EXPECT_NEAR(means[1], GetGValue(face), 1.0);
    EXPECT_NEAR(means[2], GetRValue(face), 1.0);
    // The same colour again keeps the tile.
    RefreshBackgroundTile(page);
    EXPECT_EQ(BackgroundTile(), tile);
  }
}

TEST_F(WizardDrawing, TheBannerIsWhiteWithItsLinesAtTheirPlaces) {
  HWND banner = Make("STATIC", "", 0, 450, 60);
  Canvas canvas(450, 60);
  DRAWITEMSTRUCT item;
  item.hwndItem = banner;
  item.hDC = canvas.dc();
  item.rcItem = RECT{0, 0, 450, 60};
  FillRect(canvas.dc(), &item.rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  DrawBannerItem(item, {129, 130, 131});
  const RECT first = canvas.Inked(RECT{0, 0, 450, 22});
  const RECT second = canvas.Inked(RECT{0, 22, 450, 38});
  const RECT third = canvas.Inked(RECT{0, 38, 450, 60});
  EXPECT_EQ(canvas.At(0, 0), kWhite);
  EXPECT_EQ(canvas.At(449, 59), kWhite);
  EXPECT_GE(first.left, 8);
  EXPECT_LE(first.left, 10);
  EXPECT_GE(first.top, 4);
  EXPECT_GE(second.left, 24);
  EXPECT_LE(second.left, 26);
  EXPECT_GE(second.top, 24);
  EXPECT_GE(third.left, 24);
  EXPECT_GE(third.top, 40);
}

TEST_F(WizardDrawing, DisabledCaptionsAreEmbossed) {
  const COLORREF highlight = RGB(255, 0, 0), grey = RGB(0, 0, 255);
  SystemColours colours{{COLOR_BTNHIGHLIGHT, highlight}, {COLOR_GRAYTEXT, grey}};
  struct Case {
    const char* what;
    const char* className;
    DWORD style;
  };
  const Case cases[] = {{"label", "STATIC", SS_LEFT}, {"check box", "BUTTON", BS_AUTOCHECKBOX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND control = Make(c.className, "Lilt", c.style);
    for (bool enabled : {false, true}) {
      EnableWindow(control, enabled ? TRUE : FALSE);
      Canvas canvas(200, 20);
      if (std::string(c.className) == "STATIC") {
        DRAWITEMSTRUCT item;
        item.hwndItem = control;
        item.hDC = canvas.dc();
        item.rcItem = RECT{0, 0, 200, 20};
        DrawLabelItem(item, TRANSPARENT);
      } else {
        ASSERT_TRUE(PaintSkinnedButton(control, canvas.dc()));
      }
      const RECT all{0, 0, 200, 20};
      const RECT shadow = canvas.MostlyIn(highlight, all), text = canvas.MostlyIn(grey, all);
      if (enabled) {
        EXPECT_GT(shadow.left, shadow.right);  // none
        EXPECT_GT(text.left, text.right);
        continue;
      }
      ASSERT_LE(shadow.left, shadow.right);
      ASSERT_LE(text.left, text.right);
      // The grey caption lies over the highlight, one pixel up and to the left.
      EXPECT_EQ(shadow.right, text.right + 1);
      EXPECT_EQ(shadow.bottom, text.bottom + 1);
      EXPECT_EQ(shadow.left, text.left + 1);
      EXPECT_EQ(shadow.top, text.top + 1);
    }
  }
}

TEST_F(WizardDrawing, OnlyTheCheckMarkTogglesAnItem) {
  const RECT item{10, 20, 200, 36};
  const struct {
    int x, y;
    bool onMark;
  } points[] = {{12, 25, false}, {13, 25, true}, {27, 25, true},  {28, 25, false}, {15, 21, false},
                {15, 22, true},  {15, 35, true}, {15, 36, false}, {100, 25, false}};
  for (const auto& p : points) EXPECT_EQ(OnCheckMark(item, p.x, p.y), p.onMark) << p.x << "," << p.y;
}

// A name or media type longer than the list is wide stays inside its item, ending in "...",
// in the channel list (name, server and media lines) and in the media-type list; nothing is
// drawn past the item's right edge over what lies beside it.
TEST_F(WizardDrawing, LongItemTextsStayInsideTheirItems) {
  const std::string kLong = "A channel name far too long for the list of channels to show whole";
  ChannelItemLines lines;
  lines.server = "Server: relay.far.too.long.example.org.for.the.list; Proxy: proxy.example.org:8080";
  lines.mediaNames = {"Modem quality media type with a very long name", "Cable"};
  lines.media = "Media: " + lines.mediaNames[0] + "; Cable;";
  constexpr int kItemWidth = 180, kCanvasWidth = 420, kHeight = 48;
  const struct {
    const char* what;
    const ChannelItemLines* lines;  // null: the media-type list's row
  } kinds[] = {{"channel item", &lines}, {"media-type item", nullptr}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    HWND list = Make("LISTBOX", "", LBS_HASSTRINGS, kItemWidth, kHeight);
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kLong.c_str()));
    Canvas canvas(kCanvasWidth, kHeight);
    DRAWITEMSTRUCT item;
    item.hwndItem = list;
    item.hDC = canvas.dc();
    item.itemID = 0;
    item.itemAction = ODA_DRAWENTIRE;
    item.rcItem = RECT{0, 0, kItemWidth, k.lines ? kHeight : 18};
    if (k.lines)
      DrawChannelItem(item, k.lines);
    else
      DrawMediaTypeItem(item);
    const RECT inside = canvas.Inked(RECT{0, 0, kItemWidth, item.rcItem.bottom});
    EXPECT_GT(inside.right, kItemWidth / 2) << "the text is drawn";
    const RECT beyond = canvas.Inked(RECT{kItemWidth, 0, kCanvasWidth, kHeight});
    EXPECT_GT(beyond.left, beyond.right) << "ink from " << beyond.left << " past the item's edge at " << kItemWidth;
  }
}

// The media line of a channel item keeps every media type in view: when the line is too wide,
// the longest name is shortened (ending in "...") until it fits, so a long first name never
// pushes the second out of the item. A line that fits is left whole.
TEST_F(WizardDrawing, TheMediaLineKeepsEveryMediaTypeInView) {
  Canvas canvas(10, 10);
  HFONT font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Shell Dlg");
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  const std::string kLong = "Modem quality media type with a very long name";
  const struct {
    std::vector<std::string> names;
    int width;
    std::vector<std::string> starts;  // what the line must hold, in order
    bool shortened;
  } cases[] = {
      {{"Low", "High"}, 300, {"Media: Low; High;"}, false},
      {{kLong, "Cable"}, 170, {"Media: Modem", "...; Cable;"}, true},
      {{"Cable", kLong}, 170, {"Media: Cable; Modem", "...;"}, true},
      {{kLong, kLong + " too", "LAN"}, 200, {"Media: Mo", "; Mo", "; LAN;"}, true},
      {{"Привет мир и все его медиа", "LAN"}, 120, {"Media: П", "; LAN;"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names[0] + " at " + std::to_string(c.width));
    const std::string line = FitNamesLine(canvas.dc(), "Media:", c.names, c.width);
    SIZE size{};
    GetTextExtentPoint32(canvas.dc(), line.c_str(), static_cast<int>(line.size()), &size);
    EXPECT_LE(size.cx, c.width) << line;
    size_t at = 0;
    for (const std::string& part : c.starts) {
      const size_t found = line.find(part, at);
      ASSERT_NE(found, std::string::npos) << "\"" << part << "\" in \"" << line << "\"";
      at = found + part.size();
    }
    EXPECT_EQ(line.find("...") != std::string::npos, c.shortened) << line;
  }
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

TEST_F(WizardDrawing, SkinnedButtonsShowTheirSheetCells) {
  HBITMAP sheet = LoadBitmap(GetWizardResourceModule(), MAKEINTRESOURCE(kButtonSheetBitmap));
  ASSERT_NE(sheet, nullptr);
  HDC sheetDc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(sheetDc, sheet);
  BITMAP size;
  GetObject(sheet, sizeof size, &size);
  const int cw = size.bmWidth / 4, ch = size.bmHeight / 3;
  auto sameCell = [&](const Canvas& canvas, int dx, int dy, int column, int row, bool roundOnly) {
    int differ = 0;
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        const COLORREF cell = GetPixel(sheetDc, column * cw + x, row * ch + y);
        if (roundOnly && cell == kWhite) continue;  // around the round button the page shows
        if (canvas.At(dx + x, dy + y) != cell) ++differ;
      }
    return differ;
  };
  const struct {
    const char* what;
    DWORD style;
    WPARAM check;
    bool enabled;
    int dy, column, row;
    bool round;
  } cases[] = {
      {"clear check box", BS_AUTOCHECKBOX, BST_UNCHECKED, true, 0, 0, 0, false},
      {"checked check box", BS_AUTOCHECKBOX, BST_CHECKED, true, 0, 1, 0, false},
      {"clear radio", BS_AUTORADIOBUTTON, BST_UNCHECKED, true, 1, 0, 1, true},
      {"checked radio", BS_AUTORADIOBUTTON, BST_CHECKED, true, 1, 1, 1, true},
      {"disabled radio", BS_AUTORADIOBUTTON, BST_CHECKED, false, 1, 2, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND button = Make("BUTTON", "Choice", c.style);
    SendMessage(button, BM_SETCHECK, c.check, 0);
    EnableWindow(button, c.enabled ? TRUE : FALSE);
    Canvas canvas(200, 20);
    ASSERT_TRUE(PaintSkinnedButton(button, canvas.dc()));
    EXPECT_EQ(sameCell(canvas, 0, c.dy, c.column, c.row, c.round), 0);
    if (c.round) {
      EXPECT_EQ(canvas.At(0, 1), kWhite);  // the mask kept the page's corner
    }
  }
  // A group box is an etched frame 6 pixels below its top with the caption at x 8.
  HWND group = Make("BUTTON", "Video", BS_GROUPBOX, 120, 60);
  Canvas canvas(120, 60);
  ASSERT_TRUE(PaintSkinnedButton(group, canvas.dc()));
  EXPECT_NE(canvas.At(0, 30), kWhite);   // left edge
  EXPECT_NE(canvas.At(3, 6), kWhite);    // top edge before the caption
  EXPECT_NE(canvas.At(110, 6), kWhite);  // top edge after the caption
  EXPECT_EQ(canvas.Inked(RECT{7, 0, 60, 5}).left >= 8, true);
  // A push button is left to its own painting.
  EXPECT_FALSE(PaintSkinnedButton(Make("BUTTON", "Push", BS_PUSHBUTTON), canvas.dc()));
  SelectObject(sheetDc, old);
  DeleteDC(sheetDc);
  DeleteObject(sheet);
}

}  // namespace
}  // namespace Capture::Testing
