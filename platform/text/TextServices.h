#pragma once
// Rich-text services without a window of their own, as far as the programs drive them: a host
// object (ITextHost) answers the services' questions about geometry, colours and styles and
// carries out what they need of a window (caret, invalidation, notifications); the host passes
// window messages in (ITextServices::TxSendMessage) and asks them to draw (TxDraw). The text is a
// rich document of runs with colour, bold, italic, size and face, edited by the keyboard and the
// mouse or through the text object calls (TextObjectModel.h).
//
// Rules reproduced:
// - The document always ends with a paragraph mark ('\r'): an empty document has length 1, text
//   is inserted before the mark and the mark is never deleted. '\n' and "\r\n" typed or inserted
//   become a paragraph mark each.
// - Positions count UTF-16 code units; characters beyond the basic plane take two. WM_CHAR
//   carries a code point or one UTF-16 unit (a pair of WM_CHARs for a surrogate pair).
// - A single-line box (no TXTBIT_MULTILINE) refuses paragraph marks typed or set, and scrolls
//   sideways to keep the caret visible; a multi-line box wraps words at its width when the host
//   reports TXTBIT_WORDWRAP and scrolls up and down.
// - Scroll positions (EM_SETSCROLLPOS, EM_GETSCROLLPOS) are pixels of the content at the view's
//   top left, held between 0 and the content's size less the view's.
// - With ENM_REQUESTRESIZE in the event mask the services tell the host EN_REQUESTRESIZE with
//   the rectangle the content needs (the view's left, top and width, the content's height)
//   whenever that height changes, and at once on EM_REQUESTRESIZE. While the document is frozen
//   the notice waits until it is unfrozen.
// - A read-only box takes no typing; the text object calls still change it. The selection is
//   drawn inverted, only while the box has the focus unless the host reports
//   TXTBIT_HIDESELECTION off, and never after EM_HIDESELECTION with wParam non-zero.
// - Faces map as drawing maps them: "Arial" and "Arial Unicode" are drawn in a face with Arial's
//   widths, and characters it lacks in the next face that has them.
// The services are safe to call from several threads; calls back into the host are made on the
// calling thread, and the host may call the services again from inside them.
#include <cstdint>
#include <string>

#include "platform/com/Unknown.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Types.h"

