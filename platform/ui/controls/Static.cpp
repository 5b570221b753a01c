// The static control: labels, icons and bitmaps, frames, etched lines and owner-drawn statics.
// Statics let clicks through to what lies beneath unless they have SS_NOTIFY, and take their
// colours from the parent's WM_CTLCOLORSTATIC.
#include <cstdlib>

#include "platform/ui/Inspect.h"
#include "platform/ui/ResourceCalls.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/controls/ControlSupport.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// Draws a static control and answers its messages from one StaticData record: the font, icon and
// bitmap handles in use, null where none is set. HandleStatic is the way in. It loads a template's
// picture in WM_NCCREATE, fits the window to it in WM_CREATE, and passes WM_PAINT to Paint, which
// chooses the drawing by the style's type value. Replacing a picture hands the earlier handle back
// to the sender instead of deleting it. StaticTextPlace tells others where a label's text goes,
// using the same format and font as the painting.
struct StaticData {
  HFONT font = nullptr;
  HICON icon = nullptr;
  HBITMAP bitmap = nullptr;
};

// The type is a number in the low bits of the style, not a set of flags, so it is masked out and
// compared whole. SS_NOTIFY, SS_CENTERIMAGE and SS_SUNKEN lie outside the mask and are tested as
// bits.
DWORD Kind(HWND w) { return static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)) & SS_TYPEMASK; }

