// Makes the program's default skin at build time: a background picture for every skinned dialog
// (its hidden labels painted in), four pictures for every button of those dialogs (the caption
// drawn in, a black surround that the button's shape cuts away), the logo, the click sound and
// "skin.gui". The dialogs are made from the program's own templates, hidden, so that pictures
// and places follow the templates in pixels.
//
//   skingen SKIN_FOLDER CLICK_SOUND_PATH
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/audio/PlaySound.h"
#include "platform/core/ProgramUsage.h"
#include "platform/gdi/Gdi.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"
#include "platform/ui/Ui.h"
#include "relay/Utils/JpegEncoder.h"

using namespace platform;

namespace {

// The order matters for a button id that appears in several dialogs: the first dialog listed
// supplies the caption and font of its pictures.
constexpr int kSkinnedDialogs[] = {102, 131, 132, 133, 134, 136};
constexpr int kStartButton = 1005;
constexpr int kJpegQuality = 92;

constexpr COLORREF kPanel = RGB(212, 208, 200);  // the system button face: labels blend in
constexpr COLORREF kPanelEdge = RGB(120, 132, 150);
constexpr COLORREF kAccent = RGB(47, 111, 184);
constexpr COLORREF kFace = RGB(58, 112, 176);
constexpr COLORREF kFaceDown = RGB(30, 70, 126);
constexpr COLORREF kFaceFocus = RGB(72, 130, 196);
constexpr COLORREF kCaption = RGB(250, 252, 255);
constexpr COLORREF kVideoPanel = RGB(36, 44, 56);

// A 32-bit drawing surface of w x h and its conversion to a 24-bit picture.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, w, h);
    old_ = SelectObject(dc_, bitmap_);
    SetBkMode(dc_, TRANSPARENT);
  }
  ~Canvas() {
    // A bitmap cannot be deleted while a device context holds it, so the old object goes back in
    // first.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }

  void Fill(RECT r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc_, &r, brush);
    DeleteObject(brush);
  }
  void Frame(RECT r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc_, &r, brush);
    DeleteObject(brush);
  }
  // The previous font is selected again before returning, so a caller may delete its own font
  // while the canvas still lives, as Logo does.
  void Text(RECT r, const std::string& text, COLORREF colour, HFONT font, UINT format) {
    SetTextColor(dc_, colour);
    HGDIOBJ old = SelectObject(dc_, font);
    DrawText(dc_, text.c_str(), -1, &r, format);
    SelectObject(dc_, old);
  }

  Dib24 Picture() const {
    Dib24 picture;
    // Create has to come before GetDIBits, which copies the pixels into the memory that Bits
    // returns.
    picture.Create(static_cast<uint32_t>(w_), static_cast<uint32_t>(h_));
    BITMAPINFO info;
    info.bmiHeader.biWidth = w_;
    info.bmiHeader.biHeight = h_;  // bottom-up, as Dib24 stores rows
    info.bmiHeader.biBitCount = 24;
    GetDIBits(dc_, bitmap_, 0, static_cast<UINT>(h_), picture.Bits(), &info, DIB_RGB_COLORS);
    return picture;
  }

 private:
  int w_, h_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// Each writer says on standard error which file it could not make.
