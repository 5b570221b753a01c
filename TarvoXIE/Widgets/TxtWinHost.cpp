/*
 * Hosts a windowless rich edit control: the text services hold and draw the text, while this
 * object gives them a drawing context, formats, colours and coordinates. CreateHost runs Init,
 * which prepares that state, creates the services and activates them. Window messages then enter
 * through TxWindowProc, which answers some from the host's own state and passes the rest to the
 * services. A setter changes the host's state first and then calls TellServices, upon which the
 * services ask for the new value through the TxGet methods. Text is drawn on m_hdcDraw and copied
 * to m_hdcCanvas; m_lock covers that copy and the caret's setters.
 */
#include "TarvoXIE/Widgets/TxtWinHost.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "TarvoXIE/Widgets/Trace.h"
#include "platform/com/Bstr.h"
#include "platform/core/Utf16.h"
#include "platform/text/TextObjectModel.h"
#include "platform/ui/Ui.h"
#include "shared/LogHook.h"

namespace TarvoXIE {

using Shared::LogScope;

using namespace platform;

namespace {

constexpr char kSource[] = "Widgets/TxtWinHost";
constexpr int kTwipsPerInch = 1440;
constexpr int kHimetricPerInch = 2540;
// In twips: 720 of 1440 to the inch is half an inch.
constexpr LONG kDefaultTab = 720;
// An end far beyond the text, which ITextDocument::Range cuts back to the end of the story.
constexpr LONG kWholeStory = 0x0FFFFFFF;
constexpr COLORREF kInitialTextColor = RGB(255, 255, 255);
constexpr float kInitialPoints = 12.0f;
// The edit options that live in the style bits.
constexpr DWORD kStyleOptions =
    ECO_AUTOVSCROLL | ECO_AUTOHSCROLL | ECO_NOHIDESEL | ECO_READONLY | ECO_WANTRETURN;

// Taken again at every Init: the system font's average character size and the screen's pixels
// per inch.
struct ScreenMetrics {
  int xWidthSys = 0;
  int yHeightSys = 0;
  int xPerInch = 96;
  int yPerInch = 96;
};
ScreenMetrics g_metrics;
// Guards g_metrics, which all hosts share. Metrics hands out a copy, so callers calculate without
// holding the lock.
std::mutex g_metricsLock;

// HIMETRIC is a hundredth of a millimetre, 2540 to the inch. The division truncates: 4 pixels at
// 96 per inch are 10160 / 96 = 105.
LONG PixelsToHimetric(int pixels, int perInch) {
  return static_cast<LONG>(pixels * kHimetricPerInch / perInch);
}
// The inverse of PixelsToHimetric, also truncating: 2540 at 96 per inch gives 96 pixels, and 105
// gives 3.
int HimetricToPixels(LONG himetric, int perInch) {
  return static_cast<int>(himetric * perInch / kHimetricPerInch);
}

// Without a device context the metrics stay as they were. If just the font cannot be measured, its
// old sizes stay, the pixels per inch are still renewed and the answer is false.
bool ReadScreenMetrics(HWND window) {
  HDC dc = GetDC(window);
  if (dc == nullptr) return false;
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm;
  const bool read = GetTextMetrics(dc, &tm) != FALSE;
  // The former font goes back in before the context is released.
  SelectObject(dc, old);
  std::lock_guard<std::mutex> hold(g_metricsLock);
  if (read) {
    g_metrics.xWidthSys = tm.tmAveCharWidth;
    g_metrics.yHeightSys = tm.tmHeight;
  }
  // At least 1, because the conversions divide by these values.
  g_metrics.xPerInch = std::max(1, GetDeviceCaps(dc, LOGPIXELSX));
  g_metrics.yPerInch = std::max(1, GetDeviceCaps(dc, LOGPIXELSY));
  ReleaseDC(window, dc);
  return read;
}

ScreenMetrics Metrics() {
  std::lock_guard<std::mutex> hold(g_metricsLock);
  return g_metrics;
}

// The zeros written first end the name, since copy adds no terminator. One place is kept free for
// it, so a longer name is cut to kFaceChars - 1 characters.
void CopyFace(char16_t (&face)[kFaceChars], std::u16string_view name) {
  std::fill(std::begin(face), std::end(face), u'\0');
  name.substr(0, kFaceChars - 1).copy(face, kFaceChars - 1);
}

}  // namespace

CTxtWinHost::CTxtWinHost() = default;

// Also runs for a host whose Init failed half way, so both the caret and the services may be
// missing. The services are deactivated while the reference to them is still held.
CTxtWinHost::~CTxtWinHost() {
  if (m_hCaret != nullptr) DeleteObject(m_hCaret);
  if (m_pserv != nullptr) {
    m_pserv->OnTxInPlaceDeactivate();
    m_pserv->Release();
  }
}

// On success the caller owns the single reference that Init set; on any failure after the pointer
// check, *host is null.
HRESULT CTxtWinHost::CreateHost(HWND window, const CREATESTRUCT* create, IWidgetNotify* sink,
                                CTxtWinHost** host, HDC canvas, HDC drawing, int left, int top) {
  if (host == nullptr) return E_POINTER;
  *host = nullptr;
  // Drawing calls take effect at once here; there is no batching to turn off.
  auto* made = new (std::nothrow) CTxtWinHost();
  if (made == nullptr) return E_FAIL;
  if (!made->Init(window, create, sink, canvas, drawing, left, top)) {
    // Init sets the count to 1 before its first step that can fail, so this Release deletes the
    // object.
    made->Release();
    return E_FAIL;
  }
  *host = made;
  return S_OK;
}

HRESULT CTxtWinHost::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // IUnknown is answered with the ITextHost pointer, so that asking for it twice gives the same
  // address, as COM requires for identity.
  if (iid == IID_IUnknown || iid == IID_ITextHost)
    *out = static_cast<ITextHost*>(this);
  else if (iid == IID_ITextHostWindowProc)
    *out = static_cast<ITextHostWindowProc*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG CTxtWinHost::AddRef() { return ++m_cRefs; }

ULONG CTxtWinHost::Release() {
  // The count is kept in a local because the members are gone after the delete.
  const ULONG left = --m_cRefs;
  if (left == 0) delete this;
  return left;
}

// Builds the default format from the stock system font, except for the face name and the colour.
// Answers false, leaving m_cf alone, if the font cannot be read.
bool CTxtWinHost::InitDefaultCharFormat(HWND window) {
  LOGFONT font;
  if (GetObject(GetStockObject(SYSTEM_FONT), sizeof font, &font) == 0) return false;
  // lfHeight is negative when it gives the character height instead of the cell height; the size
  // is what counts here.
  int height = std::abs(static_cast<int>(font.lfHeight));
  if (height == 0) height = Metrics().yHeightSys;
  HDC dc = GetDC(window);
  const int perInch = dc != nullptr ? std::max(1, GetDeviceCaps(dc, LOGPIXELSY)) : 96;
  if (dc != nullptr) ReleaseDC(window, dc);
  m_cf = CHARFORMATW{};
  m_cf.dwMask = CFM_ALL;
  // Pixels to twips: 16 pixels at 96 per inch give 16 * 1440 / 96 = 240 twips, which is 12 points.
  m_cf.yHeight = height * kTwipsPerInch / perInch;
  m_cf.yOffset = 0;
  m_cf.dwEffects = CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR;
  if (font.lfWeight >= FW_BOLD) m_cf.dwEffects |= CFE_BOLD;
  if (font.lfItalic) m_cf.dwEffects |= CFE_ITALIC;
  if (font.lfUnderline) m_cf.dwEffects |= CFE_UNDERLINE;
  if (font.lfStrikeOut) m_cf.dwEffects |= CFE_STRIKEOUT;
  m_cf.bCharSet = font.lfCharSet;
  m_cf.bPitchAndFamily = 1;
  CopyFace(m_cf.szFaceName, u"Arial Unicode");
  m_cf.crTextColor = m_crText;
  // While CFE_AUTOCOLOR is set, rich edit takes the window text colour and ignores crTextColor.
  m_cf.dwEffects &= ~CFE_AUTOCOLOR;
  return true;
}

// Answers 1 when the host is ready and 0 at the first step that fails; what was made until then is
// left to the destructor. The formats, style flags and inset are filled in before the services are
// created, since these receive the host as their callback and may ask for them at once.
int CTxtWinHost::Init(HWND window, const CREATESTRUCT* create, IWidgetNotify* sink, HDC canvas, HDC drawing,
                      int left, int top) {
  LogScope("CTxtWinHost::Init");
  m_hdcCanvas = canvas;
  m_hdcDraw = drawing;
  m_xOrigin = left;
  m_yOrigin = top;
  m_cRefs = 1;
  m_pSink = sink;
  m_hwnd = window;

  if (!InitDefaultCharFormat(window)) return 0;

  m_pf = PARAFORMAT{};
  m_pf.dwMask = PFM_ALIGNMENT | PFM_TABSTOPS;
  m_pf.wAlignment = PFA_LEFT;
  m_pf.cTabCount = 1;
  m_pf.rgxTabs[0] = kDefaultTab;
  if (create != nullptr) {
    m_hwndParent = create->hwndParent;
    m_dwExStyle = create->dwExStyle;
    m_dwStyle = static_cast<DWORD>(create->style);
    m_fBorder = (m_dwStyle & WS_BORDER) != 0;
    // A box that scrolls sideways does not wrap its lines.
    m_fWordWrap = (m_dwStyle & (WS_HSCROLL | ES_AUTOHSCROLL)) == 0;
    // With both bits set, ES_RIGHT wins because it is tested last.
    if (m_dwStyle & ES_CENTER) m_pf.wAlignment = PFA_CENTER;
    if (m_dwStyle & ES_RIGHT) m_pf.wAlignment = PFA_RIGHT;
  }
  // Mirrors the style bit; SetReadOnly and OnSetOptions keep the two equal.
  m_fReadOnly = (m_dwStyle & ES_READONLY) != 0;

  if (!ReadScreenMetrics(window)) return 0;
  const ScreenMetrics metrics = Metrics();
  // The default inset: none, or the border's width of system-font half characters.
  m_rcViewInset = RECT{};
  // A system font 8 wide and 16 high gives 4 pixels each way, which at 96 per inch is an inset of
  // 105 HIMETRIC on every side.
  if (m_fBorder) {
    const LONG x = PixelsToHimetric(metrics.xWidthSys / 2, metrics.xPerInch);
    const LONG y = PixelsToHimetric(metrics.yHeightSys / 4, metrics.yPerInch);
    m_rcViewInset = RECT{x, y, x, y};
  }
  m_fInplaceActive = true;

  HMODULE library = LoadRichEditLibrary();
  // The creating function is looked up by its ordinal and not by name.
  auto create_services = reinterpret_cast<PCreateTextServices>(
      GetRichEditProcAddress(library, MAKEINTRESOURCE(kCreateTextServicesOrdinal)));
  if (create_services == nullptr) return 0;
  ComPtr<IUnknown> unknown;
  if (FAILED(create_services(nullptr, this, unknown.Out()))) return 0;
  // The creator returns a plain IUnknown. The reference kept for the host's lifetime is the
  // ITextServices one obtained here, which the destructor releases.
  if (FAILED(unknown->QueryInterface(IID_ITextServices, reinterpret_cast<void**>(&m_pserv)))) return 0;
  // The first text goes in before SetDocumentFont, whose range then covers it.
  if (create != nullptr && create->lpszName != nullptr && create->lpszName[0] != 0)
    m_pserv->TxSetText(Utf8ToUtf16(create->lpszName).c_str());

  if (!SetDocumentFont()) return 0;
  // SetDocumentFont entered a log scope of its own, so this one is named again.
  LogScope("CTxtWinHost::Init");

  // Has to be set before the activation below, which takes this rectangle. Without a CREATESTRUCT
  // it keeps the value it had.
  if (create != nullptr)
    m_rcClient = RECT{create->x, create->y, create->x + create->cx, create->y + create->cy};
  char line[96];
  std::snprintf(line, sizeof line, "RC: left: %i, bottom: %i.\n", static_cast<int>(m_rcClient.left),
                static_cast<int>(m_rcClient.bottom));
  TraceStep(kSource, __LINE__, line);
  // The size of InsetClient's rectangle in HIMETRIC, the unit in which TxGetExtent has to answer.
  m_sizelExtent =
      SIZE{PixelsToHimetric(m_rcClient.right - m_rcClient.left - 2 * kClientInset, metrics.xPerInch),
           PixelsToHimetric(m_rcClient.bottom - m_rcClient.top - 2 * kClientInset, metrics.yPerInch)};

  if (FAILED(m_pserv->OnTxInPlaceActivate(&m_rcClient))) return 0;
  // Takes the scroll bars off the window itself. m_dwStyle keeps its bits, so TxGetScrollBars
  // still reports them, while TxSetScrollPos finds no bar on the window and leaves it alone.
  if ((m_dwStyle & ES_DISABLENOSCROLL) == 0 && window != nullptr) {
    const LONG_PTR style = GetWindowLongPtr(window, GWL_STYLE);
    SetWindowLongPtr(window, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_HSCROLL | WS_VSCROLL));
  }
  // Asks for the resize requests that reach the sink through TxNotify when the text needs another
  // height.
  m_pserv->TxSendMessage(EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE, nullptr);
  return 1;
}

