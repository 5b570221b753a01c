/*
 * Draws buttons and sliders from bitmaps and plays a click sound. SetSkin hands the pictures over
 * to the control, which deletes them when they are replaced or when it is destroyed. For a button
 * it also sets size, position, window shape and sound, and from then on DrawItem picks the picture
 * for the current state. A button without its second picture gets a plain drawn face instead.
 */
#include "zprlite/Skin/SkinButton.h"

#include <sys/stat.h>

#include "platform/audio/PlaySound.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Ui.h"
#include "zprlite/Skin/BitmapRegion.h"
#include "zprlite/Skin/SkinPaths.h"

namespace ZPRLite {

using namespace platform;

namespace {

// Pixels whose channels are each at most this far above black are cut out of a button's shape.
constexpr COLORREF kRegionTolerance = RGB(16, 16, 16);

// Takes the handle by reference and clears it, so a second call on the same slot does nothing.
void DeleteBitmap(HBITMAP& bitmap) {
  if (bitmap != nullptr) DeleteObject(bitmap);
  bitmap = nullptr;
}

}  // namespace

int ClickSound::Set(const std::string& path, unsigned mode) {
  // An unknown mode is refused before anything changes, so the earlier sound stays in place. A
  // missing file, by contrast, switches the sound off.
  if (mode != kSoundFile && mode != kSoundAlias) return 0;
  m_nMode = mode;
  m_strPath = path;
  struct stat info {};
  if (mode == kSoundFile && stat(path.c_str(), &info) != 0) {
    m_nMode = 0;
    return 0;
  }
  return 1;
}

void ClickSound::Play(int loop) {
  if (m_nMode == 0) return;
  const uint32_t kind = m_nMode == kSoundFile ? SND_FILENAME : SND_ALIAS;
  // SND_ASYNC returns at once, so the click is not held up while the sound plays.
  PlaySound(m_strPath.c_str(), nullptr, kind | SND_ASYNC | (loop != 0 ? SND_LOOP : 0));
}

CSkinButton::~CSkinButton() {
  // A null name stops a sound still playing, which matters for one started with SND_LOOP.
  PlaySound(nullptr, nullptr, 0);
  for (HBITMAP& bitmap : m_bmp) DeleteBitmap(bitmap);
  if (m_hRegion != nullptr) DeleteObject(m_hRegion);
}

void CSkinButton::SetDown(int state) {
  // Only 1 means down; another value such as 2 counts as up. The state is kept even without a
  // window, and only the repaint is skipped.
  m_bDown = state == 1 ? 1 : 0;
  if (m_hWnd == nullptr) return;
  Invalidate(TRUE);
  UpdateWindow();
}

void CSkinButton::SetToggle(int mode, int redraw) {
  m_bToggle = mode;
  if (redraw != 0 && m_hWnd != nullptr) {
    Invalidate(TRUE);
    UpdateWindow();
  }
}

void CSkinButton::SetSkin(HBITMAP p1, HBITMAP p2, HBITMAP p3, HBITMAP p4, int x, int y) {
  ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
  HBITMAP pictures[4] = {p1, p2, p3, p4};
  for (int i = 0; i < 4; ++i) {
    // A picture passed again in the same slot is kept; deleting it would leave the button with a
    // dead handle.
    if (m_bmp[i] != pictures[i]) DeleteBitmap(m_bmp[i]);
    m_bmp[i] = pictures[i];
  }
  POINT at{x, y};
  // A zero in either coordinate keeps the current position, so (0, 40) does not move the button.
  // The window rectangle is in screen coordinates, while MoveWindow needs the parent's.
  if (x == 0 || y == 0) {
    RECT r;
    GetWindowRect(&r);
    at = POINT{r.left, r.top};
    if (CWnd* parent = GetParent()) parent->ScreenToClient(&at);
  }
  const SIZE size = BitmapSize(p2);
  MoveWindow(at.x, at.y, size.cx, size.cy, TRUE);
  if (m_hRegion != nullptr) DeleteObject(m_hRegion);
  // With black and a tolerance of 16, a pixel of (16, 16, 16) is cut out and one of (17, 0, 0)
  // stays.
  m_hRegion = BitmapToRegion(p2, RGB(0, 0, 0), kRegionTolerance);
  if (m_hRegion != nullptr) {
    // The window takes its region over; the button keeps a copy of its own.
    HRGN windowRegion = CreateRectRgn(0, 0, 0, 0);
    // CombineRgn needs an existing destination, hence the empty region created first.
    CombineRgn(windowRegion, m_hRegion, nullptr, RGN_COPY);
    SetWindowRgn(m_hWnd, windowRegion, TRUE);
  }
  m_Sound.Set(ClickSoundPath(), ClickSound::kSoundFile);
}

void CSkinButton::PreSubclassWindow() {
  // A double click arrives as two clicks: each one plays and toggles.
  const ULONG_PTR style = GetClassLongPtr(m_hWnd, GCL_STYLE);
  SetClassLongPtr(m_hWnd, GCL_STYLE, static_cast<LONG_PTR>(style & ~static_cast<ULONG_PTR>(CS_DBLCLKS)));
}

LRESULT CSkinButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Reports the background as erased, so it is not painted before DrawItem and does not flicker.
  if (message == WM_ERASEBKGND) return TRUE;
  if (message == WM_LBUTTONDOWN) m_Sound.Play(0);
  return CButton::WindowProc(message, wParam, lParam);
}

