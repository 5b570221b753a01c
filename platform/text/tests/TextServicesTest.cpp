// The rich-text services as the chat boxes drive them: typing in any script, formatted runs
// appended through the text object calls, the size notices a bottomless box scrolls by, and the
// scroll positions it sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/core/Utf16.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/FaceWidths.h"
#include "platform/text/RichDocument.h"
#include "platform/text/TextObjectModel.h"
#include "platform/text/TextServices.h"
#include "platform/ui/Clipboard.h"
#include "platform/win32/Keys.h"
#include "platform/win32/Messages.h"

namespace {

using namespace platform;

// A host of fixed geometry that records what the services ask of it.
class RecordingHost final : public ITextHost {
 public:
  RecordingHost(RECT client, DWORD bits) : client_(client), bits_(bits) {
    format_.dwMask = CFM_SIZE | CFM_FACE | CFM_COLOR;
    format_.yHeight = 240;
    format_.crTextColor = RGB(255, 255, 255);
    std::u16string face = u"Arial";
    face.copy(format_.szFaceName, face.size());
  }

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HDC TxGetDC() override { return nullptr; }
  int TxReleaseDC(HDC) override { return 1; }
  BOOL TxShowScrollBar(int, BOOL) override { return TRUE; }
  BOOL TxEnableScrollBar(int, int) override { return TRUE; }
  BOOL TxSetScrollRange(int, LONG, int, BOOL) override { return TRUE; }
  BOOL TxSetScrollPos(int, int, BOOL) override { return TRUE; }
  void TxInvalidateRect(const RECT*, BOOL) override { ++invalidations; }
  void TxViewChange(BOOL) override {}
  BOOL TxCreateCaret(HBITMAP, int, int height) override {
    caretHeight = height;
    return TRUE;
  }
  BOOL TxShowCaret(BOOL show) override {
    caretShown = show != FALSE;
    return TRUE;
  }
  BOOL TxSetCaretPos(int x, int y) override {
    caret = POINT{x, y};
    return TRUE;
  }
  BOOL TxSetTimer(UINT, UINT) override { return TRUE; }
  void TxKillTimer(UINT) override {}
  void TxScrollWindowEx(int, int, const RECT*, const RECT*, HRGN, RECT*, UINT) override {}
  void TxSetCapture(BOOL) override {}
  void TxSetFocus() override {}
  void TxSetCursor(HCURSOR, BOOL) override {}
  BOOL TxScreenToClient(POINT*) override { return TRUE; }
  BOOL TxClientToScreen(POINT*) override { return TRUE; }
  HRESULT TxActivate(LONG*) override { return S_OK; }
  HRESULT TxDeactivate(LONG) override { return S_OK; }
  HRESULT TxGetClientRect(RECT* client) override {
    *client = client_;
    return S_OK;
  }
  HRESULT TxGetViewInset(RECT* inset) override {
    *inset = RECT{};
    return S_OK;
  }
  HRESULT TxGetCharFormat(const CHARFORMATW** format) override {
    *format = &format_;
    return S_OK;
  }
  HRESULT TxGetParaFormat(const PARAFORMAT** format) override {
    *format = &para_;
    return S_OK;
  }
  COLORREF TxGetSysColor(int index) override {
    return index == COLOR_WINDOWTEXT ? RGB(255, 255, 255) : RGB(0, 0, 120);
  }
  HRESULT TxGetBackStyle(int* style) override {
    *style = TXTBACK_OPAQUE;
    return S_OK;
  }
  HRESULT TxGetMaxLength(DWORD* length) override {
    *length = maxLength;
    return S_OK;
  }
  HRESULT TxGetScrollBars(DWORD* bars) override {
    *bars = 0;
    return S_OK;
  }
  HRESULT TxGetPasswordChar(char16_t* c) override {
    *c = passwordChar;
    return S_OK;
  }
  HRESULT TxGetAcceleratorPos(LONG* pos) override {
    *pos = -1;
    return S_OK;
  }
  HRESULT TxGetExtent(SIZE*) override { return E_NOTIMPL; }
  HRESULT OnTxCharFormatChange(const CHARFORMATW*) override { return S_OK; }
  HRESULT OnTxParaFormatChange(const PARAFORMAT*) override { return S_OK; }
  HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override {
    *bits = bits_ & mask;
    return S_OK;
  }
  HRESULT TxNotify(DWORD code, void* data) override {
    if (code == EN_REQUESTRESIZE) resizes.push_back(static_cast<REQRESIZE*>(data)->rc);
    return S_OK;
  }
  HANDLE TxImmGetContext() override { return nullptr; }
  void TxImmReleaseContext(HANDLE) override {}
  HRESULT TxGetSelectionBarWidth(LONG* width) override {
    *width = 0;
    return S_OK;
  }