// The whole text in white "Arial", bold, 12 points: what the chat boxes start with.
bool CTxtWinHost::SetDocumentFont() {
  LogScope("CTxtWinHost::Init::Font");
  ComPtr<ITextDocument> doc;
  m_pserv->QueryInterface(IID_ITextDocument, doc.OutVoid());
  if (!doc) {
    TraceFailure(kSource, __LINE__, "NULL == spDoc.p. done.");
    return false;
  }
  TraceStep(kSource, __LINE__, "attempt to spDoc->Freeze...");
  LONG count = 0;
  // Holds back screen updates while the font changes. From here on failures branch instead of
  // returning, so that every path reaches the Unfreeze below.
  doc->Freeze(&count);
  bool done = false;
  TraceStep(kSource, __LINE__, "attempt to spDoc->Range...");
  ComPtr<ITextRange> range;
  ComPtr<ITextFont> original;
  ComPtr<ITextFont> font;
  if (FAILED(doc->Range(0, kWholeStory, range.Out())) || !range) {
    TraceFailure(kSource, __LINE__, "spDoc->Range failure. done.");
  } else if (FAILED(range->GetFont(original.Out())) || !original) {
    TraceFailure(kSource, __LINE__, "pRangeAll->GetFont failure.");
  } else if (FAILED(original->GetDuplicate(font.Out())) || !font) {
    // The changes are made on a detached duplicate and applied in one go by SetFont, so a failure
    // before that leaves the text's font as it was.
    TraceFailure(kSource, __LINE__, "pFontOrig->GetDuplicate failure.");
  } else {
    font->SetForeColor(static_cast<LONG>(kInitialTextColor));
    OwnedBstr name(BstrFromUtf8("Arial"));
    if (name.Get() == nullptr) {
      TraceFailure(kSource, __LINE__, "AllocSysString failure.");
    } else {
      font->SetName(name.Get());
      font->SetBold(tomTrue);
      font->SetItalic(tomFalse);
      font->SetSize(kInitialPoints);
      range->SetFont(font.Get());
      done = true;
    }
  }
  doc->Unfreeze(&count);
  return done;
}

