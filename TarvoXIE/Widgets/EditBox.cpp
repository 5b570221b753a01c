/*
 * Keeps a rich-text document in a windowless text host and shows it as a widget, editing the text
 * through the Text Object Model. The constructor gives the host two drawing surfaces, and Draw
 * later copies the canvas to the manager's context. OnNotify turns the content's height into a
 * scroll range and jumps to the end; the scroll keys then move a distance counted back from that
 * end. If the host could not be made its pointer stays null, and the public methods test for that
 * before using it.
 */
#include "TarvoXIE/Widgets/EditBox.h"

#include <algorithm>

#include "TarvoXIE/Widgets/Trace.h"
#include "platform/core/Utf16.h"
#include "platform/ui/Ui.h"
#include "shared/LogHook.h"

namespace TarvoXIE {

using Shared::LogScope;

using namespace platform;

namespace {

constexpr char kSource[] = "Widgets/EditBox";
// Used as a range's end to mean the whole text: the text services bring a position past the end
// back to the story's end, so no length has to be asked for first.
constexpr LONG kWholeStory = 0x0FFFFFFF;

// Fills a context's rectangle with a colour.
void FillWith(HDC dc, int width, int height, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  RECT all{0, 0, width, height};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
}

}  // namespace

// Failure is not reported to the caller: each early return leaves the host pointer null, which
// HasTextHost shows, and the destructor frees whatever was made by then.
EditBox::EditBox(HWND window, HWND owner, CWidgetManager* manager, int left, int top, int right, int bottom,
                 COLORREF background, COLORREF text, int readOnly, int multiLine)
    : CWidget(window, manager, left, top, right, bottom, background), m_bReadOnly(readOnly) {
  HDC windowDC = platform::GetDC(window);
  m_hdcDraw = CreateCompatibleDC(windowDC);
  // Made from the window's context and not from m_hdcDraw: a new memory context holds a one-pixel
  // monochrome bitmap, and a bitmap compatible with it would be monochrome too.
  m_hbmDraw = CreateCompatibleBitmap(windowDC, Width(), Height());
  if (windowDC != nullptr) ReleaseDC(window, windowDC);
  if (m_hdcDraw == nullptr || m_hbmDraw == nullptr || m_hdcCanvas == nullptr) return;
  m_hbmDrawOld = SelectObject(m_hdcDraw, m_hbmDraw);
  FillWith(m_hdcCanvas, Width(), Height(), background);
  // Both surfaces start out in the background colour, so neither shows stray pixels before the
  // host first draws.
  BitBlt(m_hdcDraw, 0, 0, Width(), Height(), m_hdcCanvas, 0, 0, SRCCOPY);

  CREATESTRUCT create;
  create.x = 0;
  create.y = 0;
  create.cx = Width();
  create.cy = Height();
  create.style = static_cast<LONG>(multiLine ? ES_MULTILINE : ES_AUTOHSCROLL);
  create.hwndParent = owner;
  if (FAILED(CTxtWinHost::CreateHost(window, &create, this, &m_ctlRichEdit, m_hdcCanvas, m_hdcDraw, left,
                                     top))) {
    m_ctlRichEdit = nullptr;
    return;
  }
  m_ctlRichEdit->SetTextColor(text);
  m_ctlRichEdit->SetBackColor(background);
  m_ctlRichEdit->SetAllowBeep(false);
  m_ctlRichEdit->SetParaAlignment(PFA_LEFT);
  m_ctlRichEdit->SetReadOnly(readOnly != 0);
  m_ctlRichEdit->SetSaveSelection(true);
  if (readOnly) m_ctlRichEdit->TxWindowProc(EM_HIDESELECTION, 1, 0, nullptr);
  m_ctlRichEdit->SetInPlaceActive(true);
  m_ctlRichEdit->Services()->TxSendMessage(WM_SETFOCUS, 0, 0, nullptr);
}

// The host goes first, because it was given the drawing context freed below. The old bitmap is
// selected back before the delete, as GDI does not delete a bitmap that is still selected into a
// context.
EditBox::~EditBox() {
  if (m_ctlRichEdit != nullptr) m_ctlRichEdit->Release();
  if (m_hdcDraw != nullptr && m_hbmDrawOld != nullptr) SelectObject(m_hdcDraw, m_hbmDrawOld);
  if (m_hbmDraw != nullptr) DeleteObject(m_hbmDraw);
  if (m_hdcDraw != nullptr) DeleteDC(m_hdcDraw);
}

void EditBox::Draw() {
  LogScope("EditBox::Draw");
  TraceStep(kSource, __LINE__, "Attempt to m_pManager->GetDC.");
  HDC dc = m_pManager != nullptr ? m_pManager->GetDC() : nullptr;
  if (dc == nullptr) return TraceStep(kSource, __LINE__, "NULL == hdc. done.");
  if (m_ctlRichEdit == nullptr) return;
  {
    // The copy and the caret are made under the host's lock, so whatever else takes that lock
    // cannot change the canvas halfway through.
    std::lock_guard<std::mutex> hold(m_ctlRichEdit->Lock());
    TraceStep(kSource, __LINE__, "Attempt to BitBlt...");
    BitBlt(dc, m_iLeft, m_iTop, Width(), Height(), m_hdcCanvas, 0, 0, SRCCOPY);
    // The caret goes onto the target and not into the canvas, so the next copy of the canvas wipes
    // it without any erasing.
    if (!m_bReadOnly) m_ctlRichEdit->DrawCaret(dc, m_iLeft, m_iTop);
  }
  TraceStep(kSource, __LINE__, "done");
}

LRESULT EditBox::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled) {
  BOOL ignored = FALSE;
  if (handled == nullptr) handled = &ignored;
  *handled = FALSE;
  if (m_ctlRichEdit == nullptr) return 0;
  // The four scroll keys are taken in a writable box as well, so the text host never gets them as
  // key presses. Other key presses stop here only when the box is read-only.
  if (message == WM_KEYDOWN) {
    switch (wParam) {
      case VK_PRIOR:
        ScrollBack(kPageStep);
        *handled = TRUE;
        return 0;
      case VK_NEXT:
        ScrollForward(kPageStep);
        *handled = TRUE;
        return 0;
      case VK_UP:
        ScrollBack(kLineStep);
        *handled = TRUE;
        return 0;
      case VK_DOWN:
        ScrollForward(kLineStep);
        *handled = TRUE;
        return 0;
      default:
        if (m_bReadOnly) return 0;
        break;
    }
  }
  BOOL took = FALSE;
  const LRESULT result = m_ctlRichEdit->TxWindowProc(message, wParam, lParam, &took);
  *handled = took;
  return took ? result : 0;
}

