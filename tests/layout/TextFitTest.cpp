// Every program's fixed texts fit the controls that show them. Each dialog of every program's
// resources file is made as its program makes it, at its own font, and the text of each label,
// button, check box, radio button and group box is measured with the drawing layer's own text
// extent against the place the control draws it in (inside a button's edge, beside a check box's
// mark, on a group box's top line). A text that does not fit is cut short or ends in "..." on the
// screen. Menus: every popup fits the width of the screen its program runs on, and a dialog's
// menu bar fits the dialog's width. Texts the programs put into controls while they run, where
// they are always the same (the entries of fixed lists, fixed texts put into edits, a status
// line's texts), fit too: each list entry in its combo box's closed face and in its drop-down,
// each edit text in the edit's text area. Fields keep a gap to push buttons and to each other.
#include <gtest/gtest.h>
#include <strings.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Capture/Wizard/WizardPages.h"
#include "platform/ce/HandheldScreen.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Screen.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/ResourceText.h"
#include "platform/ui/Ui.h"
#include "zprlite/App/SettingsPages.h"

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
  out << m.file << ": " << m.where;
  if (m.text.empty() && m.needed.cx == 0 && m.needed.cy == 0) return out.str();  // a gap missing
  out << " \"" << m.text << "\" needs " << m.needed.cx << "x" << m.needed.cy << " pixels and has " << m.room.cx
      << "x" << m.room.cy;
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

bool IsClass(HWND w, const char* className) {
  char name[32] = {};
  GetClassName(w, name, sizeof name);
  return strcasecmp(name, className) == 0;
}

bool IsShown(HWND w) { return (GetWindowLongPtr(w, GWL_STYLE) & WS_VISIBLE) != 0; }

bool IsPushButton(HWND w) {
  const auto type = static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)) & BS_TYPEMASK;
  return IsClass(w, WC_BUTTON) && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

bool IsField(HWND w) { return IsClass(w, WC_EDIT) || IsClass(w, WC_COMBOBOX) || IsClass(w, WC_LISTBOX); }

// A field that touches a push button or another field (no pixel between them) reads as part of
// it: each visible edit, combo box and list box keeps a gap to every visible push button and to
// every other visible field. Each touching pair is reported once, the field first in the
// dialog's order first.
void CheckGaps(const std::string& file, const std::string& key, HWND dialog, std::vector<Misfit>* out) {
  for (HWND field = GetWindow(dialog, GW_CHILD); field != nullptr; field = GetWindow(field, GW_HWNDNEXT)) {
    if (!IsShown(field) || !IsField(field)) continue;
    RECT around;
    GetWindowRect(field, &around);
    InflateRect(&around, 1, 1);
    bool after = false;  // other fields are looked at once the pair's first is past
    for (HWND other = GetWindow(dialog, GW_CHILD); other != nullptr; other = GetWindow(other, GW_HWNDNEXT)) {
      if (other == field) {
        after = true;
        continue;
      }
      if (!IsShown(other) || !(IsPushButton(other) || (after && IsField(other)))) continue;
      RECT b, common;
      GetWindowRect(other, &b);
      if (IntersectRect(&common, &around, &b))
        out->push_back(Misfit{file,
                              "dialog " + Name(key) + " control " + std::to_string(GetDlgCtrlID(field)) +
                                  " touches control " + std::to_string(GetDlgCtrlID(other)),
                              "", SIZE{}, SIZE{}});
    }
  }
}

