/*
 * Dresses a dialog from the skin file and paints its background. LoadSkin runs once the controls
 * exist; SkinLoader hands each matching control its pictures and place and notes the background's
 * folder and name, from which LoadBackground then makes the bitmap, so the two must run in that
 * order. OnInitDialog fits the window to that bitmap, and WindowProc draws it on each erase.
 */
#include "zprlite/Skin/SkinDlg.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/registry/Profile.h"
#include "platform/ui/Ui.h"
#include "platform/ui/framework/Menu.h"
#include "relay/Utils/BitmapDownload.h"
#include "zprlite/Skin/BitmapRegion.h"
#include "zprlite/Skin/SkinButton.h"
#include "zprlite/Skin/SkinPaths.h"
#include "zprlite/Skin/SkinTokens.h"

namespace ZPRLite {

using namespace platform;

namespace {

// The profile reader's limit for one value of the skin file.
constexpr size_t kSkinValueBytes = 2048;

std::string ReadSkinValue(const std::string& file, const char* section, const std::string& key) {
  return GetPrivateProfileString(section, key, "", file, kSkinValueBytes);
}

// Looks in the permanent handle map, where the objects attached by data exchange are, so the cast
// sees the control's real class; a control of another class gives null.
template <class Control>
Control* SkinControl(CSkinDlg* dialog, const std::string& key) {
  CWnd* item = dialog->GetDlgItem(std::atoi(key.c_str()));
  if (item == nullptr) return nullptr;
  return dynamic_cast<Control*>(CWnd::FromHandlePermanent(item->m_hWnd));
}

// Loads count picture names from the reader; all or nothing.
bool LoadPictures(SkinTokenReader& tokens, const std::string& folder, HBITMAP* out, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(tokens.Next());
    // An empty name, as in "a.jpg,,c.jpg", fails before anything is loaded, so there is nothing to
    // release yet.
    if (names.back().empty()) return false;
  }
  for (int i = 0; i < count; ++i) {
    out[i] = LoadSkinPicture(folder + names[static_cast<size_t>(i)]);
    if (out[i] != nullptr) continue;
    // Frees what was loaded so far; after a false return the caller must not use out.
    for (int j = 0; j < i; ++j) DeleteObject(out[j]);
    return false;
  }
  return true;
}

}  // namespace

HBITMAP LoadSkinPicture(const std::string& path) {
  std::optional<Dib24> picture = ZPRRelay::LoadBitmapFromUrl(path);
  if (!picture) return nullptr;
  return CreateBitmapFromDib(std::move(*picture));
}

CSkinDlg::CSkinDlg(UINT templateId, int menuId, CWnd* parent)
    : CDialog(templateId, parent), m_nTemplate(static_cast<int>(templateId)), m_nMenu(menuId) {}

CSkinDlg::~CSkinDlg() {
  if (m_bmpBackground != nullptr) DeleteObject(m_bmpBackground);
}

BOOL CSkinDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The background is drawn whole on every erase; the controls keep what they drew.
  ModifyStyle(0, WS_CLIPCHILDREN);
  if (m_nMenu != -1) {
    CMenu menu;
    // Detach leaves the menu to the window, as CMenu's destructor would destroy it. Setting it
    // before the sizes are measured counts the menu bar in frameHeight.
    if (menu.LoadMenu(static_cast<UINT>(m_nMenu))) SetMenu(menu.Detach());
  }
  LoadSkin();
  if (m_bmpBackground != nullptr) {
    const SIZE size = BitmapSize(m_bmpBackground);
    RECT window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    // The frame is what the window has beyond its client area: a window 250 wide with a client of
    // 240 has 10, so a picture 240 wide needs 250.
    const int frameWidth = (window.right - window.left) - (client.right - client.left);
    const int frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    SetWindowPos(nullptr, 0, 0, size.cx + frameWidth, size.cy + frameHeight, SWP_NOMOVE | SWP_NOZORDER);
  }
  return TRUE;
}

void CSkinDlg::LoadSkin() {
  SkinLoader(this, SkinFolder());
  LoadBackground();
}