// The mask names the properties that changed and bits holds their new values; a bit in the mask
// but not in bits is thus switched off. Does nothing while there are no services, so the setters
// may be called at any time.
void CTxtWinHost::TellServices(DWORD mask, DWORD bits) {
  if (m_pserv != nullptr) m_pserv->OnTxPropertyBitsChange(mask, bits);
}

// The area for the text: the client rectangle less kClientInset on each side, which leaves room
// for the frame that OnPaint draws along m_rcClient.
RECT CTxtWinHost::InsetClient() const {
  return RECT{m_rcClient.left + kClientInset, m_rcClient.top + kClientInset, m_rcClient.right - kClientInset,
              m_rcClient.bottom - kClientInset};
}

// The services fetch the new colour through TxGetCharFormat, which copies m_crText into the
// format.
void CTxtWinHost::SetTextColor(COLORREF color) {
  m_crText = color;
  TellServices(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
}

// Shows as the window colour only while no colour from EM_SETBKGNDCOLOR is in force; see
// TxGetSysColor.
void CTxtWinHost::SetBackColor(COLORREF color) {
  m_crBack = color;
  TellServices(TXTBIT_BACKSTYLECHANGE, 0);
}

void CTxtWinHost::SetAllowBeep(bool allow) {
  m_fAllowBeep = allow;
  TellServices(TXTBIT_ALLOWBEEP, allow ? TXTBIT_ALLOWBEEP : 0);
}

void CTxtWinHost::SetParaAlignment(WORD alignment) {
  m_pf.wAlignment = alignment;
  TellServices(TXTBIT_PARAFORMATCHANGE, 0);
}

// The state is kept three times and has to change together: OnChar reads the flag,
// TxGetPropertyBits and Options read the style bit, and the services are told directly.
void CTxtWinHost::SetReadOnly(bool readOnly) {
  m_fReadOnly = readOnly;
  if (readOnly)
    m_dwStyle |= ES_READONLY;
  else
    m_dwStyle &= ~ES_READONLY;
  TellServices(TXTBIT_READONLY, readOnly ? TXTBIT_READONLY : 0);
}

void CTxtWinHost::SetSaveSelection(bool save) {
  m_fSaveSelection = save;
  TellServices(TXTBIT_SAVESELECTION, save ? TXTBIT_SAVESELECTION : 0);
}

// Switching off always answers true. Switching on sets the flag before the call, so that it
// already holds if the services call back, and takes it back if they are missing or refuse.
// OnPaint chooses the active or inactive view by this flag.
bool CTxtWinHost::SetInPlaceActive(bool active) {
  if (!active) {
    m_fInplaceActive = false;
    if (m_pserv != nullptr) m_pserv->OnTxInPlaceDeactivate();
    return true;
  }
  m_fInplaceActive = true;
  if (m_pserv == nullptr || FAILED(m_pserv->OnTxInPlaceActivate(&m_rcClient))) {
    m_fInplaceActive = false;
    return false;
  }
  return true;
}

// The flag also decides whether OnChar lets typing through.
void CTxtWinHost::SetFocusState(bool focus) {
  m_fFocus = focus;
  if (m_pserv != nullptr) m_pserv->TxSendMessage(focus ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0, nullptr);
}

// Copies the caret bitmap to dc at the place last given to TxSetCaretPos, shifted by x and y. Does
// nothing while the caret is hidden or has not been created.
void CTxtWinHost::DrawCaret(HDC dc, int x, int y) {
  if (!m_fCaretShown || m_hCaret == nullptr) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, m_hCaret);
  BitBlt(dc, x + m_ptCaret.x, y + m_ptCaret.y, m_sizeCaret.cx, m_sizeCaret.cy, source, 0, 0, SRCCOPY);
  // The bitmap is taken out of the context before that is deleted, as a bitmap can be selected
  // into just one context at a time.
  SelectObject(source, old);
  DeleteDC(source);
}

