// The control gallery: one dialog with every standard control, a menu bar, a toolbar and a
// status bar, for people to look at and for scripts that drive the window layer on a display.
//
//   uigallery                  shows the gallery on the display (SDL_VIDEODRIVER picks the driver)
//   uigallery --screenshot F   draws it without a display, saves it as the PNG file F and prints
//                              the window tree
//
// Typing a name and pressing Apply writes a greeting into the line above the buttons and the
// status bar; the slider drives the progress bar; the owner-drawn button cycles the colour of the
// owner-drawn strip; a right click opens a context menu. Help, Tips window opens a modeless window
// the gallery owns, which stands in front of it and goes and comes back with it.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/core/ProgramUsage.h"
#include "platform/shell/Module.h"
#include "platform/shell/ProgramMain.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/StopSignalClose.h"
#include "platform/ui/Ui.h"
#include "platform/ui/automation/AutomationEndpoint.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"

using namespace platform;

namespace {

// Dialogs, menus, strings and the icon are looked up by type and number, so kGalleryDialog and
// kGalleryMenu can both be 100. Commands and controls have no such split: both reach Command as
// the low word of WM_COMMAND, so their numbers must differ from each other and from IDCANCEL.
enum : int {
  kGalleryDialog = 100,
  kGalleryMenu = 100,
  kContextMenu = 101,
  kTipsDialog = 101,
  kGalleryIcon = 128,
  kHelloFormat = 3,
  // Menu commands
  kOpen = 200,
  kMessage = 201,
  kExit = 202,
  kShowToolbar = 210,
  kShowStatus = 211,
  kSmall = 212,
  kLarge = 213,
  kReset = 220,
  kAbout = 230,
  kTips = 231,
  // Controls
  kName = 1001,
  kPassword = 1002,
  kPort = 1003,
  kNotes = 1005,
  kRecord = 1101,
  // kLow to kHigh must stay consecutive: Reset hands the two ends to CheckRadioButton, which
  // clears each button between them.
  kLow = 1102,
  kMedium = 1103,
  kHigh = 1104,
  kCamera = 1105,
  kSize = 1106,
  kChannels = 1107,
  kVolume = 1201,
  kLevel = 1202,
  kStrip = 1205,
  kSwatchList = 1206,
  kResult = 1301,
  kColour = 1302,
  kClear = 1303,
  kApply = 1304,
  kToolbar = 1400,
  kStatus = 1401,
  kTipsClose = 1501,
};

struct Swatch {
  const char* name;
  COLORREF color;
};
// The order matters: the strip's index counts into this table, and the starting value 4 means
// Blue.
constexpr Swatch kSwatches[] = {{"Red", RGB(0xD0, 0x30, 0x2A)},   {"Orange", RGB(0xF0, 0x90, 0x20)},
                                {"Green", RGB(0x3C, 0xA0, 0x48)}, {"Teal", RGB(0x20, 0x98, 0x98)},
                                {"Blue", RGB(0x2A, 0x5D, 0xA8)},  {"Purple", RGB(0x80, 0x48, 0xB0)}};
constexpr int kSwatchCount = static_cast<int>(sizeof kSwatches / sizeof kSwatches[0]);

HINSTANCE Module() { return GetModuleHandle(nullptr); }

// What the window procedures and drawing functions share. MakeBars fills in the two bars, and the
// strip's index and the tips handle change as commands arrive.
struct Gallery {
  HWND toolbar = nullptr;
  HWND status = nullptr;
  // Stays within 0 to kSwatchCount - 1, since the drawing code indexes kSwatches with it
  // unchecked.
  int strip = 4;  // the swatch the owner-drawn strip shows
  HWND tips = nullptr;  // the modeless tips window, while it is open
};
Gallery g_gallery;

// The part number may carry a drawing flag such as SBT_NOBORDERS in its higher bits. SendMessage
// returns after the bar has handled the text, so a temporary string is good enough here.
void Status(int part, const std::string& text) {
  SendMessage(g_gallery.status, SB_SETTEXT, static_cast<WPARAM>(part),
              reinterpret_cast<LPARAM>(text.c_str()));
}

// Text longer than 255 characters is cut to fit the buffer, and an empty control gives an empty
// string.
std::string ItemText(HWND dialog, int id) {
  char text[256] = "";
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

// Has to run before Reset, which writes to the status bar through g_gallery.status. Both bars are
// created with no size.
void MakeBars(HWND dialog) {
  g_gallery.toolbar =
      CreateWindowEx(0, TOOLBARCLASSNAME, "", WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST, 0, 0, 0, 0,
                     dialog, reinterpret_cast<HMENU>(static_cast<intptr_t>(kToolbar)), Module(), nullptr);
  // The toolbar must know the size of the button structure before any buttons are added.
  SendMessage(g_gallery.toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  // The list of names ends at an empty string: the written \0 after "About" and the literal's own
  // terminator make the two zeros it needs. The result is the index of the first name added.
  const LRESULT first = SendMessage(g_gallery.toolbar, TB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>("Open\0Message\0Reset\0About\0"));
  TBBUTTON buttons[5];
  const int commands[] = {kOpen, kMessage, 0, kReset, kAbout};
  // text counts real buttons only, so the separator uses up no name: Open gets first + 0, Message
  // first + 1, Reset first + 2 and About first + 3.
  for (int i = 0, text = 0; i < 5; ++i) {
    buttons[i].idCommand = commands[i];
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].fsStyle = commands[i] == 0 ? BTNS_SEP : BTNS_BUTTON | BTNS_AUTOSIZE;
    buttons[i].iString = commands[i] == 0 ? 0 : first + text++;
  }
  SendMessage(g_gallery.toolbar, TB_ADDBUTTONS, 5, reinterpret_cast<LPARAM>(buttons));
  SendMessage(g_gallery.toolbar, TB_AUTOSIZE, 0, 0);

  g_gallery.status =
      CreateWindowEx(0, STATUSCLASSNAME, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, dialog,
                     reinterpret_cast<HMENU>(static_cast<intptr_t>(kStatus)), Module(), nullptr);
  RECT client;
  GetClientRect(dialog, &client);
  // Right edges of the three parts, with -1 meaning up to the bar's end. In a client area 600 wide
  // the parts end at 370, 510 and the border.
  const int rights[] = {client.right - 230, client.right - 90, -1};
  SendMessage(g_gallery.status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(rights));
  Status(2 | SBT_NOBORDERS, "Gallery 1.0");
}

// Puts every control back as the gallery starts.
void Reset(HWND dialog) {
  SetDlgItemText(dialog, kName, "");
  SetDlgItemText(dialog, kPassword, "");
  SetDlgItemText(dialog, kPort, "8080");
  SetDlgItemText(dialog, kNotes, "Notes wrap and scroll.\r\nSecond line\r\nThird line");
  CheckDlgButton(dialog, kRecord, BST_UNCHECKED);
  CheckRadioButton(dialog, kLow, kHigh, kMedium);

  // The lists are emptied before they are filled, because Reset also runs on the Reset command and
  // would otherwise add each entry again.
  SendDlgItemMessage(dialog, kCamera, CB_RESETCONTENT, 0, 0);
  for (const char* camera : {"Front door", "Garage", "Garden", "Hall"})
    SendDlgItemMessage(dialog, kCamera, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(camera));
  SendDlgItemMessage(dialog, kCamera, CB_SETCURSEL, 0, 0);
  SendDlgItemMessage(dialog, kSize, CB_RESETCONTENT, 0, 0);
  for (const char* size : {"320 x 240", "640 x 480", "1280 x 720"})
    SendDlgItemMessage(dialog, kSize, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size));
  // Index 1 is "640 x 480".
  SendDlgItemMessage(dialog, kSize, CB_SETCURSEL, 1, 0);

  SendDlgItemMessage(dialog, kChannels, LB_RESETCONTENT, 0, 0);
  for (int i = 1; i <= 8; ++i) {
    const std::string channel = "Channel " + std::to_string(i);
    SendDlgItemMessage(dialog, kChannels, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(channel.c_str()));
  }
  SendDlgItemMessage(dialog, kChannels, LB_SETCURSEL, 0, 0);
  SendDlgItemMessage(dialog, kSwatchList, LB_RESETCONTENT, 0, 0);
  for (const Swatch& s : kSwatches) {
    // The colour is attached at the index the list returns, not at a loop count, so it stays with
    // its name even if the list places items in an order of its own.
    const LRESULT index =
        SendDlgItemMessage(dialog, kSwatchList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.name));
    // DrawSwatch gets this value back as itemData and needs no lookup in kSwatches.
    SendDlgItemMessage(dialog, kSwatchList, LB_SETITEMDATA, static_cast<WPARAM>(index),
                       static_cast<LPARAM>(s.color));
  }