int CSkinDlg::LoadBackground() {
  if (m_strBackground.empty()) return 0;
  HBITMAP picture = LoadSkinPicture(m_strSkinDir + m_strBackground);
  if (picture == nullptr) return 0;
  // The old picture goes only once the new one has loaded, so a failure keeps the present
  // background.
  if (m_bmpBackground != nullptr) DeleteObject(m_bmpBackground);
  m_bmpBackground = picture;
  return 1;
}

LRESULT CSkinDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    if (m_bmpBackground == nullptr) {
      RECT client;
      GetClientRect(&client);
      FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    } else {
      const SIZE size = BitmapSize(m_bmpBackground);
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, m_bmpBackground);
      BitBlt(dc, 0, 0, size.cx, size.cy, source, 0, 0, SRCCOPY);
      // Takes the background out of the DC again, since GDI does not delete a bitmap that is still
      // selected.
      SelectObject(source, old);
      DeleteDC(source);
    }
    return TRUE;
  }
  if (message == WM_NCHITTEST) {
    const LRESULT hit = CDialog::WindowProc(message, wParam, lParam);
    // The system drags a window by its caption, so calling the client area caption makes it
    // draggable; borders and the menu keep their own codes.
    return hit == HTCLIENT ? HTCAPTION : hit;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

int SkinLoader(CSkinDlg* dialog, const std::string& folder) {
  dialog->m_strSkinDir = folder;
  const std::string file = folder + kSkinFileName;
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return 0;

  const std::vector<std::string> buttons = GetPrivateProfileKeys("Button", file);
  const std::vector<std::string> sliders = GetPrivateProfileKeys("Slider", file);
  const std::vector<std::string> controls = GetPrivateProfileKeys("Control", file);

  if (std::string colour = ReadSkinValue(file, "Common", "TransCtl"); !colour.empty()) {
    SkinTokenReader tokens(colour);
    const int r = tokens.NextInt(), g = tokens.NextInt(), b = tokens.NextInt();
    // Missing fields repeat, so "5" means RGB(5, 5, 5). The colour is shared by the whole program
    // and stays when a skin has no entry.
    SetControlTransparencyColour(RGB(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)));
  }
  if (std::string background = ReadSkinValue(file, "Dialog", std::to_string(dialog->m_nTemplate));
      !background.empty())
    dialog->m_strBackground = SkinTokenReader(background).Next();

  for (const std::string& key : buttons) {
    CSkinButton* button = SkinControl<CSkinButton>(dialog, key);
    const std::string value = ReadSkinValue(file, "Button", key);
    if (button == nullptr || value.empty()) continue;
    SkinTokenReader tokens(value);
    HBITMAP pictures[4];
    if (!LoadPictures(tokens, folder, pictures, 4)) continue;
    int x = 0, y = 0;
    // With only four names the reader repeats the last: "d.jpg" reads as 0 twice, which leaves the
    // button where it is.
    tokens.NextPair(&x, &y);
    button->SetSkin(pictures[0], pictures[1], pictures[2], pictures[3], x, y);
  }
  for (const std::string& key : sliders) {
    CBMPSliderCtrl* slider = SkinControl<CBMPSliderCtrl>(dialog, key);
    const std::string value = ReadSkinValue(file, "Slider", key);
    if (slider == nullptr || value.empty()) continue;
    SkinTokenReader tokens(value);
    HBITMAP pictures[2];
    if (!LoadPictures(tokens, folder, pictures, 2)) continue;
    int x = 0, y = 0;
    tokens.NextPair(&x, &y);
    // Without a third number y is repeated here: "a.jpg,b.jpg,10,20" passes 20 and so makes the
    // slider horizontal.
    slider->SetSkin(pictures[0], pictures[1], x, y, tokens.NextInt());
  }
  // Runs last, so a "Control" entry overrides the place that a button or slider entry gave the
  // same id.
  for (const std::string& key : controls) {
    CWnd* control = dialog->GetDlgItem(std::atoi(key.c_str()));
    const std::string value = ReadSkinValue(file, "Control", key);
    if (control == nullptr || value.empty()) continue;
    SkinTokenReader tokens(value);
    int x = 0, y = 0, w = 0, h = 0;
    tokens.NextPair(&x, &y);
    tokens.NextPair(&w, &h);
    control->MoveWindow(x, y, w, h, TRUE);
  }
  return 1;
}

}  // namespace ZPRLite