void EditBox::SetFocus(bool focus) {
  if (m_ctlRichEdit != nullptr) m_ctlRichEdit->SetFocusState(focus);
}

void EditBox::MoveTo(int left, int top) {
  CWidget::MoveTo(left, top);
  if (m_ctlRichEdit != nullptr) m_ctlRichEdit->SetOrigin(left, top);
}

LRESULT EditBox::OnNotify(DWORD code, void* data) {
  if (code != EN_REQUESTRESIZE || data == nullptr || m_ctlRichEdit == nullptr) return kNotifyDone;
  const RECT& requested = static_cast<const REQRESIZE*>(data)->rc;
  // Chat lines end with a line break, so the view's end shows the newest line whole above the
  // empty last paragraph.
  m_iHorzPos = 0;
  // Content 500 pixels high in a box of 200 gives a range of 300. Content of 50 gives -150, which
  // is why ScrollBack and ApplyScroll count a negative range as 0.
  m_iScrollRange = (requested.bottom - requested.top) - Height();
  // A reader who had scrolled back is returned to the newest line by each such notification.
  m_uScrolledBack = 0;
  POINT to{0, m_iScrollRange};
  m_ctlRichEdit->TxWindowProc(EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&to), nullptr);
  return kNotifyDone;
}

// The distance is counted up from the end and stops at the range: with a range of 300 and 280
// already scrolled back, a step of 60 gives 300, the top of the text.
void EditBox::ScrollBack(unsigned pixels) {
  const unsigned range = static_cast<unsigned>(std::max(m_iScrollRange, 0));
  m_uScrolledBack = std::min(m_uScrolledBack + pixels, range);
  ApplyScroll();
}

void EditBox::ScrollForward(unsigned pixels) {
  // Compared before subtracting because the distance is unsigned: 40 less 60 would wrap to a huge
  // value instead of stopping at 0.
  m_uScrolledBack = m_uScrolledBack < pixels ? 0 : m_uScrolledBack - pixels;
  ApplyScroll();
}

