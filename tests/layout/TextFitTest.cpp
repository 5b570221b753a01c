// Every program's fixed texts fit the controls that show them. Each dialog of every program's
// resources file is made as its program makes it, at its own font, and the text of each label,
// button, check box, radio button and group box is measured with the drawing layer's own text
// extent against the place the control draws it in (inside a button's edge, beside a check box's
// mark, on a group box's top line). A text that does not fit is cut short or ends in "..." on the
// screen. Menus: every popup fits the width of the screen its program runs on, and a dialog's
// menu bar fits the dialog's width.
#include <gtest/gtest.h>
#include <strings.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ce/HandheldScreen.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Screen.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/ResourceText.h"
#include "platform/ui/Ui.h"

using namespace platform;

namespace {

// A text that does not fit where it is shown.
struct Misfit {
  std::string file;   // the resources file, from the source folder
  std::string where;  // "dialog 133 control 1022", "menu 102 popup Tools", "menu 100 bar"
  std::string text;
  SIZE needed;
  SIZE room;
};

std::string Describe(const Misfit& m) {
  std::ostringstream out;
  out << m.file << ": " << m.where << " \"" << m.text << "\" needs " << m.needed.cx << "x" << m.needed.cy
      << " pixels and has " << m.room.cx << "x" << m.room.cy;
  return out.str();
}

// Misfits that the layout the programs must keep leaves no room to mend, and why (each also in
// the README's known faults). Every program's texts fit at present.
struct Allowed {
  const char* file;
  const char* where;
  const char* why;
};
const std::vector<Allowed> kAllowed = {};

bool IsAllowed(const Misfit& m) {
  for (const Allowed& a : kAllowed)
    if (m.file == a.file && m.where == a.where) return true;
  return false;
}

// Programs that run on the handheld's screen, by the folder of their resources file.
constexpr const char* kHandheldFolders[] = {"pocketlite/", "norvane/", "rv_pocket/", "videomail/"};

int ScreenWidthFor(const std::string& file) {
  for (const char* folder : kHandheldFolders)
    if (file.rfind(folder, 0) == 0) return ce::kHandheldScreenWidth;
  return kDefaultScreenWidth;
}

std::string Name(const std::string& key) { return !key.empty() && key[0] == '#' ? key.substr(1) : key; }

// What a text needs when laid out as its place lays it out, without being cut short.
SIZE Needed(const TextPlace& place) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, place.font);
  RECT r = place.area;
  DrawText(dc, place.text.c_str(), -1, &r, (place.format & ~(DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) | DT_CALCRECT);
  SelectObject(dc, old);
  DeleteDC(dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

INT_PTR QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// The dialog as its program makes it, hidden. The copy of the template never fails for a control
// of a class only its program registers, and shows owner-drawn buttons as push buttons: the
// programs' skins draw those captions on a button face within the same margins or wider ones.
HWND MakeDialog(const DialogTemplate& original, HWND host) {
  DialogTemplate t = original;
  t.style = (t.style & ~WS_VISIBLE) | DS_NOFAILCREATE;
  t.className.clear();
  t.menu.clear();
  for (DialogItemTemplate& item : t.items)
    if (strcasecmp(item.className.c_str(), WC_BUTTON) == 0 && (item.style & BS_TYPEMASK) == BS_OWNERDRAW)
      item.style = (item.style & ~BS_TYPEMASK) | BS_PUSHBUTTON;
  return CreateDialogIndirectParam(nullptr, &t, (t.style & WS_CHILD) ? host : nullptr, QuietProc, 0);
}

void CheckDialog(const std::string& file, const std::string& key, const DialogTemplate& t, HWND host,
                 std::vector<Misfit>* out) {
  HWND dialog = MakeDialog(t, host);
  ASSERT_NE(dialog, nullptr) << file << ": dialog " << Name(key) << " was not made";
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    TextPlace place;
    if (!ControlTextPlace(c, 0, &place) || place.text.empty()) continue;
    const SIZE needed = Needed(place);
    const SIZE room{place.area.right - place.area.left, place.area.bottom - place.area.top};
    if (needed.cx > room.cx || needed.cy > room.cy)
      out->push_back(Misfit{file, "dialog " + Name(key) + " control " + std::to_string(GetDlgCtrlID(c)),
                            place.text, needed, room});
  }
  DestroyWindow(dialog);
}

void CheckPopups(const std::string& file, const std::string& menuName, HMENU menu, int screenWidth,
                 std::vector<Misfit>* out) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    HMENU popup = GetSubMenu(menu, i);
    if (popup == nullptr) continue;
    char text[256] = {};
    GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const SIZE size = PopupMenuSize(popup);
    if (size.cx > screenWidth)
      out->push_back(Misfit{file, "menu " + menuName + " popup " + text, text, size, SIZE{screenWidth, size.cy}});
    CheckPopups(file, menuName, popup, screenWidth, out);
  }
}