// --- ITextHost ---

HDC CTxtWinHost::TxGetDC() { return m_hdcDraw; }
// TxGetDC lends out the host's lasting context, so there is nothing to give back.
int CTxtWinHost::TxReleaseDC(HDC) { return TRUE; }
// This call and the next two report success without touching the window, so the services cannot
// show, enable or size a bar.
BOOL CTxtWinHost::TxShowScrollBar(int, BOOL) { return TRUE; }
BOOL CTxtWinHost::TxEnableScrollBar(int, int) { return TRUE; }
BOOL CTxtWinHost::TxSetScrollRange(int, LONG, int, BOOL) { return TRUE; }
BOOL CTxtWinHost::TxSetScrollPos(int bar, int pos, BOOL redraw) {
  // Only a bar the window has: setting a position on a bar it lacks would show one.
  const LONG_PTR style = GetWindowLongPtr(m_hwnd, GWL_STYLE);
  if (style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) SetScrollPos(m_hwnd, bar, pos, redraw);
  return TRUE;
}
// The rectangle is ignored and the whole window marked for painting, without erasing the
// background first.
void CTxtWinHost::TxInvalidateRect(const RECT*, BOOL) { InvalidateRect(m_hwnd, nullptr, FALSE); }
// The window was invalidated; its loop paints it. Painting here, inside the services' call,
// would draw the other boxes while this one's services are held.
void CTxtWinHost::TxViewChange(BOOL) {}

BOOL CTxtWinHost::TxCreateCaret(HBITMAP, int width, int height) {
  // The caret is drawn by the box over its canvas, so it is a bitmap of the text colour. The
  // lock: text may change on another thread than the one drawing the caret.
  std::lock_guard<std::mutex> hold(m_lock);
  // The same size keeps its bitmap. The bitmap offered by the services is not used at all.
  if (m_hCaret != nullptr && m_sizeCaret.cx == width && m_sizeCaret.cy == height) return TRUE;
  if (m_hCaret != nullptr) DeleteObject(m_hCaret);
  // Made compatible with the canvas and not with the memory context below: a new memory context
  // holds a monochrome bitmap, and the caret would lose its colour.
  m_hCaret = CreateCompatibleBitmap(m_hdcCanvas, width, height);
  // m_hCaret is null now, which DrawCaret takes as no caret.
  if (m_hCaret == nullptr) return FALSE;
  m_sizeCaret = SIZE{width, height};
  HDC dc = CreateCompatibleDC(m_hdcCanvas);
  HGDIOBJ old = SelectObject(dc, m_hCaret);
  HBRUSH brush = CreateSolidBrush(m_crText);
  RECT all{0, 0, width, height};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  // Deselected so that DrawCaret can select the bitmap into a context of its own.
  SelectObject(dc, old);
  DeleteDC(dc);
  return TRUE;
}

// Records the wish and nothing more; the caret appears with the next DrawCaret.
BOOL CTxtWinHost::TxShowCaret(BOOL show) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_fCaretShown = show != FALSE;
  return TRUE;
}

BOOL CTxtWinHost::TxSetCaretPos(int x, int y) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_ptCaret = POINT{x, y};
  return TRUE;
}

// No callback is given, so the ticks come to the window as WM_TIMER and reach the services through
// TxWindowProc's default case.
BOOL CTxtWinHost::TxSetTimer(UINT id, UINT timeoutMs) {
  m_fTimer = true;
  return SetTimer(m_hwnd, id, timeoutMs, nullptr) != 0;
}

void CTxtWinHost::TxKillTimer(UINT id) {
  KillTimer(m_hwnd, id);
  m_fTimer = false;
}

void CTxtWinHost::TxScrollWindowEx(int, int, const RECT*, const RECT*, HRGN, RECT*, UINT) {}
void CTxtWinHost::TxSetCapture(BOOL) {}
// Records the focus without moving the window's own; OnChar goes by this flag.
void CTxtWinHost::TxSetFocus() { m_fFocus = true; }
// Whatever cursor the services ask for, none is shown.
void CTxtWinHost::TxSetCursor(HCURSOR, BOOL) { SetCursor(nullptr); }

// The box's place within its window, which mouse points and the two conversions below are measured
// from.
void CTxtWinHost::SetOrigin(int left, int top) {
  m_xOrigin = left;
  m_yOrigin = top;
}