// Turns the distance from the end into a position from the top: a range of 300 and 60 scrolled
// back give 240. The host must exist, which OnMessage checks before any scrolling.
void EditBox::ApplyScroll() {
  const int range = std::max(m_iScrollRange, 0);
  POINT to{m_iHorzPos, range - static_cast<int>(m_uScrolledBack)};
  m_ctlRichEdit->TxWindowProc(EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&to), nullptr);
}

POINT EditBox::ScrollPosition() {
  POINT at;
  if (m_ctlRichEdit != nullptr)
    m_ctlRichEdit->TxWindowProc(EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&at), nullptr);
  return at;
}

int EditBox::OutputString(const char* text, COLORREF color, const char* fontName, int points, bool bold,
                          bool italic) {
  LogScope("EditBox::OutputString");
  if (m_ctlRichEdit == nullptr) return kOutputFailed;
  ComPtr<ITextDocument> doc;
  m_ctlRichEdit->Services()->QueryInterface(IID_ITextDocument, doc.OutVoid());
  if (!doc) {
    TraceFailure(kSource, __LINE__, "NULL == spDoc.p. done.");
    return kOutputFailed;
  }
  LONG count = 0;
  if (text != nullptr) {
    TraceStep(kSource, __LINE__, "attempt to spDoc->Freeze...");
    doc->Freeze(&count);
  }
  // Every way out unfreezes what was frozen.
  struct Unfreeze {
    ITextDocument* doc;
    bool frozen;
    ~Unfreeze() {
      LONG n = 0;
      if (frozen) doc->Unfreeze(&n);
    }
  } unfreeze{doc.Get(), text != nullptr};

  // Done before the range is taken, since removing text from the top moves all positions after it.
  // The length is counted in UTF-16 units, as the document counts its own.
  if (text != nullptr) TrimOldestLines(doc.Get(), static_cast<long>(Utf8ToUtf16(text).size()));

  TraceStep(kSource, __LINE__, "attempt to spDoc->Range...");
  ComPtr<ITextRange> range;
  if (FAILED(doc->Range(0, kWholeStory, range.Out())) || !range) {
    TraceFailure(kSource, __LINE__, "spDoc->Range failure. done.");
    return kOutputFailed;
  }
  TraceStep(kSource, __LINE__, "attempt to pRangeAll->GetFont...");
  ComPtr<ITextFont> original;
  if (FAILED(range->GetFont(original.Out())) || !original) {
    TraceFailure(kSource, __LINE__, "pRangeAll->GetFont failure.");
    return kOutputFailed;
  }
  TraceStep(kSource, __LINE__, "attempt to pFontOrig->GetDuplicate...");
  ComPtr<ITextFont> font;
  // Changes to the font object of a range act on its text at once. The duplicate is detached, so
  // it can collect the colour, name and size without recolouring the lines already there.
  if (FAILED(original->GetDuplicate(font.Out())) || !font) {
    TraceFailure(kSource, __LINE__, "pFontOrig->GetDuplicate failure.");
    return kOutputFailed;
  }
  original.Reset();

  TraceStep(kSource, __LINE__, "attempt to pFont->SetForeColor...");
  font->SetForeColor(static_cast<LONG>(color));
  TraceStep(kSource, __LINE__, "attempt to m_strFontName.AllocSysString...");
  OwnedBstr name(BstrFromUtf8(fontName != nullptr ? fontName : ""));
  if (name.Get() == nullptr) {
    TraceFailure(kSource, __LINE__, "AllocSysString failure.");
    return kOutputFailed;
  }
  TraceStep(kSource, __LINE__, "attempt to pFont->SetName...");
  font->SetName(name.Get());
  TraceStep(kSource, __LINE__, "attempt to pFont->SetBold(false)...");
  font->SetBold(bold ? tomTrue : tomFalse);
  font->SetItalic(italic ? tomTrue : tomFalse);
  TraceStep(kSource, __LINE__, "attempt to pFont->SetSize...");
  font->SetSize(static_cast<float>(points));

  TraceStep(kSource, __LINE__, "attempt to EM_SETREADONLY on m_ctlRichEdit...");
  // Read-only is lifted just for the edit. No return stands between here and the line that sets it
  // again, so a failure cannot leave the box writable; keep it so when adding steps.
  if (m_bReadOnly) m_ctlRichEdit->TxWindowProc(EM_SETREADONLY, 0, 0, nullptr);
  if (text != nullptr) {
    TraceStep(kSource, __LINE__, "attempt to pRangeAll->Collapse...");
    // Collapsed to the end, the range replaces nothing and SetText appends. Afterwards it covers
    // just the added text, so SetFont below leaves the older lines as they were.
    range->Collapse(tomEnd);
    TraceStep(kSource, __LINE__, "attempt to pRangeAll->SetText...");
    OwnedBstr added(BstrFromUtf8(text));
    range->SetText(added.Get());
  } else {
    TraceStep(kSource, __LINE__, "attempt to SysAllocString(L\"\")...");
    OwnedBstr empty(SysAllocString(u""));
    if (empty.Get() == nullptr) {
      TraceFailure(kSource, __LINE__, "SysAllocString failure.");
    } else {
      // The range still covers the whole story here, so the empty text clears it.
      range->SetText(empty.Get());
    }
  }
  TraceStep(kSource, __LINE__, "attempt to pRangeAll->SetFont...");
  range->SetFont(font.Get());
  font.Reset();
  range.Reset();
  if (m_bReadOnly) m_ctlRichEdit->TxWindowProc(EM_SETREADONLY, 1, 0, nullptr);
  TraceStep(kSource, __LINE__, "attempt to spDoc->Unfreeze...");
  // Cleared before the explicit call, or the guard's destructor would unfreeze a second time.
  unfreeze.frozen = false;
  if (text != nullptr) doc->Unfreeze(&count);
  TraceStep(kSource, __LINE__, "done.");
  return kOutputDone;
}