void CSkinButton::DrawItem(DRAWITEMSTRUCT* item) {
  // In toggle mode the look follows m_bDown, set through SetDown; otherwise it follows the mouse
  // or key press reported by the system.
  const bool down = m_bToggle != 0 ? m_bDown != 0 : (item->itemState & ODS_SELECTED) != 0;
  const bool focus = (item->itemState & ODS_FOCUS) != 0;
  if (m_bmp[1] == nullptr) {
    DrawPlainFace(item, down);
    return;
  }
  HBITMAP measure = down ? (focus ? m_bmp[2] : m_bmp[0]) : (focus ? m_bmp[3] : m_bmp[1]);
  if (measure == nullptr) return;
  HBITMAP drawn = down ? m_bmp[0] : m_bmp[1];
  if (drawn == nullptr) return;
  const SIZE size = BitmapSize(measure);
  DrawTransparentBitmap(item->hDC, item->rcItem.left, item->rcItem.top, size.cx, size.cy, drawn, 0, 0,
                        ControlTransparencyColour());
}

void CSkinButton::DrawPlainFace(DRAWITEMSTRUCT* item, bool down) {
  RECT r = item->rcItem;
  FillRect(item->hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(item->hDC, &r, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  const std::string caption = GetWindowText();
  std::string shown;
  for (size_t i = 0; i < caption.size(); ++i) {  // '&' marks the mnemonic; "&&" is one '&'
    // "Save && E&xit" becomes "Save & Exit". The bound check keeps a lone '&' at the very end as
    // it is.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  // BF_ADJUST has already shrunk r to the inside of the edge; the shift by one pixel makes the
  // caption sink with the button.
  if (down) OffsetRect(&r, 1, 1);
  SetBkMode(item->hDC, TRANSPARENT);
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  SetTextColor(item->hDC, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  HGDIOBJ oldFont = SelectObject(item->hDC, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
  DrawText(item->hDC, shown.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (oldFont != nullptr) SelectObject(item->hDC, oldFont);
  if ((item->itemState & ODS_FOCUS) != 0) {
    InflateRect(&r, -2, -2);
    DrawFocusRect(item->hDC, &r);
  }
}

CBMPSliderCtrl::~CBMPSliderCtrl() {
  for (HBITMAP& bitmap : m_bmp) DeleteBitmap(bitmap);
}

void CBMPSliderCtrl::SetSkin(HBITMAP p1, HBITMAP p2, int x, int y, int h) {
  for (HBITMAP& bitmap : m_bmp) DeleteBitmap(bitmap);
  m_bmp[0] = p1;
  m_bmp[1] = p2;
  // A non-zero h means horizontal: TBS_VERT is removed, and for zero it is added. The first
  // picture alone sets the control's size.
  if (h != 0)
    ModifyStyle(TBS_VERT, 0);
  else
    ModifyStyle(0, TBS_VERT);
  const SIZE size = BitmapSize(p1);
  MoveWindow(x, y, size.cx, size.cy, TRUE);
}

}  // namespace ZPRLite