// A dialog's menu bar: its items side by side in one row across the dialog.
void CheckBar(const std::string& file, const std::string& menuName, HMENU menu, HWND dialog,
              std::vector<Misfit>* out) {
  const std::vector<RECT> items = MenuBarItemRects(menu, RECT{0, 0, 1 << 20, GetSystemMetrics(SM_CYMENU)});
  RECT client;
  GetClientRect(dialog, &client);
  if (!items.empty() && items.back().right > client.right)
    out->push_back(Misfit{file, "menu " + menuName + " bar", "", SIZE{items.back().right, items.back().bottom},
                          SIZE{client.right, items.back().bottom}});
}

// Every misfit of one program's resources.
std::vector<Misfit> CheckResources(const std::string& file, const ResourceSet& set) {
  std::vector<Misfit> misfits;
  // The parent of child dialogs (property pages, panes), as their programs give them one.
  HWND host = CreateWindowEx(0, WC_STATIC, "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  for (const auto& [key, t] : set.dialogs) CheckDialog(file, key, t, host, &misfits);
  for (const auto& [key, t] : set.menus) {
    HMENU menu = LoadMenuIndirect(&t);
    CheckPopups(file, Name(key), menu, ScreenWidthFor(file), &misfits);
    DestroyMenu(menu);
  }
  for (const auto& [key, t] : set.dialogs) {
    const auto named = set.menus.find(t.menu);
    if (t.menu.empty() || named == set.menus.end()) continue;
    HWND dialog = MakeDialog(t, host);
    HMENU menu = LoadMenuIndirect(&named->second);
    CheckBar(file, Name(named->first), menu, dialog, &misfits);
    DestroyMenu(menu);
    DestroyWindow(dialog);
  }
  DestroyWindow(host);
  return misfits;
}

std::vector<std::string> ProgramResourceFiles() {
  std::ifstream list(PROGRAM_RESOURCES_LIST);
  std::vector<std::string> files;
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) files.push_back(line);
  return files;
}

bool ParseFile(const std::string& file, ResourceSet* set, std::string* error) {
  std::ifstream in(std::string(SOURCE_DIR) + "/" + file, std::ios::binary);
  if (!in) {
    *error = "cannot be read";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  ResourceInputs inputs;
  // Pictures play no part in the layouts' texts.
  inputs.readFile = [](const std::string&, std::vector<uint8_t>*) { return true; };
  return ParseResourceText(text.str(), inputs, set, nullptr, error);
}

}  // namespace

TEST(TextFit, EveryProgramsFixedTextsFitTheirControls) {
  const std::vector<std::string> files = ProgramResourceFiles();
  ASSERT_FALSE(files.empty()) << "no list at " << PROGRAM_RESOURCES_LIST;
  std::vector<Misfit> misfits;
  for (const std::string& file : files) {
    ResourceSet set;
    std::string error;
    ASSERT_TRUE(ParseFile(file, &set, &error)) << file << ": " << error;
    for (Misfit& m : CheckResources(file, set)) misfits.push_back(std::move(m));
  }
  for (const Misfit& m : misfits)
    if (!IsAllowed(m)) ADD_FAILURE() << Describe(m);
  // An allowance the layouts no longer need goes.
  for (const Allowed& a : kAllowed) {
    bool seen = false;
    for (const Misfit& m : misfits) seen = seen || (m.file == a.file && m.where == a.where);
    EXPECT_TRUE(seen) << a.file << ": " << a.where << " fits now; its allowance (" << a.why << ") goes";
  }
}