// Past the length limit the text services would drop the new text, and a long chat would stop
// showing what arrives; so whole lines go from the top until the new text fits.
void EditBox::TrimOldestLines(ITextDocument* doc, long incoming) {
  LONG story = 0;
  if (FAILED(doc->GetStoryLength(&story))) return;
  // The story length counts the final paragraph mark, hence the 1 taken off. With a cap of 1000, a
  // story of 991 and 30 units arriving, 990 + 30 - 1000 leaves 20 to remove.
  const long excess = (story - 1) + incoming - kTextCap;
  if (excess <= 0) return;
  ComPtr<ITextRange> all;
  OwnedBstr whole;
  if (FAILED(doc->Range(0, kWholeStory, all.Out())) || FAILED(all->GetText(whole.Out()))) return;
  const std::u16string_view text(whole.Get(), SysStringLen(whole.Get()));
  // Up to and with the paragraph mark that ends the line holding the last character to go.
  size_t cut = text.find(u'\r', static_cast<size_t>(excess - 1));
  // With no mark from there on, or only the final one, everything but that final mark is removed.
  cut = cut == std::u16string_view::npos || cut + 1 >= text.size() ? text.size() - 1 : cut + 1;
  ComPtr<ITextRange> oldest;
  OwnedBstr empty(SysAllocString(u""));
  if (empty.Get() == nullptr || FAILED(doc->Range(0, static_cast<LONG>(cut), oldest.Out()))) return;
  oldest->SetText(empty.Get());
}

BSTR EditBox::GetString() {
  LogScope("EditBox::GetString");
  if (m_ctlRichEdit == nullptr) return nullptr;
  ComPtr<ITextDocument> doc;
  m_ctlRichEdit->Services()->QueryInterface(IID_ITextDocument, doc.OutVoid());
  if (!doc) {
    TraceFailure(kSource, __LINE__, "NULL == spDoc.p. done.");
    return nullptr;
  }
  ComPtr<ITextRange> range;
  if (FAILED(doc->Range(0, kWholeStory, range.Out())) || !range) {
    TraceFailure(kSource, __LINE__, "spDoc->Range failure. done.");
    return nullptr;
  }
  OwnedBstr whole;
  if (FAILED(range->GetText(whole.Out()))) return nullptr;
  // The document ends with its paragraph mark, which is no part of what was typed.
  const uint32_t length = SysStringLen(whole.Get());
  // "abc" is held as four units with its mark and comes back as three. The test for zero keeps the
  // unsigned length from wrapping.
  return SysAllocStringLen(whole.Get(), length > 0 ? length - 1 : 0);
}

}  // namespace TarvoXIE