  SendDlgItemMessage(dialog, kVolume, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
  SendDlgItemMessage(dialog, kVolume, TBM_SETPAGESIZE, 0, 10);
  SendDlgItemMessage(dialog, kVolume, TBM_SETPOS, TRUE, 40);
  SendDlgItemMessage(dialog, kLevel, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  // The slider, the progress bar and the "Volume 40" text below show one value. WM_HSCROLL keeps
  // them in step when the user drags; here all three are set by hand and must agree.
  SendDlgItemMessage(dialog, kLevel, PBM_SETPOS, 40, 0);
  g_gallery.strip = 4;
  InvalidateRect(GetDlgItem(dialog, kStrip), nullptr, TRUE);

  SetDlgItemText(dialog, kResult, "Type a name and press Apply.");
  Status(0, "Ready");
  Status(1, "Volume 40");
}

// Reads the controls, builds one line from them and shows it in kResult. An empty name changes
// nothing: the user is told and the focus goes back to the name.
void Apply(HWND dialog) {
  const std::string name = ItemText(dialog, kName);
  if (name.empty()) {
    MessageBox(dialog, "Please type a name first.", "Control gallery", MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(dialog, kName));
    return;
  }
  // Medium is also the answer when no button of the group is checked.
  const char* quality = IsDlgButtonChecked(dialog, kLow)    ? "low"
                        : IsDlgButtonChecked(dialog, kHigh) ? "high"
                                                            : "medium";
  char format[128] = "";
  // The string resource is used as a printf format, so its conversions must match the arguments
  // below in order: a string, an int and two strings. The compiler cannot check this, so change
  // both together.
  LoadString(Module(), kHelloFormat, format, sizeof format);
  char line[512];
  // A port that is not a number reads as 0, since no success flag is asked for. A line longer than
  // 511 characters is cut.
  std::snprintf(line, sizeof line, format, name.c_str(),
                static_cast<int>(GetDlgItemInt(dialog, kPort, nullptr, FALSE)), quality,
                ItemText(dialog, kCamera).c_str());
  SetDlgItemText(dialog, kResult, line);
  Status(0, "Applied for " + name);
}

// Reports the chosen path in the status bar; the file itself is not opened.
void OpenFile(HWND dialog) {
  char path[1024] = "";
  OPENFILENAME ofn;
  ofn.hwndOwner = dialog;
  // Pairs of a label and its patterns, each ended by a zero. The literal's own terminator adds the
  // extra zero that ends the list.
  ofn.lpstrFilter = "Pictures (*.png;*.bmp)\0*.png;*.bmp\0All files (*.*)\0*.*\0";
  ofn.nFilterIndex = 1;
  // The buffer works both ways: its content is the name first offered, here none, and the chosen
  // path comes back in it.
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrTitle = "Open a picture";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  Status(0, GetOpenFileName(&ofn) ? std::string("Chose ") + path : std::string("No file chosen"));
}

// The menu's check mark is the record of whether a bar is shown, and the bar is made to follow it.
// The mark and the bar therefore have to agree at the start, or the first toggle changes just the
// mark.
void ToggleBar(HWND dialog, int command, HWND bar) {
  HMENU menu = GetMenu(dialog);
  const bool shown = (GetMenuState(menu, static_cast<UINT>(command), MF_BYCOMMAND) & MF_CHECKED) == 0;
  CheckMenuItem(menu, static_cast<UINT>(command), MF_BYCOMMAND | (shown ? MF_CHECKED : MF_UNCHECKED));
  ShowWindow(bar, shown ? SW_SHOW : SW_HIDE);
}

// The tips window is modeless, so it closes with DestroyWindow; EndDialog is for modal dialogs.
INT_PTR TipsProc(HWND tips, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
      // IsDialogMessage turns Esc into IDCANCEL, so the key closes the window as the button does.
      if (LOWORD(wParam) == kTipsClose || LOWORD(wParam) == IDCANCEL) DestroyWindow(tips);
      return TRUE;
    // Clearing the handle lets the next Tips command create a new window and keeps main's loop
    // from using a destroyed one. This also runs when the window goes down with its owner.
    case WM_DESTROY: g_gallery.tips = nullptr; return FALSE;
    default: return FALSE;
  }
}

// Menu entries, toolbar buttons, accelerators and controls all arrive here by id. The notification
// code is looked at for the two lists and the camera box alone.
void Command(HWND dialog, int id, int code) {
  switch (id) {
    case kApply: Apply(dialog); break;
    case kClear:
      SetDlgItemText(dialog, kName, "");
      SetDlgItemText(dialog, kPassword, "");
      SetFocus(GetDlgItem(dialog, kName));
      break;
    case kColour:
      // Wraps round after the last swatch: from 5, Purple, (5 + 1) % 6 gives 0, Red.
      g_gallery.strip = (g_gallery.strip + 1) % kSwatchCount;
      InvalidateRect(GetDlgItem(dialog, kStrip), nullptr, TRUE);
      Status(0, std::string("Colour: ") + kSwatches[g_gallery.strip].name);
      break;
    case kOpen: OpenFile(dialog); break;
    case kMessage: {
      const int answer = MessageBox(dialog, "This is a message box of the gallery.\nChoose a button.",
                                    "Control gallery", MB_OKCANCEL | MB_ICONINFORMATION);
      Status(0, answer == IDOK ? "Message box: OK" : "Message box: Cancel");
      break;
    }
    case kShowToolbar: ToggleBar(dialog, id, g_gallery.toolbar); break;
    case kShowStatus: ToggleBar(dialog, id, g_gallery.status); break;
    case kSmall:
    case kLarge:
      // Moves the radio mark between the two entries; nothing else depends on the choice.
      CheckMenuRadioItem(GetMenu(dialog), kSmall, kLarge, static_cast<UINT>(id), MF_BYCOMMAND);
      break;
    case kReset: Reset(dialog); break;
    case kAbout:
      MessageBox(dialog, "Every standard control in one dialog.", "About the gallery",
                 MB_OK | MB_ICONINFORMATION);
      break;
    case kTips:
      // One tips window at a time: while it is open, the command just shows it again. The second
      // test covers a creation that failed.
      if (g_gallery.tips == nullptr)
        g_gallery.tips = CreateDialog(Module(), MAKEINTRESOURCE(kTipsDialog), dialog, TipsProc);
      if (g_gallery.tips != nullptr) ShowWindow(g_gallery.tips, SW_SHOW);
      break;
    case IDCANCEL:
    // Destroying the dialog sends WM_DESTROY to GalleryProc, which posts the quit message that
    // ends main's loop.
    case kExit: DestroyWindow(dialog); break;
    case kChannels:
    case kSwatchList:
      // List boxes report other events under the same id, such as focus changes, and those are
      // ignored.
      if (code == LBN_SELCHANGE) {
        const LRESULT index = SendDlgItemMessage(dialog, id, LB_GETCURSEL, 0, 0);
        // LB_GETTEXT is given no buffer size, so list entries must stay shorter than 64
        // characters; the same holds in DrawSwatch.
        char text[64] = "";
        SendDlgItemMessage(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index),
                           reinterpret_cast<LPARAM>(text));
        Status(0, std::string("Selected ") + text);
      }
      break;
    case kCamera:
      // Sent for typing in the edit field; picking an entry from the list is not reported here.
      if (code == CBN_EDITCHANGE) Status(0, "Camera typed: " + ItemText(dialog, kCamera));
      break;
    default: break;
  }
}