// Here "screen" means the client area of the window that holds the box, not the real screen;
// OnSetCursor therefore calls the system's ScreenToClient first. With the origin at (100, 50), the
// point (130, 60) becomes (30, 10).
BOOL CTxtWinHost::TxScreenToClient(POINT* pt) {
  if (pt == nullptr) return FALSE;
  pt->x -= m_xOrigin;
  pt->y -= m_yOrigin;
  return TRUE;
}

BOOL CTxtWinHost::TxClientToScreen(POINT* pt) {
  if (pt == nullptr) return FALSE;
  pt->x += m_xOrigin;
  pt->y += m_yOrigin;
  return TRUE;
}

HRESULT CTxtWinHost::TxActivate(LONG*) { return S_OK; }
HRESULT CTxtWinHost::TxDeactivate(LONG) { return S_OK; }

HRESULT CTxtWinHost::TxGetClientRect(RECT* client) {
  if (client == nullptr) return E_INVALIDARG;
  *client = InsetClient();
  return S_OK;
}

// In HIMETRIC, unlike the client rectangle above, which is in pixels.
HRESULT CTxtWinHost::TxGetViewInset(RECT* inset) {
  if (inset == nullptr) return E_INVALIDARG;
  *inset = m_rcViewInset;
  return S_OK;
}

// The colour is renewed at each call, so code that changes the text colour need only set m_crText.
// The caller gets a pointer to the member and not a copy, so it is valid no longer than the host.
HRESULT CTxtWinHost::TxGetCharFormat(const CHARFORMATW** format) {
  if (format == nullptr) return E_INVALIDARG;
  m_cf.crTextColor = m_crText;
  *format = &m_cf;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetParaFormat(const PARAFORMAT** format) {
  if (format == nullptr) return E_INVALIDARG;
  *format = &m_pf;
  return S_OK;
}

// A background set by EM_SETBKGNDCOLOR goes before m_crBack; any index other than the two tested
// gets m_crBack as well.
COLORREF CTxtWinHost::TxGetSysColor(int index) {
  if (index == COLOR_WINDOW) return m_fHasBackground ? m_crBackground : m_crBack;
  if (index == COLOR_WINDOWTEXT) return m_crText;
  return m_crBack;
}

HRESULT CTxtWinHost::TxGetBackStyle(int* style) {
  if (style == nullptr) return E_INVALIDARG;
  *style = m_fTransparent ? TXTBACK_TRANSPARENT : TXTBACK_OPAQUE;
  return S_OK;
}

// The limit set by OnLimitText, or the length of a longer text that OnSetText has let in.
HRESULT CTxtWinHost::TxGetMaxLength(DWORD* length) {
  if (length == nullptr) return E_INVALIDARG;
  *length = m_cchTextMost;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetScrollBars(DWORD* scrollBars) {
  if (scrollBars == nullptr) return E_INVALIDARG;
  *scrollBars = m_dwStyle & (WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_DISABLENOSCROLL);
  return S_OK;
}

HRESULT CTxtWinHost::TxGetPasswordChar(char16_t* ch) {
  if (ch == nullptr) return E_INVALIDARG;
  *ch = m_chPasswordChar;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetAcceleratorPos(LONG* pos) {
  if (pos == nullptr) return E_INVALIDARG;
  *pos = m_laccelpos;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetExtent(SIZE* extent) {
  if (extent == nullptr) return E_INVALIDARG;
  *extent = m_sizelExtent;
  return S_OK;
}

// Accepted but not stored, whereas a changed paragraph format is copied into m_pf below.
HRESULT CTxtWinHost::OnTxCharFormatChange(const CHARFORMATW*) { return S_OK; }

HRESULT CTxtWinHost::OnTxParaFormatChange(const PARAFORMAT* format) {
  if (format == nullptr) return E_INVALIDARG;
  // Copies a whole PARAFORMAT regardless of cbSize, so format has to point to at least that much.
  std::memcpy(&m_pf, format, sizeof m_pf);
  return S_OK;
}

// Puts together the full set of bits from the style and the flags, then returns the part that was
// asked for. A property that is off is reported as a missing bit, so a caller has to read the
// result together with its mask.
HRESULT CTxtWinHost::TxGetPropertyBits(DWORD mask, DWORD* bits) {
  if (bits == nullptr) return E_INVALIDARG;
  DWORD b = TXTBIT_RICHTEXT;
  if (m_dwStyle & ES_MULTILINE) b |= TXTBIT_MULTILINE;
  if (m_dwStyle & ES_READONLY) b |= TXTBIT_READONLY;
  if (m_dwStyle & ES_PASSWORD) b |= TXTBIT_USEPASSWORD;
  // The style says "do not hide" and the property says "hide", so the test is turned round.
  if ((m_dwStyle & ES_NOHIDESEL) == 0) b |= TXTBIT_HIDESELECTION;
  if (m_fWordWrap) b |= TXTBIT_WORDWRAP;
  if (m_fSaveSelection) b |= TXTBIT_SAVESELECTION;
  if (m_fAllowBeep) b |= TXTBIT_ALLOWBEEP;
  *bits = b & mask;
  return S_OK;
}

HRESULT CTxtWinHost::TxNotify(DWORD code, void* data) {
  LogScope("CTxtWinHost::TxNotify");
  // The sink is optional, and its answer does not reach the services.
  if (m_pSink != nullptr) m_pSink->OnNotify(code, data);
  return S_OK;
}

HANDLE CTxtWinHost::TxImmGetContext() { return nullptr; }
void CTxtWinHost::TxImmReleaseContext(HANDLE) {}

HRESULT CTxtWinHost::TxGetSelectionBarWidth(LONG* width) {
  if (width == nullptr) return E_INVALIDARG;
  *width = m_fSelectionBar ? kSelectionBarWidth : 0;
  return S_OK;
}

// --- Messages ---

LRESULT CTxtWinHost::OnPaint() {
  LogScope("CTxtWinHost::TxWindowProc::WM_PAINT");
  if (m_pserv == nullptr) {
    TraceFailure(kSource, __LINE__, "NULL == pserv. done.");
    return 0;
  }
  TraceStep(kSource, __LINE__, "attempt to FrameRect...");
  // The frame follows the edge of m_rcClient, while the text is drawn inside InsetClient's smaller
  // rectangle.
  FrameRect(m_hdcDraw, &m_rcClient, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  char line[96];
  std::snprintf(line, sizeof line, "RC: left: %i, bottom: %i.", static_cast<int>(m_rcClient.left),
                static_cast<int>(m_rcClient.bottom));
  TraceStep(kSource, __LINE__, line);
  const RECT inset = InsetClient();
  LONG view = TXTVIEW_ACTIVE;
  if (!m_fInplaceActive) {
    TraceStep(kSource, __LINE__, "attempt to GetControlRect...");
    view = TXTVIEW_INACTIVE;
  }
  TraceStep(kSource, __LINE__, "attempt to pserv->TxDraw...");
  std::snprintf(line, sizeof line, "hdc=0x%08X.",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_hdcDraw)));
  TraceStep(kSource, __LINE__, line);
  m_pserv->TxDraw(DVASPECT_CONTENT, m_hdcDraw, &inset, nullptr, view);
  {
    // The canvas receives the finished frame and text in one copy. The lock keeps TxCreateCaret,
    // which also uses the canvas, out until it is done.
    std::lock_guard<std::mutex> hold(m_lock);
    BitBlt(m_hdcCanvas, 0, 0, m_rcClient.right - m_rcClient.left, m_rcClient.bottom - m_rcClient.top,
           m_hdcDraw, 0, 0, SRCCOPY);
  }
  TraceStep(kSource, __LINE__, "done.");
  return 0;
}

// Takes size, effects, character set and face from the font into the default format; the colour
// stays. A null or unreadable font changes nothing. The caller has to tell the services, as
// OnSetFont does.
void CTxtWinHost::CharFormatFromFont(HFONT font) {
  LOGFONT lf;
  if (font == nullptr || GetObject(font, sizeof lf, &lf) == 0) return;
  const int perInch = Metrics().yPerInch;
  m_cf.dwMask = CFM_ALL;
  m_cf.yHeight = std::abs(static_cast<int>(lf.lfHeight)) * kTwipsPerInch / perInch;
  // Clears just the four effects that the font decides, so the colour effects set in
  // InitDefaultCharFormat survive.
  m_cf.dwEffects &= ~(CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT);
  if (lf.lfWeight >= FW_BOLD) m_cf.dwEffects |= CFE_BOLD;
  if (lf.lfItalic) m_cf.dwEffects |= CFE_ITALIC;
  if (lf.lfUnderline) m_cf.dwEffects |= CFE_UNDERLINE;
  if (lf.lfStrikeOut) m_cf.dwEffects |= CFE_STRIKEOUT;
  m_cf.bCharSet = lf.lfCharSet;
  // strnlen stops at the end of the array if the name fills it without a terminator.
  CopyFace(m_cf.szFaceName, Utf8ToUtf16(std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE))));
}

// The options EM_GETOPTIONS answers: the style bits that are options, and the selection bar.
DWORD CTxtWinHost::Options() const {
  // Works because the ECO_ options have the same values as the matching ES_ styles; OnSetOptions
  // relies on this in the other direction.
  return (m_dwStyle & kStyleOptions) | (m_fSelectionBar ? ECO_SELECTIONBAR : 0);
}

// S_FALSE means that the services did not process the message. *handled is then cleared and
// otherwise left alone, so it has to be TRUE beforehand, as TxWindowProc makes it. m_pserv must
// not be null.
LRESULT CTxtWinHost::PassOn(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled) {
  LRESULT result = 0;
  if (m_pserv->TxSendMessage(message, wParam, lParam, &result) == S_FALSE) *handled = FALSE;
  return result;
}

// Mouse messages carry the box window's client point; the services take it relative to the
// text area, and a point outside the area is left to the box.
LRESULT CTxtWinHost::OnMouse(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled) {
  // The macros read signed coordinates, so a point left of or above the window stays negative and
  // fails the test below.
  const POINT at{GET_X_LPARAM(lParam) - m_xOrigin, GET_Y_LPARAM(lParam) - m_yOrigin};
  if (!PtInRect(&m_rcClient, at)) {
    *handled = FALSE;
    return 0;
  }
  return PassOn(message, wParam, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)), handled);
}