  std::vector<RECT> resizes;
  int invalidations = 0;
  int caretHeight = 0;
  bool caretShown = false;
  POINT caret;
  DWORD maxLength = 32767;
  char16_t passwordChar = u'*';  // shown with TXTBIT_USEPASSWORD

 private:
  RECT client_;
  DWORD bits_;
  CHARFORMATW format_;
  PARAFORMAT para_;
};

struct Box {
  Box(RECT client, DWORD bits) : host(client, bits) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(CreateTextServices(nullptr, &host, unknown.Out()), S_OK);
    EXPECT_EQ(unknown.As(&services), S_OK);
    EXPECT_EQ(unknown.As(&doc), S_OK);
    services->OnTxInPlaceActivate(&client);
    services->TxSendMessage(WM_SETFOCUS, 0, 0, nullptr);
  }
  void Type(std::u32string_view text) {
    for (char32_t c : text) services->TxSendMessage(WM_CHAR, c, 0, nullptr);
  }
  std::u16string Text() {
    OwnedBstr text;
    services->TxGetText(text.Out());
    return std::u16string(text.Get(), SysStringLen(text.Get()));
  }
  // Appends a run the way a chat box does: collapse the whole range to its end, set the text,
  // give it a duplicate of the first character's font in another colour.
  void Append(std::u16string_view text, COLORREF color, bool bold) {
    ComPtr<ITextRange> range;
    ASSERT_EQ(doc->Range(0, 0x0FFFFFFF, range.Out()), S_OK);
    ComPtr<ITextFont> original;
    ComPtr<ITextFont> font;
    range->GetFont(original.Out());
    original->GetDuplicate(font.Out());
    font->SetForeColor(static_cast<LONG>(color));
    font->SetBold(bold ? tomTrue : tomFalse);
    range->Collapse(tomEnd);
    OwnedBstr t(SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size())));
    range->SetText(t.Get());
    range->SetFont(font.Get());
  }
  LONG ForeColorAt(LONG pos) {
    ComPtr<ITextRange> range;
    doc->Range(pos, pos + 1, range.Out());
    ComPtr<ITextFont> font;
    range->GetFont(font.Out());
    LONG color = 0;
    font->GetForeColor(&color);
    return color;
  }
  POINT Scroll() {
    POINT p;
    services->TxSendMessage(EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&p), nullptr);
    return p;
  }

  RecordingHost host;
  ComPtr<ITextServices> services;
  ComPtr<ITextDocument> doc;
};

constexpr DWORD kMultiLine = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
constexpr DWORD kOneLine = TXTBIT_RICHTEXT;

// The platform loads the services' factory from the library by ordinal 4.
TEST(TextServices, FactoryIsTheLibrarysFourthOrdinal) {
  HMODULE library = LoadRichEditLibrary();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(GetRichEditProcAddress(library, MAKEINTRESOURCE(kCreateTextServicesOrdinal)),
            reinterpret_cast<void*>(&CreateTextServices));
  EXPECT_EQ(GetRichEditProcAddress(library, MAKEINTRESOURCE(5)), nullptr);
  IUnknown* none = nullptr;
  EXPECT_EQ(CreateTextServices(nullptr, nullptr, &none), E_INVALIDARG);
}