// Icon and bitmap statics take the size of their picture unless they centre it.
void FitToImage(HWND w, int width, int height) {
  if (GetWindowLongPtr(w, GWL_STYLE) & SS_CENTERIMAGE) return;
  // SWP_NOMOVE makes the zero position count for nothing, so only the size changes.
  SetWindowPos(w, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A null icon clears the picture and repaints, but leaves the control at the size it has.
void SetIcon(HWND w, StaticData* d, HICON icon) {
  d->icon = icon;
  ICONINFO info;
  if (icon != nullptr && GetIconInfo(icon, &info)) {
    BITMAP bm;
    GetObject(info.hbmColor, sizeof bm, &bm);
    // GetIconInfo hands out new copies of both bitmaps, which its caller must delete; otherwise
    // two GDI objects would leak on each call.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    FitToImage(w, bm.bmWidth, bm.bmHeight);
  }
  InvalidateControl(w);
}

void SetBitmap(HWND w, StaticData* d, HBITMAP bitmap) {
  d->bitmap = bitmap;
  BITMAP bm;
  // GetObject returns zero for a handle it cannot read; the control then keeps its size.
  if (bitmap != nullptr && GetObject(bitmap, sizeof bm, &bm)) FitToImage(w, bm.bmWidth, bm.bmHeight);
  InvalidateControl(w);
}

// The picture a template names in an icon or bitmap static's text: a number ("#128" or "128") or a name.
LPCSTR PictureName(const std::string& text, std::string* storage) {
  *storage = text;
  // Skips a leading '#' only if something follows it: "#128" is read from offset 1, "128" from 0,
  // and a lone "#" stays a name.
  const size_t digits = text.size() > 1 && text[0] == '#' ? 1 : 0;
  if (text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos) {
    const int id = std::atoi(text.c_str() + digits);
    // Resource numbers fit in 16 bits and start at 1, so "0" and "70000" fall through and are
    // looked up as names.
    if (id > 0 && id < 0x10000) return MAKEINTRESOURCE(static_cast<WORD>(id));
  }
  // The result points into the caller's storage, so that string must outlive the use of the name.
  return storage->c_str();
}

// How a label of that style lays out its text.
UINT TextFormat(DWORD style) {
  UINT format = DT_EXPANDTABS;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP: format |= DT_SINGLELINE; break;
    // SS_LEFT ends up here: DT_LEFT is zero, so left alignment needs no flag of its own.
    default: format |= DT_WORDBREAK; break;
  }
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  if (style & SS_EDITCONTROL) format |= DT_EDITCONTROL;
  // DrawText centres vertically only a single line, so word breaking has to go. SS_CENTER with
  // SS_CENTERIMAGE thus gives DT_EXPANDTABS, DT_CENTER, DT_SINGLELINE and DT_VCENTER.
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  if (style & SS_ENDELLIPSIS) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_END_ELLIPSIS;
  return format;
}

void PaintText(HWND w, HDC dc, const RECT& client, DWORD style, StaticData* d) {
  HBRUSH brush = ControlColors(w, dc, WM_CTLCOLORSTATIC);
  if (Kind(w) != SS_SIMPLE) FillRect(dc, &client, brush);
  HGDIOBJ old = SelectObject(dc, ControlFont(d->font));
  DrawControlText(dc, GetWindowString(w), client, TextFormat(style), IsWindowEnabled(w) != FALSE);
  // The control's font must not stay selected in a DC that goes back to the system at EndPaint.
  SelectObject(dc, old);
}

void Paint(HWND w, StaticData* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  const DWORD style = static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE));
  switch (Kind(w)) {
    case SS_OWNERDRAW: {
      LeaveDrawingToParent(w);
      DRAWITEMSTRUCT di;
      di.CtlType = ODT_STATIC;
      di.CtlID = static_cast<UINT>(GetDlgCtrlID(w));
      di.itemAction = ODA_DRAWENTIRE;
      di.itemState = IsWindowEnabled(w) ? 0 : ODS_DISABLED;
      di.hwndItem = w;
      di.hDC = dc;
      di.rcItem = client;
      // SendMessage returns only after the parent has drawn, which matters because di and its DC
      // are valid only until EndPaint.
      SendMessage(GetParent(w), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
      break;
    }
    case SS_ICON:
    case SS_BITMAP: {
      FillRect(dc, &client, ControlColors(w, dc, WM_CTLCOLORSTATIC));
      // The icon wins if both an icon and a bitmap are set.
      if (d->icon != nullptr) {
        int x = 0, y = 0;
        ICONINFO info;
        if ((style & SS_CENTERIMAGE) && GetIconInfo(d->icon, &info)) {
          BITMAP bm;
          GetObject(info.hbmColor, sizeof bm, &bm);
          DeleteObject(info.hbmColor);
          DeleteObject(info.hbmMask);
          // A 16 pixel icon in a 40 pixel client area starts at 12. One larger than the control
          // gets a negative start and is cut evenly on both sides.
          x = (client.right - bm.bmWidth) / 2, y = (client.bottom - bm.bmHeight) / 2;
        }
        DrawIcon(dc, x, y, d->icon);
      } else if (d->bitmap != nullptr) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, d->bitmap);
        BITMAP bm;
        GetObject(d->bitmap, sizeof bm, &bm);
        BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
        // The bitmap has to leave the memory DC before that is deleted, since it can be selected
        // into only one DC at a time.
        SelectObject(mem, old);
        DeleteDC(mem);
      }
      break;
    }
    case SS_BLACKRECT: FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME)); break;
    case SS_GRAYRECT: FillRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW)); break;
    case SS_WHITERECT: FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW)); break;
    case SS_BLACKFRAME: FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME)); break;
    case SS_GRAYFRAME: FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW)); break;
    case SS_WHITEFRAME: FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOW)); break;
    case SS_ETCHEDHORZ: DrawEdge(dc, &client, EDGE_ETCHED, BF_TOP); break;
    case SS_ETCHEDVERT: DrawEdge(dc, &client, EDGE_ETCHED, BF_LEFT); break;
    case SS_ETCHEDFRAME: DrawEdge(dc, &client, EDGE_ETCHED, BF_RECT); break;
    default: PaintText(w, dc, client, style, d); break;
  }
  // Drawn last, so that the sunken edge lies over whatever the type painted.
  if (style & SS_SUNKEN) DrawEdge(dc, &client, BDR_SUNKENOUTER, BF_RECT);
  EndPaint(w, &ps);
}

