// Resources as data: the test program's own resources file, compiled at build time, gives back
// its strings, menus, accelerators, dialogs, pictures and typed data through the platform's
// calls; a file's mistakes are reported with their line; and a compiled text reads back the same
// as its source.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/BmpFile.h"
#include "platform/shell/Module.h"
#include "platform/ui/MenuCalls.h"
#include "platform/ui/ResourceCalls.h"
#include "platform/ui/ResourceText.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;

namespace {

// GetPixel works on a device context, so the bitmap is selected into a temporary memory one. The
// previous object goes back before DeleteDC, which leaves the bitmap free for the caller, who
// still owns it and deletes it.
COLORREF BitmapPixel(HBITMAP bitmap, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

}  // namespace

TEST(Resources, TheCompiledFileGivesBackWhatItDescribes) {
  // String 102 is read below through this handle and through a null one, so both must lead to the
  // same resources.
  HINSTANCE self = GetModuleHandle(nullptr);
  char buffer[64];
  // The result counts the characters copied without the terminating zero: "Tarvo test" gives 10.
  EXPECT_EQ(LoadString(self, 1, buffer, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "Tarvo test");
  EXPECT_EQ(LoadStringText(nullptr, 102), "Ünïcode ✓");
  // Sizes are in UTF-8 bytes. Of the 4 bytes, one is for the terminator; "Ü" takes two and "n"
  // one, which makes 3. The next letter needs two more and is left out whole.
  EXPECT_EQ(LoadString(self, 102, buffer, 4), 3);  // cut before a character that does not fit
  EXPECT_STREQ(buffer, "Ün");
  EXPECT_EQ(LoadString(self, 999, buffer, sizeof buffer), 0);

  // Pictures: the rows as drawn, the top row first; a scaled one repeats each pixel.
  HBITMAP bitmap = LoadBitmap(self, MAKEINTRESOURCE(110));
  ASSERT_NE(bitmap, nullptr);
  const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255),
                 white = RGB(255, 255, 255);
  // The two rows differ in every column, so a picture loaded upside down fails at the first pixel,
  // with white in place of red.
  const COLORREF rows[2][4] = {{red, green, blue, white}, {white, blue, green, red}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(BitmapPixel(bitmap, x, y), rows[y][x]) << x << "," << y;
  DeleteObject(bitmap);
  HBITMAP scaled = LoadBitmap(self, MAKEINTRESOURCE(111));
  BITMAP bm;
  ASSERT_TRUE(GetObject(scaled, sizeof bm, &bm));
  EXPECT_EQ(bm.bmWidth, 6);
  // The colour changes between columns 2 and 3, the middle of the 6, as it does when two drawn
  // pixels are each repeated three times.
  EXPECT_EQ(BitmapPixel(scaled, 2, 2), RGB(0, 0, 0));
  EXPECT_EQ(BitmapPixel(scaled, 3, 2), white);
  DeleteObject(scaled);

  // An icon keeps its transparent corners; LoadIcon shares one handle per size.
  HICON icon = static_cast<HICON>(LoadImage(self, MAKEINTRESOURCE(128), IMAGE_ICON, 4, 4, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info;
  ASSERT_TRUE(GetIconInfo(icon, &info));
  // In an icon's mask a white pixel lets the background through and a black one shows the colour
  // bitmap.
  EXPECT_EQ(BitmapPixel(info.hbmMask, 0, 0), white);  // transparent
  EXPECT_EQ(BitmapPixel(info.hbmMask, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(BitmapPixel(info.hbmColor, 1, 1), RGB(0x20, 0x40, 0x80));
  // GetIconInfo hands out bitmaps that the caller must delete. This is done before info is filled
  // again for the cursor, which would lose the handles.
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  DestroyIcon(icon);
  EXPECT_EQ(LoadIcon(self, MAKEINTRESOURCE(128)), LoadIcon(self, MAKEINTRESOURCE(128)));
  HCURSOR cursor = LoadCursor(self, MAKEINTRESOURCE(300));
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  // FALSE marks a cursor, for which the hotspot fields have a meaning.
  EXPECT_EQ(info.fIcon, FALSE);
  EXPECT_EQ(info.xHotspot, 1u);
  EXPECT_EQ(info.yHotspot, 2u);
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);

  // Typed data by type and name, names ignoring case.
  HRSRC label = FindResource(self, "rarareRAZUZ", "SHOTLABEL");
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(SizeofResource(self, label), 4u);
  // Compared by length because the data begins with a zero byte, where a string comparison would
  // stop. The size is asserted first so that the four bytes are there to read.
  EXPECT_EQ(std::memcmp(LockResource(LoadResource(self, label)), "\x00\xff\x7f\x80", 4), 0);
  EXPECT_EQ(FindResource(self, "RARARERAZUZ", "OTHER"), nullptr);

  // The menu: popups, items, a separator, a grayed and a checked item, a submenu.
  HMENU menu = LoadMenu(self, MAKEINTRESOURCE(129));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 3);
  EXPECT_EQ(GetMenuItemID(menu, 1), 32776u);
  HMENU help = GetSubMenu(menu, 2);
  EXPECT_EQ(GetMenuItemCount(help), 4);
  // MF_BYCOMMAND looks for the id in submenus too, while MF_BYPOSITION counts within the one menu.
  // The length of 12 includes the ampersand and the tab.
  EXPECT_EQ(GetMenuString(menu, 32772, buffer, sizeof buffer, MF_BYCOMMAND), 12);
  EXPECT_STREQ(buffer, "&Contents\tF1");
  EXPECT_EQ(GetMenuState(menu, 32773, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  EXPECT_EQ(GetMenuState(help, 1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(menu, 16, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(help, 3), 0), 200u);
  DestroyMenu(menu);
  EXPECT_FALSE(IsMenu(help));  // destroyed with its menu

  HACCEL accelerators = LoadAccelerators(self, MAKEINTRESOURCE(3));
  ACCEL entries[4];
  // There is room for 4 entries though 3 are expected, so a surplus entry would show in the count.
  ASSERT_EQ(CopyAcceleratorTable(accelerators, entries, 4), 3);
  EXPECT_EQ(entries[0].key, 'A');
  EXPECT_EQ(entries[0].fVirt, FVIRTKEY | FCONTROL);
  EXPECT_EQ(entries[1].key, VK_F1);
  DestroyAcceleratorTable(accelerators);

  // The dialog references below point into this set, so the shared pointer must stay alive as long
  // as they are used.
  std::shared_ptr<const ResourceSet> set = FindResources(self);
  ASSERT_TRUE(set);
  const DialogTemplate& login = set->dialogs.at(NameKey(136));
  EXPECT_EQ(login.cx, 203);
  ASSERT_EQ(login.items.size(), 7u);
  EXPECT_EQ(login.items[3].className, "Edit");
  EXPECT_EQ(login.items[3].style & (ES_PASSWORD | WS_TABSTOP | WS_BORDER),
            ES_PASSWORD | WS_TABSTOP | WS_BORDER);
  // Button kinds are numbers within a field, not separate flags, so the field is masked and
  // compared whole. BS_AUTORADIOBUTTON is 9 and contains the bit of BS_DEFPUSHBUTTON, which is 1;
  // testing that bit alone would accept both.
  EXPECT_EQ(login.items[4].style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  const DialogTemplate& plain = set->dialogs.at(NameKey(150));
  EXPECT_EQ(plain.items[4].style & WS_TABSTOP, 0u);  // "not WS_TABSTOP"
}

// Lines count from 1. An unclosed block is reported at the line that opened it, a missing colour
// at the picture row that uses it, and a wrong number of rows at the block's "end", where the
// count is known.
TEST(Resources, MistakesAreReportedWithTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"strings\n  1 \"a\"\n", "line 1: block without \"end\""},
      {"strings\n  one \"a\"\nend\n", "line 2: expected a number for a string id"},
      {"menu 1\n  item 5 \"x\" bold\nend\n", "line 2: unknown menu item flag \"bold\""},
      {"dialog 1 0 0 10 10\n  edit 5 \"\" 1 2 3 4 ES_FANCY\nend\n", "line 2: unknown style \"ES_FANCY\""},
      {"dialog 1 0 0 10 10\n  knob 5 \"\" 1 2 3 4\nend\n", "line 2: unknown control kind \"knob\""},
      {"bitmap 1 2 1\n  colors\n    a FF0000\n  end\n  \"ab\"\nend\n", "line 5: no colour for 'b'"},
      {"bitmap 1 2 2\n  colors\n    a FF0000\n  end\n  \"aa\"\nend\n",
       "line 6: the picture has 1 rows, not 2"},
      {"bitmap 1 file \"x.bmp\"\n", "line 1: files are read only when resources are compiled"},
      {"accelerators 1\n  5 ctrl Banana\nend\n", "line 2: unknown key \"Banana\""},
      {"strings\n  1 \"open\n", "line 2: bad quoted text"},
      {"widgets\n", "line 1: unknown block \"widgets\""},
  };
  for (const auto& c : cases) {
    ResourceSet set;
    std::string error;
    // The empty inputs carry no file reader, which is what makes the "bitmap 1 file" case fail.
    EXPECT_FALSE(ParseResourceText(c.text, ResourceInputs{}, &set, nullptr, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Parses twice: first from source, collecting the bytes of pictures and files as blocks, then from
// the rewritten text with those blocks supplied as assets. Both passes must give equal resources.
TEST(Resources, ACompiledTextReadsBackAsItsSource) {
  const char* source =
      "strings\n  7 \"seven\"\nend\n"
      "bitmap 5 2 1\n  colors\n    a 102030\n    b none\n  end\n  \"ab\"\nend\n"
      "icon 9\n  image 1 1\n    colors\n      x FFFFFF\n    end\n    \"x\"\n  end\nend\n"
      "data BLOB 3 file \"blob.bin\"\n";
  ResourceInputs inputs;
  inputs.readFile = [](const std::string& path, std::vector<uint8_t>* bytes) {
    if (path != "blob.bin") return false;
    *bytes = {1, 2, 3};
    return true;
  };
  ResourceSet original;
  std::vector<AssetBlock> blocks;
  std::string error;
  ASSERT_TRUE(ParseResourceText(source, inputs, &original, &blocks, &error)) << error;
  // The bitmap, the icon's image and the data file make one block each, numbered from 0 in source
  // order; the strings stay in the text.
  ASSERT_EQ(blocks.size(), 3u);
  const std::string compiled = ReplaceAssetBlocks(source, blocks);
  EXPECT_NE(compiled.find("bitmap 5 asset 0\n"), std::string::npos) << compiled;
  EXPECT_NE(compiled.find("  image asset 1\n"), std::string::npos) << compiled;
  EXPECT_NE(compiled.find("data BLOB 3 asset 2"), std::string::npos) << compiled;

  ResourceInputs assets;
  // The text refers to assets by index, so they must be added in the order of the blocks. No file
  // reader is set here: "blob.bin" has to come from asset 2.
  for (const AssetBlock& b : blocks) assets.assets.emplace_back(b.bytes.data(), b.bytes.size());
  ResourceSet back;
  ASSERT_TRUE(ParseResourceText(compiled, assets, &back, nullptr, &error)) << error;
  EXPECT_EQ(back.strings, original.strings);
  EXPECT_EQ(back.bitmaps, original.bitmaps);
  // A numeric id is stored under "#" and its digits, so icon 9 is found as "#9".
  EXPECT_EQ(back.icons.at("#9").images, original.icons.at("#9").images);
  EXPECT_EQ(back.data, original.data);
  // The picture itself: a 24-bit BMP file of the drawn colours.
  std::shared_ptr<Surface> picture = ReadBmp(back.bitmaps.at("#5").data(), back.bitmaps.at("#5").size());
  ASSERT_TRUE(picture);
  // The colour "102030" is written red first. Its three parts differ, so a mix-up with the
  // blue-first byte order of BMP files would show.
  EXPECT_EQ(picture->Pixel(0, 0), RGB(0x10, 0x20, 0x30));
}