namespace platform {

// --- Formats ---

inline constexpr int kFaceChars = 32;

// Character format masks and effects.
inline constexpr DWORD CFM_BOLD = 0x00000001;
inline constexpr DWORD CFM_ITALIC = 0x00000002;
inline constexpr DWORD CFM_UNDERLINE = 0x00000004;
inline constexpr DWORD CFM_STRIKEOUT = 0x00000008;
inline constexpr DWORD CFM_PROTECTED = 0x00000010;
inline constexpr DWORD CFM_SIZE = 0x80000000;
inline constexpr DWORD CFM_COLOR = 0x40000000;
inline constexpr DWORD CFM_FACE = 0x20000000;
inline constexpr DWORD CFM_OFFSET = 0x10000000;
inline constexpr DWORD CFM_CHARSET = 0x08000000;
inline constexpr DWORD CFM_ALL = 0xF800003F;
inline constexpr DWORD CFE_BOLD = 0x0001;
inline constexpr DWORD CFE_ITALIC = 0x0002;
inline constexpr DWORD CFE_UNDERLINE = 0x0004;
inline constexpr DWORD CFE_STRIKEOUT = 0x0008;
// The text colour follows the host's COLOR_WINDOWTEXT.
inline constexpr DWORD CFE_AUTOCOLOR = 0x40000000;
inline constexpr DWORD CFE_AUTOBACKCOLOR = 0x04000000;

// A character format with a UTF-16 face name (what hosts answer TxGetCharFormat with).
struct CHARFORMATW {
  UINT cbSize = sizeof(CHARFORMATW);
  DWORD dwMask = 0;
  DWORD dwEffects = 0;
  LONG yHeight = 0;  // twips
  LONG yOffset = 0;
  COLORREF crTextColor = 0;
  BYTE bCharSet = 0;
  BYTE bPitchAndFamily = 0;
  char16_t szFaceName[kFaceChars] = {};
};

// The same with a UTF-8 face name, as EM_SETCHARFORMAT takes it (60 bytes).
struct CHARFORMAT {
  UINT cbSize = sizeof(CHARFORMAT);
  DWORD dwMask = 0;
  DWORD dwEffects = 0;
  LONG yHeight = 0;
  LONG yOffset = 0;
  COLORREF crTextColor = 0;
  BYTE bCharSet = 0;
  BYTE bPitchAndFamily = 0;
  char szFaceName[kFaceChars] = {};
};
static_assert(sizeof(CHARFORMAT) == 60);

inline constexpr DWORD PFM_ALIGNMENT = 0x00000008;
inline constexpr DWORD PFM_TABSTOPS = 0x00000010;
inline constexpr WORD PFA_LEFT = 1;
inline constexpr WORD PFA_RIGHT = 2;
inline constexpr WORD PFA_CENTER = 3;
inline constexpr int kMaxTabStops = 32;

// A paragraph format (156 bytes).
struct PARAFORMAT {
  UINT cbSize = sizeof(PARAFORMAT);
  DWORD dwMask = 0;
  WORD wNumbering = 0;
  WORD wReserved = 0;
  LONG dxStartIndent = 0;
  LONG dxRightIndent = 0;
  LONG dxOffset = 0;
  WORD wAlignment = PFA_LEFT;
  SHORT cTabCount = 0;
  LONG rgxTabs[kMaxTabStops] = {};
};
static_assert(sizeof(PARAFORMAT) == 156);

// --- Messages and notices beyond the edit control's ---

inline constexpr UINT EM_SETRECT = 0x00B3;
inline constexpr UINT EM_EXLIMITTEXT = WM_USER + 53;
inline constexpr UINT EM_HIDESELECTION = WM_USER + 63;
inline constexpr UINT EM_REQUESTRESIZE = WM_USER + 65;
// wParam non-zero: the system colour; else lParam. Answers the former colour.
inline constexpr UINT EM_SETBKGNDCOLOR = WM_USER + 67;
// wParam SCF_SELECTION (or SCF_ALL, or 0 for the default format), lParam CHARFORMAT*.
inline constexpr UINT EM_SETCHARFORMAT = WM_USER + 68;
inline constexpr UINT EM_SETEVENTMASK = WM_USER + 69;
inline constexpr UINT EM_SETPARAFORMAT = WM_USER + 71;
inline constexpr UINT EM_GETEVENTMASK = WM_USER + 59;
inline constexpr UINT EM_SETOPTIONS = WM_USER + 77;
inline constexpr UINT EM_GETOPTIONS = WM_USER + 78;
// lParam POINT*.
inline constexpr UINT EM_GETSCROLLPOS = WM_USER + 221;
inline constexpr UINT EM_SETSCROLLPOS = WM_USER + 222;

// Styles of rich-text boxes beyond the edit control's.
inline constexpr DWORD ES_DISABLENOSCROLL = 0x00002000;
inline constexpr DWORD ES_SELECTIONBAR = 0x01000000;

inline constexpr WPARAM SCF_DEFAULT = 0x0000;
inline constexpr WPARAM SCF_SELECTION = 0x0001;
inline constexpr WPARAM SCF_ALL = 0x0004;

inline constexpr UINT ECOOP_SET = 1;
inline constexpr UINT ECOOP_OR = 2;
inline constexpr UINT ECOOP_AND = 3;
inline constexpr UINT ECOOP_XOR = 4;
inline constexpr DWORD ECO_AUTOVSCROLL = 0x00000040;
inline constexpr DWORD ECO_AUTOHSCROLL = 0x00000080;
inline constexpr DWORD ECO_NOHIDESEL = 0x00000100;
inline constexpr DWORD ECO_READONLY = 0x00000800;
inline constexpr DWORD ECO_WANTRETURN = 0x00001000;
inline constexpr DWORD ECO_SELECTIONBAR = 0x01000000;

inline constexpr DWORD ENM_CHANGE = 0x00000001;
inline constexpr DWORD ENM_REQUESTRESIZE = 0x00040000;
inline constexpr UINT EN_CHANGE_NOTICE = 0x0300;
inline constexpr UINT EN_REQUESTRESIZE = 0x0701;

// What EN_REQUESTRESIZE carries.
struct REQRESIZE {
  UINT code = EN_REQUESTRESIZE;
  RECT rc;
};

// --- Host ---

// Property bits (TxGetPropertyBits, OnTxPropertyBitsChange).
inline constexpr DWORD TXTBIT_RICHTEXT = 0x00000001;
inline constexpr DWORD TXTBIT_MULTILINE = 0x00000002;
inline constexpr DWORD TXTBIT_READONLY = 0x00000004;
inline constexpr DWORD TXTBIT_SHOWACCELERATOR = 0x00000008;
inline constexpr DWORD TXTBIT_USEPASSWORD = 0x00000010;
inline constexpr DWORD TXTBIT_HIDESELECTION = 0x00000020;
inline constexpr DWORD TXTBIT_SAVESELECTION = 0x00000040;
inline constexpr DWORD TXTBIT_AUTOWORDSEL = 0x00000080;
inline constexpr DWORD TXTBIT_VERTICAL = 0x00000100;
inline constexpr DWORD TXTBIT_SELBARCHANGE = 0x00000200;
inline constexpr DWORD TXTBIT_WORDWRAP = 0x00000400;
inline constexpr DWORD TXTBIT_ALLOWBEEP = 0x00000800;
inline constexpr DWORD TXTBIT_DISABLEDRAG = 0x00001000;
inline constexpr DWORD TXTBIT_VIEWINSETCHANGE = 0x00002000;
inline constexpr DWORD TXTBIT_BACKSTYLECHANGE = 0x00004000;
inline constexpr DWORD TXTBIT_MAXLENGTHCHANGE = 0x00008000;
inline constexpr DWORD TXTBIT_SCROLLBARCHANGE = 0x00010000;
inline constexpr DWORD TXTBIT_CHARFORMATCHANGE = 0x00020000;
inline constexpr DWORD TXTBIT_PARAFORMATCHANGE = 0x00040000;
inline constexpr DWORD TXTBIT_EXTENTCHANGE = 0x00080000;
inline constexpr DWORD TXTBIT_CLIENTRECTCHANGE = 0x00100000;

// TxGetBackStyle answers.
inline constexpr int TXTBACK_TRANSPARENT = 0;
inline constexpr int TXTBACK_OPAQUE = 1;

// TxDraw views.
inline constexpr LONG TXTVIEW_ACTIVE = 0;
inline constexpr LONG TXTVIEW_INACTIVE = -1;
inline constexpr DWORD DVASPECT_CONTENT = 1;

inline constexpr IID IID_ITextHost = {
    0xC5BDD8D0, 0xD26E, 0x11CE, {0xA8, 0x9E, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};
inline constexpr IID IID_ITextServices = {
    0x8D33F740, 0xCF58, 0x11CE, {0xA8, 0x9D, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};

// The services' host. Rectangles and points are the host's client coordinates, extents HIMETRIC.
class ITextHost : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_ITextHost;

  virtual HDC TxGetDC() = 0;
  virtual int TxReleaseDC(HDC dc) = 0;
  virtual BOOL TxShowScrollBar(int bar, BOOL show) = 0;
  virtual BOOL TxEnableScrollBar(int bar, int arrows) = 0;
  virtual BOOL TxSetScrollRange(int bar, LONG minPos, int maxPos, BOOL redraw) = 0;
  virtual BOOL TxSetScrollPos(int bar, int pos, BOOL redraw) = 0;
  virtual void TxInvalidateRect(const RECT* r, BOOL mode) = 0;
  virtual void TxViewChange(BOOL update) = 0;
  virtual BOOL TxCreateCaret(HBITMAP bitmap, int width, int height) = 0;
  virtual BOOL TxShowCaret(BOOL show) = 0;
  virtual BOOL TxSetCaretPos(int x, int y) = 0;
  virtual BOOL TxSetTimer(UINT id, UINT timeoutMs) = 0;
  virtual void TxKillTimer(UINT id) = 0;
  virtual void TxScrollWindowEx(int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                                RECT* updated, UINT flags) = 0;
  virtual void TxSetCapture(BOOL capture) = 0;
  virtual void TxSetFocus() = 0;
  virtual void TxSetCursor(HCURSOR cursor, BOOL text) = 0;
  virtual BOOL TxScreenToClient(POINT* pt) = 0;
  virtual BOOL TxClientToScreen(POINT* pt) = 0;
  virtual HRESULT TxActivate(LONG* oldState) = 0;
  virtual HRESULT TxDeactivate(LONG newState) = 0;
  virtual HRESULT TxGetClientRect(RECT* client) = 0;
  virtual HRESULT TxGetViewInset(RECT* inset) = 0;
  virtual HRESULT TxGetCharFormat(const CHARFORMATW** format) = 0;
  virtual HRESULT TxGetParaFormat(const PARAFORMAT** format) = 0;
  virtual COLORREF TxGetSysColor(int index) = 0;
  virtual HRESULT TxGetBackStyle(int* style) = 0;
  virtual HRESULT TxGetMaxLength(DWORD* length) = 0;
  virtual HRESULT TxGetScrollBars(DWORD* scrollBars) = 0;
  virtual HRESULT TxGetPasswordChar(char16_t* ch) = 0;
  virtual HRESULT TxGetAcceleratorPos(LONG* pos) = 0;
  virtual HRESULT TxGetExtent(SIZE* extent) = 0;
  virtual HRESULT OnTxCharFormatChange(const CHARFORMATW* format) = 0;
  virtual HRESULT OnTxParaFormatChange(const PARAFORMAT* format) = 0;
  virtual HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) = 0;
  virtual HRESULT TxNotify(DWORD code, void* data) = 0;
  virtual HANDLE TxImmGetContext() = 0;
  virtual void TxImmReleaseContext(HANDLE context) = 0;
  virtual HRESULT TxGetSelectionBarWidth(LONG* width) = 0;

 protected:
  ~ITextHost() = default;
};

// --- Services ---

class ITextServices : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_ITextServices;