LRESULT HandleStatic(HWND w, StaticData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      // Runs first so that the default handling of the creation data is done whatever becomes of
      // the picture; its answer decides whether creation goes on.
      const LRESULT r = DefWindowProc(w, message, wParam, lParam);
      const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      const DWORD kind = static_cast<DWORD>(cs->style) & SS_TYPEMASK;
      if ((kind == SS_ICON || kind == SS_BITMAP) && cs->lpszName != nullptr && cs->lpszName[0] != '\0') {
        // Declared outside the load calls because name may point into it.
        std::string storage;
        const LPCSTR name = IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : PictureName(cs->lpszName, &storage);
        if (kind == SS_ICON)
          d->icon = LoadIcon(cs->hInstance, name);
        else
          d->bitmap = LoadBitmap(cs->hInstance, name);
      }
      return r;
    }
    case WM_CREATE:
      // Stores the same handle again; the point is the fitting to the picture's size, which
      // WM_NCCREATE left undone.
      if (d->icon != nullptr) SetIcon(w, d, d->icon);
      if (d->bitmap != nullptr) SetBitmap(w, d, d->bitmap);
      return 0;
    // HTTRANSPARENT makes the system go on looking among the windows beneath, so without SS_NOTIFY
    // the mouse does not reach the click cases below.
    case WM_NCHITTEST: return (GetWindowLongPtr(w, GWL_STYLE) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN: NotifyParent(w, STN_CLICKED); return 0;
    case WM_LBUTTONDBLCLK: NotifyParent(w, STN_DBLCLK); return 0;
    case WM_SETFONT:
      d->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateControl(w);
      return 0;
    case WM_SETTEXT: {
      // The new text must be stored before the repaint, because PaintText reads it back from the
      // window.
      const LRESULT r = DefWindowProc(w, message, wParam, lParam);
      InvalidateControl(w);
      return r;
    }
    case WM_ENABLE: InvalidateControl(w); return 0;
    case WM_ERASEBKGND: return 1;  // painting covers the whole control
    case WM_PAINT: Paint(w, d); return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case STM_SETICON:
    case STM_SETIMAGE: {
      // STM_SETICON carries its handle in wParam; STM_SETIMAGE has the picture's kind there and
      // the handle in lParam. Cursors share the icon's slot.
      const bool icon = message == STM_SETICON || wParam == IMAGE_ICON || wParam == IMAGE_CURSOR;
      // Read before SetIcon or SetBitmap overwrites the slot, as the sender is owed the old
      // handle.
      HANDLE previous = icon ? static_cast<HANDLE>(d->icon) : static_cast<HANDLE>(d->bitmap);
      const HANDLE handle =
          reinterpret_cast<HANDLE>(message == STM_SETICON ? wParam : static_cast<WPARAM>(lParam));
      if (icon)
        SetIcon(w, d, static_cast<HICON>(handle));
      else
        SetBitmap(w, d, static_cast<HBITMAP>(handle));
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETICON: return reinterpret_cast<LRESULT>(d->icon);
    case STM_GETIMAGE:
      return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(d->bitmap)
                                    : reinterpret_cast<LRESULT>(d->icon);
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

// Fills place only for the plain text types and returns false, leaving it untouched, for the
// others or when the window has no StaticData.
bool StaticTextPlace(HWND w, TextPlace* place) {
  const StaticData* d = ControlData<StaticData>(w);
  if (d == nullptr) return false;
  switch (Kind(w)) {
    case SS_LEFT:
    case SS_CENTER:
    case SS_RIGHT:
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP: break;
    default: return false;
  }
  GetClientRect(w, &place->area);
  place->format = TextFormat(static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)));
  place->font = ControlFont(d->font);
  place->text = GetWindowString(w);
  return true;
}

void RegisterStaticClass() {
  // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK and so could not send STN_DBLCLK.
  RegisterControlClass(WC_STATIC, ControlProc<StaticData, HandleStatic>, CS_DBLCLKS | CS_PARENTDC,
                       LoadCursor(nullptr, IDC_ARROW), nullptr);
}

}  // namespace platform