// The check allows for what each control draws besides its text: a caption that fits a label of
// a width does not fit a button, check box, radio button or group box of that width, and fits all
// of them with room for their edges, marks and margins. A wrapping label fits its words on as
// many lines as it is high, and no single word wider than itself.
TEST(TextFit, AllowsForEachControlsEdgesMarksAndMargins) {
  constexpr const char* kCaption = "Use Viewer Password";
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Shell Dlg");
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent;
  GetTextExtentPoint32(dc, kCaption, 19, &extent);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  // The dialog units whose pixels (6 to 4 units at this font) just hold the text, and ample ones.
  const int tight = (extent.cx * 4 + 5) / 6, ample = tight + 40;

  const struct {
    const char* kind;
    const char* className;
    DWORD style;
    bool fitsTight;
  } kinds[] = {
      {"label", WC_STATIC, SS_LEFT, true},
      {"single-line label", WC_STATIC, SS_LEFTNOWORDWRAP, true},
      {"push button", WC_BUTTON, BS_PUSHBUTTON, false},
      {"default button", WC_BUTTON, BS_DEFPUSHBUTTON, false},
      {"check box", WC_BUTTON, BS_AUTOCHECKBOX, false},
      {"radio button", WC_BUTTON, BS_AUTORADIOBUTTON, false},
      {"group box", WC_BUTTON, BS_GROUPBOX, false},
  };
  for (const auto& k : kinds) {
    for (const int width : {tight, ample}) {
      SCOPED_TRACE(testing::Message() << k.kind << ", " << width << " units wide");
      ResourceSet set;
      DialogTemplate& t = set.dialogs["#1"];
      t.cx = ample + 20;
      t.cy = 60;
      t.items.push_back(
          DialogItemTemplate{k.className, kCaption, 10, WS_CHILD | WS_VISIBLE | k.style, 0, 4, 4, width, 20});
      const std::vector<Misfit> misfits = CheckResources("fixture", set);
      const bool fits = width == ample || k.fitsTight;
      ASSERT_EQ(misfits.size(), fits ? 0u : 1u);
      if (!fits) {
        EXPECT_EQ(misfits[0].where, "dialog 1 control 10");
        EXPECT_EQ(misfits[0].text, kCaption);
        EXPECT_GT(misfits[0].needed.cx, misfits[0].room.cx);
      }
    }
  }

  // Wrapping: two words on two lines fit a label two lines high and not one a line high; a word
  // wider than the label never fits.
  const struct {
    const char* text;
    int cy;
    bool fits;
  } wraps[] = {
      {"Use Viewer Password", 18, true},
      {"Use Viewer Password", 8, false},
      {"UseViewerPasswordUseViewerPassword", 40, false},
  };
  for (const auto& w : wraps) {
    SCOPED_TRACE(testing::Message() << '"' << w.text << "\" " << w.cy << " units high");
    ResourceSet set;
    DialogTemplate& t = set.dialogs["#1"];
    t.cx = 200;
    t.cy = 60;
    t.items.push_back(
        DialogItemTemplate{WC_STATIC, w.text, 10, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 4, 4, tight * 2 / 3, w.cy});
    EXPECT_EQ(CheckResources("fixture", set).empty(), w.fits);
  }
}

// Menus: a popup wider than a handheld's screen is reported for a handheld program only, and a
// dialog's menu bar wider than the dialog is reported.
TEST(TextFit, MenusFitTheirScreenAndTheirDialog) {
  ResourceSet set;
  MenuTemplate& menu = set.menus["#100"];
  MenuTemplateItem popup{"&Wide", 0, MF_POPUP, {}};
  popup.items.push_back(MenuTemplateItem{std::string(60, 'W'), 1, 0, {}});
  menu.items.push_back(popup);
  for (const char* name : {"&File", "&Edit", "&View", "&Tools", "&Help"})
    menu.items.push_back(MenuTemplateItem{name, 2, 0, {}});
  DialogTemplate& t = set.dialogs["#1"];
  t.cx = 60;
  t.cy = 40;
  t.menu = "#100";

  std::vector<std::string> handheld, desktop;
  for (const Misfit& m : CheckResources("pocketlite/fixture.resources", set)) handheld.push_back(m.where);
  for (const Misfit& m : CheckResources("deskviewer/fixture.resources", set)) desktop.push_back(m.where);
  EXPECT_EQ(handheld, (std::vector<std::string>{"menu 100 popup &Wide", "menu 100 bar"}));
  EXPECT_EQ(desktop, (std::vector<std::string>{"menu 100 bar"}));

  t.cx = 400;
  EXPECT_TRUE(CheckResources("deskviewer/fixture.resources", set).empty());
}