  // A window message for the text: S_OK when they handled it (with *result), S_FALSE when not.
  virtual HRESULT TxSendMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  // Draws the text into dc within bounds (the client rectangle when null); TXTVIEW_INACTIVE
  // draws without selection or caret.
  virtual HRESULT TxDraw(DWORD aspect, HDC dc, const RECT* bounds, const RECT* update, LONG viewId) = 0;
  virtual HRESULT TxGetHScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) = 0;
  virtual HRESULT TxGetVScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) = 0;
  virtual HRESULT OnTxSetCursor(DWORD aspect, HDC dc, const RECT* client, int x, int y) = 0;
  virtual HRESULT OnTxInPlaceActivate(const RECT* client) = 0;
  virtual HRESULT OnTxInPlaceDeactivate() = 0;
  virtual HRESULT OnTxUIActivate() = 0;
  virtual HRESULT OnTxUIDeactivate() = 0;
  // The whole text (without the final paragraph mark) as a new BSTR the caller frees.
  virtual HRESULT TxGetText(char16_t** text) = 0;
  virtual HRESULT TxSetText(const char16_t* text) = 0;
  virtual HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) = 0;
  // The content's natural size in a view of that width, laid out as the view lays it out
  // (HIMETRIC in and out are not used: pixels here).
  virtual HRESULT TxGetNaturalSize(LONG width, SIZE* size) = 0;

 protected:
  ~ITextServices() = default;
};

// Makes text services for a host. outer aggregates them (may be null); *services answers
// IUnknown. S_OK, E_INVALIDARG without a host, E_OUTOFMEMORY.
HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** services);
using PCreateTextServices = HRESULT (*)(IUnknown* outer, ITextHost* host, IUnknown** services);

// The library the programs load by name ("RICHED20.DLL"); it is part of this process. Its one
// export is the factory above, by ordinal 4.
inline constexpr WORD kCreateTextServicesOrdinal = 4;
HMODULE LoadRichEditLibrary();
// The export of an ordinal (passed as MAKEINTRESOURCE) or a name, or null.
void* GetRichEditProcAddress(HMODULE library, LPCSTR name);
void FreeRichEditLibrary(HMODULE library);

}  // namespace platform