// The chat boxes' faces are drawn in a face with Arial's widths (Arial where it is installed,
// else its metric-compatible substitute), bold ones in its bold weight.
TEST(TextServices, ChatFacesHaveArialsWidths) {
  LOGFONT arial;
  std::strcpy(arial.lfFaceName, "Arial");
  const std::string arialFamily = FontFamilyFor(arial);
  EXPECT_EQ(platform::Testing::WidthMisfits(arial, platform::Testing::kArialWidths), "");
  const struct {
    std::u16string face;
    bool bold;
  } cases[] = {{u"Arial", false}, {u"Arial Unicode", false}, {u"Arial Unicode", true}};
  for (const auto& c : cases) {
    RunFormat format;
    format.face = c.face;
    format.bold = c.bold;
    format.twips = 240;
    const LOGFONT request = FontRequestFor(format);
    EXPECT_EQ(request.lfHeight, -16) << "12 points at 96 dots per inch";
    EXPECT_EQ(request.lfWeight >= FW_BOLD, c.bold) << Utf16ToUtf8(c.face);
    EXPECT_EQ(FontFamilyFor(request), arialFamily) << Utf16ToUtf8(c.face);
    EXPECT_EQ(platform::Testing::WidthMisfits(
                  request, c.bold ? platform::Testing::kArialBoldWidths : platform::Testing::kArialWidths),
              "")
        << Utf16ToUtf8(c.face);
  }
}

// Characters arrive as code points or UTF-16 units and are kept as typed, whatever the script;
// Backspace takes a whole pair.
TEST(TextServices, TypedTextReadsBackInAnyScript) {
  Box box(RECT{0, 0, 300, 30}, kOneLine);
  box.Type(U"Привет, мир");
  EXPECT_EQ(box.Text(), u"Привет, мир");
  box.Type(U"\U0001F600");
  EXPECT_EQ(box.Text(), u"Привет, мир\U0001F600");
  box.services->TxSendMessage(WM_CHAR, 8, 0, nullptr);
  EXPECT_EQ(box.Text(), u"Привет, мир");
  // A pair typed as two UTF-16 units is one character again.
  box.services->TxSendMessage(WM_CHAR, 0xD83D, 0, nullptr);
  box.services->TxSendMessage(WM_CHAR, 0xDE00, 0, nullptr);
  box.services->TxSendMessage(WM_CHAR, 8, 0, nullptr);
  EXPECT_EQ(box.Text(), u"Привет, мир");
  LONG length = 0;
  box.doc->GetStoryLength(&length);
  EXPECT_EQ(length, 12) << "the text and the final paragraph mark";
}

TEST(TextServices, LineBreaksOnlyInMultiLineBoxes) {
  Box single(RECT{0, 0, 300, 30}, kOneLine);
  single.Type(U"a\rb");
  EXPECT_EQ(single.Text(), u"ab");
  Box multi(RECT{0, 0, 300, 100}, kMultiLine);
  multi.Type(U"a\rb");
  EXPECT_EQ(multi.Text(), u"a\rb");
  LRESULT lines = 0;
  multi.services->TxSendMessage(EM_GETLINECOUNT, 0, 0, &lines);
  EXPECT_EQ(lines, 2);
}

TEST(TextServices, ReadOnlyBoxRefusesTypingButNotTheObjectCalls) {
  Box box(RECT{0, 0, 300, 100}, kMultiLine | TXTBIT_READONLY);
  box.Type(U"typed");
  EXPECT_EQ(box.Text(), u"");
  box.Append(u"appended", RGB(255, 0, 0), true);
  EXPECT_EQ(box.Text(), u"appended");
}