bool WriteBytes(const std::string& path, std::string_view bytes) {
  std::string why;
  if (platform::WriteWholeFile(path, bytes, &why)) return true;
  std::fprintf(stderr, "skingen: cannot write %s\n", why.c_str());
  return false;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The explicit string_view selects the other overload, and it only views the vector, which
  // outlives the call.
  return WriteBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool WriteJpeg(const std::string& path, const Dib24& picture) {
  std::vector<uint8_t> bytes;
  // Any result but 0 counts as failure, and then no file is written.
  if (ZPRRelay::EncodeDibToJpeg(picture, kJpegQuality, &bytes) != 0) {
    std::fprintf(stderr, "skingen: cannot compress %s\n", path.c_str());
    return false;
  }
  return WriteBytes(path, bytes);
}

// Drops each '&' and keeps the character after it, so "&Start" becomes "Start" and "&&" becomes
// "&". An '&' at the very end has nothing to mark and stays.
std::string WithoutMnemonic(const std::string& caption) {
  std::string shown;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

// A rounded face on black: the black corners fall outside the button's shape.
Dib24 ButtonPicture(int w, int h, const std::string& caption, COLORREF face, bool down, HFONT font) {
  Canvas canvas(w, h);
  canvas.Fill(RECT{0, 0, w, h}, RGB(0, 0, 0));
  HBRUSH brush = CreateSolidBrush(face);
  HPEN pen = CreatePen(PS_SOLID, 1, down ? RGB(20, 40, 80) : RGB(150, 190, 235));
  HGDIOBJ oldBrush = SelectObject(canvas.dc(), brush);
  HGDIOBJ oldPen = SelectObject(canvas.dc(), pen);
  // Corners cut by one and two pixels make the rounding.
  canvas.Fill(RECT{2, 0, w - 2, h}, face);
  // The three fills overlap. With w = 80, row 0 is coloured from x = 2 to 77, row 1 from 1 to 78
  // and row 2 from 0 to 79, which leaves three black pixels in each corner.
  canvas.Fill(RECT{1, 1, w - 1, h - 1}, face);
  canvas.Fill(RECT{0, 2, w, h - 2}, face);
  SelectObject(canvas.dc(), oldBrush);
  SelectObject(canvas.dc(), oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
  // Drawn after the face, which would otherwise cover it. It takes up row 1 only, since the bottom
  // of a RECT is exclusive.
  canvas.Fill(RECT{2, 1, w - 2, 2}, down ? RGB(22, 50, 92) : RGB(120, 168, 222));  // light from above
  RECT text{2, 1, w - 2, h - 1};
  // The caption of a pressed button moves one pixel right and down, so that the button seems to
  // sink.
  if (down) OffsetRect(&text, 1, 1);
  canvas.Text(text, WithoutMnemonic(caption), kCaption, font, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  return canvas.Picture();
}

// The rectangle is in client pixels of the dialog, and the caption still holds its '&' marks.
struct ButtonInfo {
  int id;
  RECT rect;
  std::string caption;
};

struct DialogInfo {
  int id;
  int width, height;
  HFONT font;
  std::vector<ButtonInfo> buttons;
  std::vector<std::pair<RECT, std::string>> hiddenLabels;
  // Zeroed, so a dialog without a visible static control 1006 keeps an empty rectangle and
  // Background draws no video panel.
  RECT placeholder{};
};

INT_PTR QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

bool ReadDialog(int id, DialogInfo* info) {
  HWND dialog = CreateDialogParam(nullptr, MAKEINTRESOURCE(static_cast<WORD>(id)), nullptr, QuietProc, 0);
  if (dialog == nullptr) return false;
  info->id = id;
  RECT client;
  GetClientRect(dialog, &client);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height.
  info->width = client.right;
  info->height = client.bottom;
  info->font = reinterpret_cast<HFONT>(SendMessage(dialog, WM_GETFONT, 0, 0));
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char className[64] = {};
    GetClassName(child, className, sizeof className);
    RECT r;
    GetWindowRect(child, &r);
    // GetWindowRect gives screen pixels, but the pictures are drawn from the dialog's client
    // origin. RECT stores left, top, right, bottom in a row, so each half can be converted as a
    // POINT. With the client origin at 100,80 on the screen, a corner at 110,100 becomes 10,20.
    ScreenToClient(dialog, reinterpret_cast<POINT*>(&r.left));
    ScreenToClient(dialog, reinterpret_cast<POINT*>(&r.right));
    char text[256] = {};
    GetWindowText(child, text, sizeof text);
    const int childId = GetDlgCtrlID(child);
    const std::string kind = className;
    // The window class alone decides here, whatever the button's style.
    if (kind == "Button") {
      info->buttons.push_back(ButtonInfo{childId, r, text});
    } else if (kind == "Static" && (GetWindowLongPtr(child, GWL_STYLE) & WS_VISIBLE) == 0) {
      // The test reads the control's own style bit. IsWindowVisible also looks at the parents, so
      // in a dialog that is not shown it would report every control as hidden.
      info->hiddenLabels.emplace_back(r, text);
    } else if (kind == "Static" && childId == 1006) {
      info->placeholder = r;
    }
  }
  DestroyWindow(dialog);
  return true;
}

Dib24 Background(const DialogInfo& info) {
  Canvas canvas(info.width, info.height);
  canvas.Fill(RECT{0, 0, info.width, info.height}, kPanel);
  // The frame drawn next covers row 0 of this strip, so rows 1 and 2 are what remains of it.
  canvas.Fill(RECT{0, 0, info.width, 3}, kAccent);
  canvas.Frame(RECT{0, 0, info.width, info.height}, kPanelEdge);
  if (info.placeholder.right > info.placeholder.left) {
    RECT panel = info.placeholder;
    // Growing by two leaves a one-pixel gap around the panel: for a placeholder from x = 10 to 110
    // the frame lies on pixels 8 and 111, and pixels 9 and 110 keep the dialog colour.
    InflateRect(&panel, 2, 2);
    canvas.Frame(panel, kPanelEdge);
    canvas.Fill(info.placeholder, kVideoPanel);
  }
  // Labels come last so that no fill covers them. DT_NOCLIP lets a text wider than its control run
  // on instead of being cut.
  for (const auto& [rect, text] : info.hiddenLabels)
    canvas.Text(rect, text, RGB(20, 28, 40), info.font, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP);
  return canvas.Picture();
}

Dib24 Logo() {
  Canvas canvas(160, 120);
  canvas.Fill(RECT{0, 0, 160, 120}, kVideoPanel);
  canvas.Fill(RECT{0, 96, 160, 120}, kAccent);
  // A negative height asks for the height of the characters rather than of the whole line cell.
  HFONT font = CreateFont(-18, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
  canvas.Text(RECT{0, 30, 160, 70}, "Tarvo Sight", kCaption, font, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  HFONT small = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
  canvas.Text(RECT{0, 96, 160, 120}, "live", kCaption, small, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  DeleteObject(font);
  DeleteObject(small);
  return canvas.Picture();
}

// A short, soft click: a decaying 1.8 kHz burst of 40 ms.
std::vector<uint8_t> ClickSound() {
  WavSound sound;
  sound.channels = 1;
  sound.samplesPerSecond = 22050;
  sound.bitsPerSample = 16;
  // 22050 * 40 / 1000 gives 882 samples, or 1764 bytes.
  const int count = 22050 * 40 / 1000;
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 22050.0;
    // The peak stays below 9000, well inside the 16-bit range. After 40 ms the decay factor is
    // exp(-5.6), about 0.0037, so the swing is down to about 33 and the sound ends without an
    // audible step.
    const double value = 9000.0 * std::exp(-t * 140.0) * std::sin(2.0 * 3.14159265358979 * 1800.0 * t);
    const auto sample = static_cast<int16_t>(value);
    // WAV stores 16-bit samples low byte first: -2 is 0xFFFE and goes out as FE, FF.
    sound.samples.push_back(static_cast<uint8_t>(sample & 0xFF));
    sound.samples.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
  }
  return MakeWav(sound);
}

}  // namespace

// The try block spans the whole body, so an exception from any step ends in the handler at the
// bottom and becomes the exit status.
int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  constexpr char kUsage[] = "usage: skingen SKIN_FOLDER CLICK_SOUND_PATH\n";
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  // Wrong usage ends with 2, while a step that fails later ends with 1.
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string folder = argv[1];
  // File names are appended directly to the folder, so it has to end in a slash.
  if (folder.back() != '/') folder += '/';
  // An existing folder is accepted, so the tool can run again over its own output. Only the last
  // level is made; the parent must exist.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "skingen: cannot make %s\n", platform::PathError(folder, errno).c_str());
    return 1;
  }

  std::string dialogSection = "[Dialog]\n";
  std::string buttonSection = "[Button]\n";
  std::map<int, std::pair<int, int>> buttonSizes;  // an id shared by dialogs must keep one size
  for (int id : kSkinnedDialogs) {
    DialogInfo info;
    if (!ReadDialog(id, &info)) {
      std::fprintf(stderr, "skingen: dialog %d is missing from the resources\n", id);
      return 1;
    }
    const std::string background = "dlg" + std::to_string(id) + ".jpg";
    if (!WriteJpeg(folder + background, Background(info))) return 1;
    dialogSection += std::to_string(id) + "=" + background + "\n";
    for (const ButtonInfo& button : info.buttons) {
      const int w = button.rect.right - button.rect.left;
      const int h = button.rect.bottom - button.rect.top;
      const auto known = buttonSizes.find(button.id);
      // The pictures are named by button id alone, so a second button with the same id and size
      // reuses those already written. A different size stops the build, because one set of
      // pictures cannot fit both.
      if (known != buttonSizes.end()) {
        if (known->second != std::make_pair(w, h)) {
          std::fprintf(stderr, "skingen: button %d has two sizes\n", button.id);
          return 1;
        }
        continue;
      }
      buttonSizes[button.id] = {w, h};
      const std::string base = "btn" + std::to_string(button.id);
      // The start button changes its wording when down, so both of its down pictures carry the
      // other caption.
      const std::string downCaption = button.id == kStartButton ? "Stop Broadcast" : button.caption;
      // The order of this table is the order of the file names in the button's line of skin.gui.
      const struct {
        const char* suffix;
        COLORREF face;
        bool down;
      } states[] = {{"_dn", kFaceDown, true},
                    {"_up", kFace, false},
                    {"_dnf", kFaceDown, true},
                    {"_upf", kFaceFocus, false}};
      std::string entry;
      for (const auto& state : states) {
        const std::string name = base + state.suffix + ".jpg";
        if (!WriteJpeg(folder + name, ButtonPicture(w, h, state.down ? downCaption : button.caption,
                                                    state.face, state.down, info.font)))
          return 1;
        entry += name + ",";
      }
      // Each name in entry already ends in a comma, so the line reads
      // 1005=btn1005_dn.jpg,btn1005_up.jpg,btn1005_dnf.jpg,btn1005_upf.jpg,0,0.
      buttonSection += std::to_string(button.id) + "=" + entry + "0,0\n";
    }
  }
  if (!WriteJpeg(folder + "Logo.jpg", Logo())) return 1;
  const std::vector<uint8_t> click = ClickSound();
  // The same sound goes to the path from the command line and into the skin folder.
  if (!WriteBytes(argv[2], click) || !WriteBytes(folder + "btnclick.wav", click)) return 1;
  const std::string skin =
      "; The default skin, made at build time.\n[Common]\n\n" + dialogSection + "\n" + buttonSection;
  // Written last, so a run that fails earlier does not touch skin.gui, and a new one never names a
  // picture that could not be made.
  return WriteBytes(folder + "skin.gui", skin) ? 0 : 1;
} catch (...) {
  return platform::EndOnEscapedException("skingen", 1);
}