void CheckDialog(const std::string& file, const std::string& key, const DialogTemplate& t, HWND host,
                 std::vector<Misfit>* out) {
  HWND dialog = MakeDialog(t, host);
  ASSERT_NE(dialog, nullptr) << file << ": dialog " << Name(key) << " was not made";
  CheckGaps(file, key, dialog, out);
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

// Texts a program puts into one control of one of its dialogs while it runs.
struct RunTimeTexts {
  std::string file;
  std::string dialog;  // its name without the '#' of a number
  int control;
  std::vector<std::string> texts;
};

template <typename Rows>
std::vector<std::string> Labels(const Rows& rows) {
  std::vector<std::string> labels;
  for (const auto& row : rows) labels.push_back(row.Label);
  return labels;
}

std::vector<std::string> BandwidthLabels() {
  std::vector<std::string> labels;
  for (const auto& choice : ZPRLite::kBandwidths) labels.push_back(choice.label);
  return labels;
}

// Every fixed text the programs put into a control at run time.
std::vector<RunTimeTexts> ProgramsRunTimeTexts() {
  return {
      // Search User shows "@" between the user and domain parts of the address.
      {"pocketlite/App/pocketlite.resources", "132", 1018, {"@"}},
      // The capture settings' bandwidths.
      {"zprlite/App/zprlite.resources", "134", 2003, BandwidthLabels()},
      // The wizard's media-type editor: bit rates, codecs and picture sizes.
      {"outside/rvwzres/rvwzres.resources", "142", 1054, Labels(Capture::BitRateTable)},
      {"outside/rvwzres/rvwzres.resources", "142", 1040, Labels(Capture::VideoTypeTable)},
      {"outside/rvwzres/rvwzres.resources", "142", 1041, Labels(Capture::AudioTypeTable)},
      {"outside/rvwzres/rvwzres.resources", "142", 1053, Labels(Capture::ImageSizeTable)},
      // The recorder's status line: its fixed texts and the widest of its filled-in ones (a full
      // buffer, the statistics of a fast recording).
      {"TarvoXIE/Recorder/Recorder.resources",
       "122",
       410,
       {"Stopped...", "Connecting: waiting for key sequence...", "Buffering: 100%...",
        "playing: 30.0 fps, 1024.0 kbit/s", "Uploaded.", "Upload failed."}},
  };
}

void AddMisfit(const std::string& file, const std::string& where, const TextPlace& place, std::vector<Misfit>* out) {
  const SIZE needed = Needed(place);
  const SIZE room{place.area.right - place.area.left, place.area.bottom - place.area.top};
  if (needed.cx > room.cx || needed.cy > room.cy) out->push_back(Misfit{file, where, place.text, needed, room});
}

// Puts each text into its control as the program does (an edit's text, a combo box's entry
// chosen) and measures it where the control shows it: an edit's text area; a combo box's closed
// face and the entry's row in its drop-down list.
void CheckRunTimeTexts(const std::string& file, const std::string& key, const DialogTemplate& t, HWND host,
                       const std::vector<RunTimeTexts>& all, std::vector<Misfit>* out) {
  std::vector<const RunTimeTexts*> mine;
  for (const RunTimeTexts& r : all)
    if (r.file == file && r.dialog == Name(key)) mine.push_back(&r);
  if (mine.empty()) return;
  HWND dialog = MakeDialog(t, host);
  ASSERT_NE(dialog, nullptr) << file << ": dialog " << Name(key) << " was not made";
  for (const RunTimeTexts* r : mine) {
    HWND control = GetDlgItem(dialog, r->control);
    const std::string where = "dialog " + Name(key) + " control " + std::to_string(r->control);
    ASSERT_NE(control, nullptr) << file << ": " << where << " does not exist";
    const bool combo = IsClass(control, WC_COMBOBOX);
    if (combo) {
      SendMessage(control, CB_RESETCONTENT, 0, 0);
      for (const std::string& text : r->texts)
        SendMessage(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    for (size_t i = 0; i < r->texts.size(); ++i) {
      if (combo)
        SendMessage(control, CB_SETCURSEL, i, 0);
      else
        SetWindowText(control, r->texts[i].c_str());
      TextPlace place;
      ASSERT_TRUE(ControlTextPlace(control, 0, &place)) << file << ": " << where << " shows no text";
      AddMisfit(file, where, place, out);
      if (combo && ControlTextPlace(control, 1, &place)) AddMisfit(file, where + " drop-down", place, out);
    }
  }
  DestroyWindow(dialog);
}

// Every misfit of one program's resources.
std::vector<Misfit> CheckResources(const std::string& file, const ResourceSet& set,
                                   const std::vector<RunTimeTexts>& runTime = ProgramsRunTimeTexts()) {
  std::vector<Misfit> misfits;
  // The parent of child dialogs (property pages, panes), as their programs give them one.
  HWND host = CreateWindowEx(0, WC_STATIC, "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  for (const auto& [key, t] : set.dialogs) CheckDialog(file, key, t, host, &misfits);
  for (const auto& [key, t] : set.dialogs) CheckRunTimeTexts(file, key, t, host, runTime, &misfits);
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

// Texts put in at run time: a centred edit too narrow for its "@" and a combo box too narrow for
// a long entry are reported (the combo box in its closed face and in its drop-down), and the same
// controls wide enough are not. A list's other entries are measured too, not only its first.
TEST(TextFit, MeasuresTextsProgramsPutIntoEditsAndLists) {
  constexpr const char* kLong = "High speed wireless (GPRS) (50 kbit/s)";
  const struct {
    const char* what;
    int editWidth;
    int comboWidth;
    std::vector<std::string> where;
  } cases[] = {
      {"narrow", 10, 100,
       {"dialog 1 control 11", "dialog 1 control 12", "dialog 1 control 12 drop-down"}},
      {"wide", 14, 170, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResourceSet set;
    DialogTemplate& t = set.dialogs["#1"];
    t.cx = 260;
    t.cy = 100;
    t.items.push_back(DialogItemTemplate{WC_EDIT, "", 11, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_READONLY | ES_CENTER,
                                         0, 4, 4, c.editWidth, 13});
    t.items.push_back(DialogItemTemplate{WC_COMBOBOX, "", 12, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL,
                                         0, 4, 24, c.comboWidth, 80});
    const std::vector<RunTimeTexts> texts = {{"fixture", "1", 11, {"@"}}, {"fixture", "1", 12, {"Short", kLong}}};
    std::vector<std::string> where;
    for (const Misfit& m : CheckResources("fixture", set, texts)) where.push_back(m.where);
    EXPECT_EQ(where, c.where);
  }
}

// An edit whose bottom meets a push button's top (the Connect dialog's buffer field on its
// buttons) is reported, and so is a field that meets another field side by side or one above
// the other (the media-type editor's bit rate list on its frame rate field); a dialog unit
// between them is enough. A label or check box beside a field is no field.
TEST(TextFit, FieldsKeepAGapToPushButtonsAndToEachOther) {
  const DWORD kList = WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL;
  const DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER;
  const struct {
    const char* what;
    DialogItemTemplate second;
    bool touches;
  } cases[] = {
      {"push button below, touching", {WC_BUTTON, "OK", 12, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 4, 16, 50, 14}, true},
      {"push button below, a unit away", {WC_BUTTON, "OK", 12, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 4, 17, 50, 14}, false},
      {"edit beside, touching", {WC_EDIT, "", 12, kEdit, 0, 64, 4, 30, 12}, true},
      {"edit beside, a unit away", {WC_EDIT, "", 12, kEdit, 0, 65, 4, 30, 12}, false},
      {"combo box beside, touching", {WC_COMBOBOX, "", 12, kList, 0, 64, 4, 30, 60}, true},
      {"combo box below, touching", {WC_COMBOBOX, "", 12, kList, 0, 4, 16, 60, 60}, true},
      {"combo box below, a unit away", {WC_COMBOBOX, "", 12, kList, 0, 4, 17, 60, 60}, false},
      {"list box below, touching", {WC_LISTBOX, "", 12, kEdit, 0, 4, 16, 60, 20}, true},
      {"label beside, touching", {WC_STATIC, "Kbit/s", 12, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 64, 6, 30, 8}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResourceSet set;
    DialogTemplate& t = set.dialogs["#1"];
    t.cx = 120;
    t.cy = 60;
    t.items.push_back(DialogItemTemplate{WC_EDIT, "", 11, kEdit, 0, 4, 4, 60, 12});
    t.items.push_back(c.second);
    std::vector<std::string> where;
    for (const Misfit& m : CheckResources("fixture", set)) where.push_back(m.where);
    EXPECT_EQ(where, c.touches ? std::vector<std::string>{"dialog 1 control 11 touches control 12"}
                               : std::vector<std::string>{});
  }
}