// The chat boxes copy, cut and paste through the desktop's clipboard (headless, the process's own)
// with the keys a person uses and by message: what goes out has "\n" line ends, a single-line box
// takes the first line of a paste, a read-only box copies but keeps its text and takes no paste,
// and a password box lets nothing out.
TEST(TextServices, CopyCutAndPasteGoThroughTheClipboard) {
  const auto clipboard = [] {
    std::string text;
    ReadSelectionText(SelectionKind::Clipboard, &text);
    return text;
  };
  const auto selectAll = [](Box& box) { box.services->TxSendMessage(EM_SETSEL, 0, -1, nullptr); };
  constexpr char32_t kCopy = 3, kPaste = 0x16, kCut = 0x18;

  Box multi(RECT{0, 0, 300, 100}, kMultiLine);
  multi.Type(U"one\rtwo");
  selectAll(multi);
  multi.Type(std::u32string(1, kCopy));
  EXPECT_EQ(clipboard(), "one\ntwo");
  multi.Type(std::u32string(1, kCut));
  EXPECT_EQ(multi.Text(), u"");
  PutSelectionText(SelectionKind::Clipboard, "a\r\nb\x01\tc");
  multi.Type(std::u32string(1, kPaste));
  EXPECT_EQ(multi.Text(), u"a\rb\tc");

  Box single(RECT{0, 0, 300, 30}, kOneLine);
  PutSelectionText(SelectionKind::Clipboard, "first\nsecond");
  single.services->TxSendMessage(WM_PASTE, 0, 0, nullptr);
  EXPECT_EQ(single.Text(), u"first");

  Box readOnly(RECT{0, 0, 300, 100}, kMultiLine | TXTBIT_READONLY);
  readOnly.Append(u"kept", RGB(0, 0, 0), false);
  selectAll(readOnly);
  readOnly.services->TxSendMessage(WM_CUT, 0, 0, nullptr);
  EXPECT_EQ(clipboard(), "kept");
  EXPECT_EQ(readOnly.Text(), u"kept");
  PutSelectionText(SelectionKind::Clipboard, "pasted");
  readOnly.Type(std::u32string(1, kPaste));
  EXPECT_EQ(readOnly.Text(), u"kept");

  Box password(RECT{0, 0, 300, 30}, kOneLine | TXTBIT_USEPASSWORD);
  password.Type(U"s3cret");
  selectAll(password);
  password.Type(std::u32string(1, kCopy));
  password.services->TxSendMessage(WM_CUT, 0, 0, nullptr);
  EXPECT_EQ(clipboard(), "pasted");
  EXPECT_EQ(password.Text(), u"s3cret");
}

// What a person selects with the mouse becomes the primary selection, as in other X programs; a
// program's own selection does not, and a password's selection stays inside.
TEST(TextServices, WhatAPersonSelectsBecomesThePrimarySelection) {
  const auto primary = [] {
    std::string text;
    ReadSelectionText(SelectionKind::Primary, &text);
    return text;
  };
  const auto drag = [](Box& box) {
    box.services->TxSendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(0, 5), nullptr);
    box.services->TxSendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(250, 5), nullptr);
    box.services->TxSendMessage(WM_LBUTTONUP, 0, MAKELPARAM(250, 5), nullptr);
  };
  PutSelectionText(SelectionKind::Primary, "");
  Box box(RECT{0, 0, 300, 30}, kOneLine);
  box.Type(U"chat line");
  box.services->TxSendMessage(EM_SETSEL, 0, 4, nullptr);
  EXPECT_EQ(primary(), "");
  drag(box);
  EXPECT_EQ(primary(), "chat line");
  Box password(RECT{0, 0, 300, 30}, kOneLine | TXTBIT_USEPASSWORD);
  password.Type(U"s3cret");
  drag(password);
  EXPECT_EQ(primary(), "chat line");
}

TEST(TextServices, TheLengthLimitRefusesTyping) {
  Box box(RECT{0, 0, 300, 30}, kOneLine);
  box.host.maxLength = 3;
  box.Type(U"abcd");
  EXPECT_EQ(box.Text(), u"abc");
}