// A text longer than the limit raises the limit, so that it is set whole.
LRESULT CTxtWinHost::OnSetText(WPARAM wParam, LPARAM lParam, BOOL* handled) {
  const char* text = reinterpret_cast<const char*>(lParam);
  // Counted in UTF-16 units, not in bytes: a letter such as "é" takes two bytes in UTF-8 but
  // counts as one.
  const DWORD length = text != nullptr ? static_cast<DWORD>(Utf8ToUtf16(text).size()) : 0;
  if (length > m_cchTextMost) m_cchTextMost = length;
  return PassOn(WM_SETTEXT, wParam, lParam, handled);
}

LRESULT CTxtWinHost::OnSetCursor(BOOL* handled) {
  POINT at;
  GetCursorPos(&at);
  // Two steps: from the screen to the window, then from the window to the box.
  ScreenToClient(m_hwnd, &at);
  TxScreenToClient(&at);
  const RECT area = InsetClient();
  if (!PtInRect(&area, at)) {
    *handled = FALSE;
    return 0;
  }
  // The services answer by calling TxSetCursor, which hides the cursor. The 1 returned tells the
  // window that the cursor has been dealt with.
  m_pserv->OnTxSetCursor(DVASPECT_CONTENT, nullptr, &m_rcClient, at.x, at.y);
  return 1;
}