void DrawColourButton(const DRAWITEMSTRUCT& d) {
  RECT r = d.rcItem;
  const bool pressed = (d.itemState & ODS_SELECTED) != 0, disabled = (d.itemState & ODS_DISABLED) != 0;
  // BF_ADJUST shrinks r to the area inside the edge, so the fill below does not paint over it.
  DrawEdge(d.hDC, &r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  HBRUSH fill = CreateSolidBrush(disabled ? GetSysColor(COLOR_BTNFACE) : kSwatches[g_gallery.strip].color);
  FillRect(d.hDC, &r, fill);
  // A new brush is made at each paint, so it has to be deleted each time or the program would run
  // out of GDI objects.
  DeleteObject(fill);
  // Moving the label by one pixel makes the button look pushed in.
  if (pressed) OffsetRect(&r, 1, 1);
  SetBkMode(d.hDC, TRANSPARENT);
  SetTextColor(d.hDC, disabled ? GetSysColor(COLOR_GRAYTEXT) : RGB(0xFF, 0xFF, 0xFF));
  DrawText(d.hDC, "Colour", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (d.itemState & ODS_FOCUS) {
    InflateRect(&r, -2, -2);
    DrawFocusRect(d.hDC, &r);
  }
}

// The strip: the chosen colour fading to white, in steps.
void DrawStrip(const DRAWITEMSTRUCT& d) {
  const COLORREF c = kSwatches[g_gallery.strip].color;
  const int width = d.rcItem.right - d.rcItem.left, steps = 16;
  for (int i = 0; i < steps; ++i) {
    // Moves a channel i sixteenths of the way to 0xFF. For 42 the steps give 42 at i = 0, 148 at i
    // = 8 and 241 at i = 15, so the last step is still a little short of white.
    const auto mix = [&](int channel) { return channel + (0xFF - channel) * i / steps; };
    HBRUSH brush = CreateSolidBrush(RGB(mix(GetRValue(c)), mix(GetGValue(c)), mix(GetBValue(c))));
    // Multiplying before dividing makes each part start exactly where the one before it ended,
    // with no gaps. A width of 100 gives edges at 0, 6, 12, 18, 25 and so on up to 100.
    const RECT part{d.rcItem.left + width * i / steps, d.rcItem.top, d.rcItem.left + width * (i + 1) / steps,
                    d.rcItem.bottom};
    FillRect(d.hDC, &part, brush);
    DeleteObject(brush);
  }
}

void DrawSwatch(const DRAWITEMSTRUCT& d) {
  // An empty list asks for its focus to be drawn with item -1, which has no text or colour.
  if (d.itemID == static_cast<UINT>(-1)) return;
  const bool selected = (d.itemState & ODS_SELECTED) != 0;
  // The whole row is painted first, which also wipes an earlier highlight. System colour brushes
  // belong to the system and are not deleted.
  FillRect(d.hDC, &d.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // The chip is 24 wide and keeps 3 pixels clear above and below, so it is 16 high in a 22-pixel
  // row and 10 high in a 16-pixel one.
  RECT chip{d.rcItem.left + 3, d.rcItem.top + 3, d.rcItem.left + 3 + 24, d.rcItem.bottom - 3};
  HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(d.itemData));
  FillRect(d.hDC, &chip, brush);
  DeleteObject(brush);
  FrameRect(d.hDC, &chip, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  char text[64] = "";
  SendMessage(d.hwndItem, LB_GETTEXT, d.itemID, reinterpret_cast<LPARAM>(text));
  RECT label = d.rcItem;
  label.left = chip.right + 6;
  SetBkMode(d.hDC, TRANSPARENT);
  SetTextColor(d.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawText(d.hDC, text, -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (d.itemState & ODS_FOCUS) DrawFocusRect(d.hDC, &d.rcItem);
}

void ContextMenu(HWND dialog, LPARAM where) {
  // The position is in screen coordinates and is read as signed: it can be negative on a display
  // left of or above the main one, and -1, -1 marks the keyboard.
  POINT p{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
  if (p.x == -1 && p.y == -1) {  // from the keyboard: at the dialog's corner
    p = POINT{10, 10};
    ClientToScreen(dialog, &p);
  }
  HMENU menu = LoadMenu(Module(), MAKEINTRESOURCE(kContextMenu));
  // The popup is the first submenu of the loaded menu, as a menu bar itself cannot be tracked. The
  // choice comes to the dialog as WM_COMMAND and so ends up in Command.
  TrackPopupMenu(GetSubMenu(menu, 0), TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, dialog, nullptr);
  DestroyMenu(menu);
}

// The gallery's dialog procedure: TRUE means the message was handled, FALSE leaves it to the
// dialog's default handling.
INT_PTR GalleryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      HICON icon = LoadIcon(Module(), MAKEINTRESOURCE(kGalleryIcon));
      SendMessage(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
      SendMessage(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
      MakeBars(dialog);
      Reset(dialog);
      return TRUE;
    }
    case WM_COMMAND: Command(dialog, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_HSCROLL:
      // Other scroll controls could send this message too, so the sender's handle is compared with
      // the slider's.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, kVolume)) {
        const LRESULT volume = SendDlgItemMessage(dialog, kVolume, TBM_GETPOS, 0, 0);
        SendDlgItemMessage(dialog, kLevel, PBM_SETPOS, static_cast<WPARAM>(volume), 0);
        Status(1, "Volume " + std::to_string(volume));
      }
      return TRUE;
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // Even rows are 22 high and odd rows 16: Red gets 22, Orange 16, Green 22.
      if (m->CtlID == kSwatchList) m->itemHeight = m->itemID % 2 == 0 ? 22 : 16;  // heights vary
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto& d = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (d.CtlID == kColour)
        DrawColourButton(d);
      else if (d.CtlID == kStrip)
        DrawStrip(d);
      else if (d.CtlID == kSwatchList)
        DrawSwatch(d);
      return TRUE;
    }
    case WM_CONTEXTMENU: ContextMenu(dialog, lParam); return TRUE;
    case WM_DESTROY: PostQuitMessage(0); return FALSE;
    default: return FALSE;
  }
}

int Screenshot(HWND dialog, const char* path) {
  // Handles whatever is queued, paints included, before the picture is taken. PeekMessage does not
  // wait, so the loop ends once the queue is empty.
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  if (std::string why; !SaveWindowScreenshot(dialog, path, &why)) {
    std::fprintf(stderr, "uigallery: could not write %s\n", why.c_str());
    return 1;
  }
  std::fputs(DumpWindowTree(dialog).c_str(), stdout);
  // The window tree is what the run is read for, beside the picture.
  return StandardOutputWritten("uigallery") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  constexpr char kUsage[] = "usage: uigallery [--screenshot FILE.png]\n";
  if (AnswerHelp(argc, argv, kUsage)) return 0;
  const char* screenshot = nullptr;
  for (int i = 1; i < argc; ++i) {
    // A --screenshot with no file after it falls through to the usage text and exit code 2. If the
    // option is repeated, the last file counts.
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      screenshot = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // A stop signal closes the gallery as its close does.
  static std::atomic<HWND> galleryWindow{nullptr};
  // The lambda needs no capture because galleryWindow is static. It yields null until the window
  // is up, and again once the message loop has ended.
  CloseOnStopSignals({"uigallery", [] { return galleryWindow.load(); }});
  if (screenshot == nullptr &&
      !StartDisplay(WithoutDisplay::kCannotRun, "draw the gallery into a picture with --screenshot FILE.png"))
    return kExitNoDisplay;
  // WM_INITDIALOG is handled before CreateDialog returns, so the bars exist and the controls are
  // filled by then.
  HWND dialog = CreateDialog(Module(), MAKEINTRESOURCE(kGalleryDialog), nullptr, GalleryProc);
  if (dialog == nullptr) {
    std::fprintf(stderr, "uigallery: the gallery dialog could not be made\n");
    return 1;
  }
  ShowWindow(dialog, SW_SHOW);
  // A screenshot run ends here, without a message loop or an automation endpoint.
  if (screenshot != nullptr) return Screenshot(dialog, screenshot);
  galleryWindow = dialog;
  // Test drivers may work its windows (TARVO_AUTOMATION).
  std::unique_ptr<AutomationEndpoint> automation = AutomationEndpoint::StartFromEnvironment();

  HACCEL accelerators = LoadAccelerators(Module(), MAKEINTRESOURCE(kGalleryMenu));
  MSG msg;
  // Ends on the quit message, which gives 0, and also on an error, which gives -1.
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    // Shortcuts are tried first, since IsDialogMessage may use up the same keys for moving between
    // controls. A message taken by any of these calls must not be dispatched a second time.
    if (TranslateAccelerator(dialog, accelerators, &msg) || IsDialogMessage(dialog, &msg) ||
        (g_gallery.tips != nullptr && IsDialogMessage(g_gallery.tips, &msg)))
      continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // Shutdown order: first stop signals lose sight of the destroyed window, then the automation
  // endpoint goes, and the display backend is stopped last.
  galleryWindow = nullptr;
  automation.reset();
  StopDisplayBackend();
  return 0;
} catch (...) {
  return platform::EndOnEscapedException("uigallery", 1);
}