// Runs appended through the object calls keep their own colours; '\n' ends a paragraph, and
// clearing the text keeps the final mark, which then carries the format new text takes.
TEST(TextServices, AppendedRunsKeepTheirColours) {
  Box box(RECT{0, 0, 300, 100}, kMultiLine | TXTBIT_READONLY);
  box.Append(u"ann> ", RGB(255, 255, 0), true);
  box.Append(u"hi", RGB(0, 255, 0), false);
  box.Append(u"\n", RGB(0, 255, 0), false);
  EXPECT_EQ(box.Text(), u"ann> hi\r");
  EXPECT_EQ(box.ForeColorAt(0), static_cast<LONG>(RGB(255, 255, 0)));
  EXPECT_EQ(box.ForeColorAt(5), static_cast<LONG>(RGB(0, 255, 0)));

  ComPtr<ITextRange> all;
  box.doc->Range(0, 0x0FFFFFFF, all.Out());
  LONG end = 0;
  all->GetEnd(&end);
  EXPECT_EQ(end, 9) << "clamped to the story";
  OwnedBstr empty(SysAllocString(u""));
  all->SetText(empty.Get());
  EXPECT_EQ(box.Text(), u"");
  ComPtr<ITextFont> font;
  box.doc->Range(0, 0, all.Out());
  all->GetFont(font.Out());
  font->SetForeColor(static_cast<LONG>(RGB(1, 2, 3)));
  box.services->TxSendMessage(EM_SETREADONLY, 0, 0, nullptr);
  box.Type(U"x");
  EXPECT_EQ(box.ForeColorAt(0), static_cast<LONG>(RGB(1, 2, 3)));
}

TEST(TextServices, FontPropertiesRefuseBadValues) {
  Box box(RECT{0, 0, 300, 30}, kOneLine);
  ComPtr<ITextRange> range;
  box.doc->Range(0, 1, range.Out());
  ComPtr<ITextFont> font;
  range->GetFont(font.Out());
  EXPECT_EQ(font->SetBold(5), E_INVALIDARG);
  EXPECT_EQ(font->SetSize(0.0f), E_INVALIDARG);
  EXPECT_EQ(font->SetName(nullptr), E_INVALIDARG);
  EXPECT_EQ(font->SetSize(12.0f), S_OK);
  float size = 0;
  font->GetSize(&size);
  EXPECT_FLOAT_EQ(size, 12.0f);
}

// A bottomless box learns the content's height each time it changes; frozen changes tell it
// once, when unfrozen.
TEST(TextServices, RequestResizeFollowsTheContentHeight) {
  Box box(RECT{5, 5, 295, 95}, kMultiLine);
  box.services->TxSendMessage(EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE, nullptr);
  box.services->TxSendMessage(EM_REQUESTRESIZE, 0, 0, nullptr);
  ASSERT_EQ(box.host.resizes.size(), 1u);
  const RECT first = box.host.resizes[0];
  EXPECT_EQ(first.left, 5);
  EXPECT_EQ(first.top, 5);
  EXPECT_EQ(first.right, 295);
  const int lineHeight = first.bottom - first.top;
  EXPECT_GT(lineHeight, 10);

  box.Type(U"abc");
  EXPECT_EQ(box.host.resizes.size(), 1u) << "same height, no notice";
  box.Type(U"\r");
  ASSERT_EQ(box.host.resizes.size(), 2u);
  EXPECT_EQ(box.host.resizes[1].bottom - box.host.resizes[1].top, 2 * lineHeight);

  LONG count = 0;
  box.doc->Freeze(&count);
  box.Append(u"\n\n\n", RGB(255, 255, 255), false);
  EXPECT_EQ(box.host.resizes.size(), 2u);
  box.doc->Unfreeze(&count);
  ASSERT_EQ(box.host.resizes.size(), 3u);
  EXPECT_EQ(box.host.resizes[2].bottom - box.host.resizes[2].top, 5 * lineHeight);
}