LRESULT CTxtWinHost::OnSetFont(WPARAM wParam) {
  CharFormatFromFont(reinterpret_cast<HFONT>(wParam));
  TellServices(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
  return 0;
}

// Tells a dialog which keys the box wants for itself; a multi-line box asks for all of them.
LRESULT CTxtWinHost::OnGetDlgCode() const {
  LRESULT codes = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | DLGC_WANTTAB;
  if (m_dwStyle & ES_MULTILINE) codes |= DLGC_WANTALLKEYS;
  return codes;
}

// The formatting rectangle is the client area less the view inset, which is kept in HIMETRIC.
LRESULT CTxtWinHost::OnGetRect(LPARAM lParam) {
  if (lParam != 0) {
    const ScreenMetrics metrics = Metrics();
    RECT* r = reinterpret_cast<RECT*>(lParam);
    const RECT client = InsetClient();
    *r = RECT{client.left + HimetricToPixels(m_rcViewInset.left, metrics.xPerInch),
              client.top + HimetricToPixels(m_rcViewInset.top, metrics.yPerInch),
              client.right - HimetricToPixels(m_rcViewInset.right, metrics.xPerInch),
              client.bottom - HimetricToPixels(m_rcViewInset.bottom, metrics.yPerInch)};
  }
  return 0;
}

// The reverse of OnGetRect: the distances from the client area's edges become the view inset. An
// edge 4 pixels inside at 96 per inch is stored as 105 HIMETRIC. A null pointer changes nothing.
LRESULT CTxtWinHost::OnSetRect(LPARAM lParam) {
  if (lParam != 0) {
    const ScreenMetrics metrics = Metrics();
    const RECT* r = reinterpret_cast<const RECT*>(lParam);
    const RECT client = InsetClient();
    m_rcViewInset = RECT{PixelsToHimetric(r->left - client.left, metrics.xPerInch),
                         PixelsToHimetric(r->top - client.top, metrics.yPerInch),
                         PixelsToHimetric(client.right - r->right, metrics.xPerInch),
                         PixelsToHimetric(client.bottom - r->bottom, metrics.yPerInch)};
    TellServices(TXTBIT_VIEWINSETCHANGE, TXTBIT_VIEWINSETCHANGE);
  }
  return 0;
}

// A limit of 0 asks for the largest default.
LRESULT CTxtWinHost::OnLimitText(DWORD limit) {
  // Replaces the limit even if it is lower than before, while OnSetText can only raise it.
  m_cchTextMost = limit == 0 ? kLargestDefaultLimit : limit;
  TellServices(TXTBIT_MAXLENGTHCHANGE, TXTBIT_MAXLENGTHCHANGE);
  return 0;
}

// Typing reaches the services only while the box has the focus; Tab and line keys without
// Control are left to the dialog, except Return in a box that wants it.
LRESULT CTxtWinHost::OnChar(WPARAM wParam, LPARAM lParam, BOOL* handled) {
  if (!m_fFocus) {
    *handled = FALSE;
    return 0;
  }
  const bool control = GetKeyState(VK_CONTROL) < 0;
  const bool lineKey = wParam == '\t' || wParam == '\n' || wParam == '\r';
  if (lineKey && !control && !(wParam == '\r' && (m_dwStyle & ES_WANTRETURN))) {
    *handled = FALSE;
    return 0;
  }
  // A read-only box passes the character on as it came, without building a pair.
  if (m_fReadOnly) return PassOn(WM_CHAR, wParam, lParam, handled);
  // Characters arrive as the keyboard layout's code points; the services take UTF-16.
  const char32_t c = static_cast<char32_t>(wParam);
  // Code points above 0xFFFF go as a surrogate pair in two messages: 0x1F600 less 0x10000 is
  // 0xF600, giving 0xD83D and 0xDE00. PassOn never sets *handled back to TRUE, so one refused half
  // marks the whole message as not handled.
  if (c > 0xFFFF && c <= 0x10FFFF) {
    PassOn(WM_CHAR, 0xD800 + ((c - 0x10000) >> 10), lParam, handled);
    return PassOn(WM_CHAR, 0xDC00 + ((c - 0x10000) & 0x3FF), lParam, handled);
  }
  return PassOn(WM_CHAR, wParam, lParam, handled);
}

// A non-zero lParam makes the choice lasting: it becomes the box's ES_NOHIDESEL style.
LRESULT CTxtWinHost::OnHideSelection(WPARAM wParam, LPARAM lParam, BOOL* handled) {
  if (lParam != 0) {
    if (wParam != 0)
      m_dwStyle &= ~ES_NOHIDESEL;
    else
      m_dwStyle |= ES_NOHIDESEL;
    TellServices(TXTBIT_HIDESELECTION, wParam != 0 ? TXTBIT_HIDESELECTION : 0);
  }
  // With lParam 0 the choice goes to the services alone; the style and the property bits stay.
  return PassOn(EM_HIDESELECTION, wParam, lParam, handled);
}

// A non-zero wParam returns to the system colour; the answer is the colour before.
LRESULT CTxtWinHost::OnSetBackgroundColor(WPARAM wParam, LPARAM lParam) {
  const COLORREF previous = m_crBackground;
  if (wParam != 0) {
    m_fHasBackground = false;
    m_crBackground = kSystemBackColor;
  } else {
    m_fHasBackground = true;
    m_crBackground = static_cast<COLORREF>(lParam);
  }
  // Makes the services ask TxGetSysColor again, which is where the new background is answered.
  m_pserv->TxSendMessage(WM_SYSCOLORCHANGE, 0, 0, nullptr);
  if (previous != m_crBackground) InvalidateRect(m_hwnd, nullptr, FALSE);
  return static_cast<LRESULT>(previous);
}

// A format for the selection goes to the services; any other becomes the host's own default
// format, which the services then ask for.
LRESULT CTxtWinHost::OnSetCharFormat(WPARAM wParam, LPARAM lParam, BOOL* handled) {
  const auto* format = reinterpret_cast<const CHARFORMAT*>(lParam);
  // Only the plain CHARFORMAT is accepted; a structure of another size is refused with 0.
  if (format == nullptr || format->cbSize != sizeof(CHARFORMAT)) return 0;
  if (wParam & SCF_SELECTION) return PassOn(EM_SETCHARFORMAT, wParam, lParam, handled);
  const DWORD mask = format->dwMask;
  if (mask & CFM_SIZE) m_cf.yHeight = format->yHeight;
  // Goes to m_crText and not to the format, because TxGetCharFormat overwrites the format's colour
  // with it.
  if (mask & CFM_COLOR) m_crText = format->crTextColor;
  constexpr DWORD kEffects = CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT;
  // Changes just the effects named in the mask: with CFM_BOLD in the mask and no CFE_BOLD in the
  // effects, bold goes off and italic stays as it was.
  m_cf.dwEffects = (m_cf.dwEffects & ~(mask & kEffects)) | (format->dwEffects & mask & kEffects);
  if (mask & CFM_FACE)
    CopyFace(m_cf.szFaceName,
             Utf8ToUtf16(std::string(format->szFaceName, strnlen(format->szFaceName, kFaceChars))));
  TellServices(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
  return 1;
}

LRESULT CTxtWinHost::OnSetParaFormat(WPARAM wParam, LPARAM lParam, BOOL* handled) {
  const auto* format = reinterpret_cast<const PARAFORMAT*>(lParam);
  // The same size rule as for character formats. m_pf is not changed here; OnTxParaFormatChange
  // does that when the services report a new format.
  if (format == nullptr || format->cbSize != sizeof(PARAFORMAT)) return 0;
  return PassOn(EM_SETPARAFORMAT, wParam, lParam, handled);
}

// The options live in the box's style and selection bar; the services hear of the ones they use.
LRESULT CTxtWinHost::OnSetOptions(WPARAM wParam, LPARAM lParam) {
  DWORD options = Options();
  const DWORD value = static_cast<DWORD>(lParam);
  switch (wParam) {
    case ECOOP_SET: options = value; break;
    case ECOOP_OR: options |= value; break;
    case ECOOP_AND: options &= value; break;
    case ECOOP_XOR: options ^= value; break;
    // An unknown operation leaves the options as they are, and the call then returns the current
    // ones.
    default: break;
  }
  // Only the option bits are exchanged; alignment, border, scroll bars and the other styles keep
  // their values.
  m_dwStyle = (m_dwStyle & ~kStyleOptions) | (options & kStyleOptions);
  m_fSelectionBar = (options & ECO_SELECTIONBAR) != 0;
  m_lSelBarWidth = m_fSelectionBar ? kSelectionBarWidth : 0;
  m_fReadOnly = (m_dwStyle & ES_READONLY) != 0;
  // The selection bar is announced as changed without a value, which the services get from
  // TxGetSelectionBarWidth. ES_WANTRETURN needs no notice, as OnChar reads it from the style.
  TellServices(TXTBIT_READONLY | TXTBIT_HIDESELECTION | TXTBIT_SELBARCHANGE,
               (m_fReadOnly ? TXTBIT_READONLY : 0) | ((m_dwStyle & ES_NOHIDESEL) ? 0 : TXTBIT_HIDESELECTION));
  return static_cast<LRESULT>(options);
}

// The entry for the window's messages. *handled comes back FALSE when the window should do its own
// default processing, and the result then means nothing. Without services no message is handled,
// so the handlers called from here may use m_pserv unchecked.
LRESULT CTxtWinHost::TxWindowProc(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled) {
  LogScope("CTxtWinHost::TxWindowProc");
  TraceStep(kSource, __LINE__, "entering...");
  BOOL ignored = FALSE;
  // A caller may pass null; the local takes its place so that the handlers can write to it without
  // a test.
  if (handled == nullptr) handled = &ignored;
  *handled = TRUE;
  if (m_pserv == nullptr) {
    *handled = FALSE;
    return 0;
  }
  // Taken out before the switch, because these messages carry a point that has to be shifted by
  // the box's origin.
  if ((message >= WM_MOUSEMOVE && message <= 0x020D) || message == WM_MOUSEHOVER)
    return OnMouse(message, wParam, lParam, handled);

  switch (message) {
    case WM_SETTEXT: return OnSetText(wParam, lParam, handled);
    case WM_PAINT: return OnPaint();
    // Makes the services ask for the client rectangle again.
    case WM_SHOWWINDOW: TellServices(TXTBIT_CLIENTRECTCHANGE, TXTBIT_CLIENTRECTCHANGE); return 0;
    case WM_SETCURSOR: return OnSetCursor(handled);
    case WM_SETFONT: return OnSetFont(wParam);
    case WM_GETDLGCODE: return OnGetDlgCode();
    case EM_GETRECT: return OnGetRect(lParam);
    case EM_SETRECT: return OnSetRect(lParam);
    // The two limit messages differ in where the number is: EM_LIMITTEXT has it in wParam,
    // EM_EXLIMITTEXT in lParam.
    case EM_LIMITTEXT: return OnLimitText(static_cast<DWORD>(wParam));
    case EM_EXLIMITTEXT: return OnLimitText(static_cast<DWORD>(lParam));
    case EM_SETREADONLY: SetReadOnly(wParam != 0); return 1;
    case WM_CHAR: return OnChar(wParam, lParam, handled);
    case EM_HIDESELECTION: return OnHideSelection(wParam, lParam, handled);
    case EM_SETBKGNDCOLOR: return OnSetBackgroundColor(wParam, lParam);
    case EM_SETCHARFORMAT: return OnSetCharFormat(wParam, lParam, handled);
    case EM_SETPARAFORMAT: return OnSetParaFormat(wParam, lParam, handled);
    case EM_SETOPTIONS: return OnSetOptions(wParam, lParam);
    case EM_GETOPTIONS: return static_cast<LRESULT>(Options());
    // Keys, timer ticks, scrolling and whatever else has no case go to the services unchanged.
    default: return PassOn(message, wParam, lParam, handled);
  }
}

}  // namespace TarvoXIE