// Words wrap at the view's width; the scroll position stays between 0 and the content's height
// less the view's.
TEST(TextServices, ScrollPositionsStayInTheContent) {
  Box box(RECT{0, 0, 100, 40}, kMultiLine);
  box.Type(U"one two three four five six seven eight nine ten");
  LRESULT lines = 0;
  box.services->TxSendMessage(EM_GETLINECOUNT, 0, 0, &lines);
  ASSERT_GT(lines, 3);
  SIZE natural;
  box.services->TxGetNaturalSize(100, &natural);
  const struct {
    LONG asked;
    LONG got;
  } cases[] = {{-50, 0}, {0, 0}, {7, 7}, {100000, natural.cy - 40}};
  for (const auto& c : cases) {
    POINT p{0, c.asked};
    box.services->TxSendMessage(EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&p), nullptr);
    EXPECT_EQ(box.Scroll().y, c.got) << c.asked;
  }
}

// A one-line box scrolls sideways to keep the caret in view, and back with Home.
TEST(TextServices, OneLineBoxFollowsTheCaret) {
  Box box(RECT{0, 0, 60, 30}, kOneLine);
  box.Type(U"a rather long line that cannot fit");
  EXPECT_GT(box.Scroll().x, 0);
  EXPECT_TRUE(box.host.caretShown);
  EXPECT_LE(box.host.caret.x, 60);
  EXPECT_GE(box.host.caret.x, 0);
  box.services->TxSendMessage(WM_KEYDOWN, VK_HOME, 0, nullptr);
  EXPECT_EQ(box.Scroll().x, 0);
  EXPECT_EQ(box.host.caret.x, 0);
}

// Characters go where the mouse puts the caret.
TEST(TextServices, ClickPlacesTheCaret) {
  Box box(RECT{0, 0, 300, 30}, kOneLine);
  box.Type(U"abcdef");
  box.services->TxSendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(0, 5), nullptr);
  box.services->TxSendMessage(WM_LBUTTONUP, 0, MAKELPARAM(0, 5), nullptr);
  box.Type(U"X");
  EXPECT_EQ(box.Text(), u"Xabcdef");
}

// Drawn text takes its run's colour on the host's background; the selection shows inverted,
// and only while the box has the focus.
TEST(TextServices, DrawsRunsAndTheSelection) {
  Box box(RECT{0, 0, 200, 30}, kOneLine | TXTBIT_HIDESELECTION);
  box.Append(u"MMM", RGB(255, 255, 0), true);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 200, 30);
  HGDIOBJ old = SelectObject(dc, bitmap);
  auto count = [&](COLORREF color) {
    int n = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 200; ++x) n += GetPixel(dc, x, y) == color;
    return n;
  };
  const COLORREF back = RGB(0, 0, 120);
  const COLORREF inverted = RGB(255, 255, 135);
  box.services->TxDraw(DVASPECT_CONTENT, dc, nullptr, nullptr, TXTVIEW_ACTIVE);
  const int ink = count(RGB(255, 255, 0));
  EXPECT_GT(ink, 20);
  EXPECT_EQ(count(inverted), 0);
  box.services->TxSendMessage(EM_SETSEL, 0, -1, nullptr);
  box.services->TxDraw(DVASPECT_CONTENT, dc, nullptr, nullptr, TXTVIEW_ACTIVE);
  EXPECT_GT(count(inverted), 50) << "the background behind the selected text, inverted";
  EXPECT_EQ(count(RGB(0, 0, 255)), ink) << "the text's yellow, inverted";
  box.services->TxSendMessage(WM_KILLFOCUS, 0, 0, nullptr);
  box.services->TxDraw(DVASPECT_CONTENT, dc, nullptr, nullptr, TXTVIEW_ACTIVE);
  EXPECT_EQ(count(inverted), 0);
  EXPECT_GT(count(back), 200 * 30 / 2);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
