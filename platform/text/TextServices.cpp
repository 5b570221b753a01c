/*
 * Runs a rich-text box that has no window of its own: messages, object calls and drawing all work
 * on one RichDocument and reach the screen through the host. TxSendMessage hands input to a
 * handler, whose edits go through Type, while ranges edit through ReplaceFromRange. Both end in
 * Changed, which marks the layout stale, corrects the scroll and lets Show tell the host, at once
 * or after the last Unfreeze. Ranges and live fonts keep a reference to the services and take
 * their lock around document access. CreateTextServices makes the object and can also be looked up
 * by name or ordinal.
 */
#include "platform/text/TextServices.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/Utf16.h"
#include "platform/gdi/Gdi.h"
#include "platform/text/RichDocument.h"
#include "platform/text/TextObjectModel.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/InputCalls.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Keys.h"
#include "platform/win32/Rects.h"
#include "platform/win32/WindowStyles.h"

namespace platform {
namespace {

constexpr int kCaretWidth = 1;
// HIMETRIC units are hundredths of a millimetre, and an inch is 25.40 mm.
constexpr int kHimetricPerInch = 2540;
constexpr int kDotsPerInch = 96;
// Ctrl with a letter arrives in WM_CHAR as the letter's place in the alphabet: A is 1, C is 3, V
// is 22 (0x16) and X is 24 (0x18).
constexpr char32_t kControlA = 1;
// Ctrl+C, Ctrl+V and Ctrl+X.
constexpr char32_t kControlC = 3;
constexpr char32_t kControlV = 0x16;
constexpr char32_t kControlX = 0x18;
constexpr char32_t kBackspace = 8;

// Multiplies first, since dividing first would lose everything below an inch. The result is cut
// toward zero: 254 gives 24384 / 2540 = 9.
int HimetricToPixels(LONG himetric) { return static_cast<int>(himetric * kDotsPerInch / kHimetricPerInch); }

// Merges into a copy of format just the properties named in mask and leaves the others as they
// were. A size of zero or less and an empty face are ignored even when their mask bits are set.
RunFormat FormatFromCharFormat(RunFormat format, DWORD mask, DWORD effects, LONG twips, COLORREF color,
                               std::u16string_view face) {
  if (mask & CFM_BOLD) format.bold = (effects & CFE_BOLD) != 0;
  if (mask & CFM_ITALIC) format.italic = (effects & CFE_ITALIC) != 0;
  if (mask & CFM_UNDERLINE) format.underline = (effects & CFE_UNDERLINE) != 0;
  if (mask & CFM_SIZE && twips > 0) format.twips = twips;
  if (mask & CFM_COLOR) {
    // The colour value is stored even with CFE_AUTOCOLOR, but DrawRun does not use it while
    // autoColor is on.
    format.autoColor = (effects & CFE_AUTOCOLOR) != 0;
    format.color = color;
  }
  if (mask & CFM_FACE && !face.empty()) format.face = std::u16string(face);
  return format;
}

// The count stops at kFaceChars because a name may fill its array without a terminator. The view
// points into the caller's array and is good only as long as that array is.
std::u16string_view FaceOf(const char16_t* face) {
  size_t n = 0;
  while (n < kFaceChars && face[n] != 0) ++n;
  return std::u16string_view(face, n);
}

class TextRangeObject;
class TextFontObject;

// The document with its selection, scroll position and cached layout. Public calls take lock_
// before they touch this state, while the private helpers expect it to be held already.
class RichTextServices final : public CUnknown, public ITextServices, public ITextDocument {
 public:
  RichTextServices(IUnknown* outer, ITextHost* host) : CUnknown(outer, nullptr), host_(host) {
    // The host's format has to be known before the lone paragraph mark is formatted, since the
    // first text typed takes its format from that mark.
    const CHARFORMATW* format = nullptr;
    if (SUCCEEDED(host_->TxGetCharFormat(&format)) && format != nullptr) TakeDefaultFormat(*format);
    doc_.Reformat(0, 1, [&](RunFormat& f) { f = defaultFormat_; });
    DWORD bits = 0;
    host_->TxGetPropertyBits(0xFFFFFFFF, &bits);
    // With all mask bits set, TakeBits also asks the host for its password character, character
    // format and paragraph format, so the host must be able to answer while this object is being
    // built.
    TakeBits(0xFFFFFFFF, bits);
  }
  ~RichTextServices() override {
    // The handles made by FontHandle belong to this object and are released here.
    for (auto& [format, font] : fonts_) DeleteObject(font);
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_ITextServices) return GetInterface(static_cast<ITextServices*>(this), out);
    if (iid == IID_ITextDocument) return GetInterface(static_cast<ITextDocument*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // --- ITextServices ---

  HRESULT TxSendMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  HRESULT TxDraw(DWORD aspect, HDC dc, const RECT* bounds, const RECT* update, LONG viewId) override;

  HRESULT TxGetHScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const RECT view = View();
    // The caret's column counts as content, so a caret after the widest line can be scrolled into
    // view.
    return ScrollInfo(Layout().width + kCaretWidth, view.right - view.left, scrollX_, minPos, maxPos, pos,
                      page, enabled);
  }
  HRESULT TxGetVScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const RECT view = View();
    return ScrollInfo(Layout().height, view.bottom - view.top, scrollY_, minPos, maxPos, pos, page, enabled);
  }
  HRESULT OnTxSetCursor(DWORD, HDC, const RECT*, int, int) override {
    host_->TxSetCursor(LoadCursor(nullptr, IDC_IBEAM), TRUE);
    return S_OK;
  }
  HRESULT OnTxInPlaceActivate(const RECT*) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Activation alone shows no caret: UpdateCaret also wants the focus.
    active_ = true;
    layoutDirty_ = true;
    UpdateCaret();
    return S_OK;
  }
  HRESULT OnTxInPlaceDeactivate() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    active_ = false;
    host_->TxShowCaret(FALSE);
    return S_OK;
  }
  HRESULT OnTxUIActivate() override { return S_OK; }
  HRESULT OnTxUIDeactivate() override { return S_OK; }

  HRESULT TxGetText(char16_t** text) override {
    if (text == nullptr) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // The closing mark is left out. The copy handed back is a system string, which the caller
    // frees with SysFreeString.
    const std::u16string body = doc_.Slice(0, doc_.Length() - 1);
    *text = SysAllocStringLen(body.data(), static_cast<uint32_t>(body.size()));
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT TxSetText(const char16_t* text) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::u16string body = text != nullptr ? std::u16string(text) : std::u16string();
    // A single-line box keeps what comes before the first line end; when there is none,
    // find_first_of gives npos and substr keeps the whole text.
    if (!multiline_) body = body.substr(0, body.find_first_of(u"\r\n"));
    // New text takes the format of the old first character, or of the lone mark in an empty box.
    // It is copied because Replace may enlarge the format table that FormatAt points into.
    const RunFormat format = doc_.FormatAt(0);
    doc_.Replace(0, doc_.Length(), body, format);
    anchor_ = caret_ = 0;
    scrollX_ = scrollY_ = 0;
    Changed(true);
    return S_OK;
  }
  HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    TakeBits(mask, bits);
    Changed(false);
    return S_OK;
  }
  HRESULT TxGetNaturalSize(LONG width, SIZE* size) override {
    if (size == nullptr) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Laid out as a view of that width lays it out, the caret's column kept free.
    const DocumentLayout layout =
        LayOutDocument(doc_, width - kCaretWidth, multiline_ && wordwrap_, mask_, alignment_);
    // Measured in a local layout, so trying out a width disturbs neither the cached layout nor the
    // scroll position.
    size->cx = layout.width;
    size->cy = layout.height;
    return S_OK;
  }

  // --- ITextDocument ---

  HRESULT Freeze(LONG* count) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ++frozen_;
    if (count != nullptr) *count = frozen_;
    return S_OK;
  }
  HRESULT Unfreeze(LONG* count) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // An Unfreeze with no Freeze before it is ignored, which keeps the count from going below
    // zero.
    if (frozen_ > 0) --frozen_;
    if (count != nullptr) *count = frozen_;
    // Any number of changes made while frozen lead to one Show. After two Freeze calls the first
    // Unfreeze answers S_FALSE and the second one draws.
    if (frozen_ == 0 && changedWhileFrozen_) {
      changedWhileFrozen_ = false;
      Show();
    }
    return frozen_ == 0 ? S_OK : S_FALSE;
  }
  HRESULT Range(LONG start, LONG end, ITextRange** range) override;
  HRESULT GetStoryLength(LONG* length) override {
    if (length == nullptr) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *length = doc_.Length();
    return S_OK;
  }

  // --- For ranges and fonts ---

  std::recursive_mutex& Lock() { return lock_; }
  RichDocument& Document() { return doc_; }

  // Replaces [start, end) from a range: the new text takes the format pending there, else that
  // of the character before it. Answers the new text's end.
  long ReplaceFromRange(long start, long end, std::u16string_view text) {
    // Cut to just before the final mark, so text set at or after the mark goes in front of it.
    RichDocument::Clamp(&start, &end, doc_.Length() - 1);
    // As typing, the text may not pass the maximum length: what does not fit is dropped.
    DWORD limit = 0;
    host_->TxGetMaxLength(&limit);
    // Room is the limit less the units that stay. With a limit of 10, 8 units of text and 3 of
    // them replaced, it is 10 - 5 = 5. A limit of 0 means none.
    const long room = static_cast<long>(limit) - (doc_.Length() - 1 - (end - start));
    if (limit != 0 && static_cast<long>(text.size()) > room)
      text = text.substr(0, static_cast<size_t>(std::max(room, 0L)));
    // Read before Replace, while start and the character before it still mean the old text.
    const RunFormat format = InsertionFormat(start);
    const long before = doc_.Length();
    const long after = doc_.Replace(start, end, text, format);
    // Taken from the lengths and not from text.size(), because Replace turns "\r\n" into a single
    // mark.
    const long delta = doc_.Length() - before;
    // The selection stays on the same characters.
    for (long* p : {&anchor_, &caret_}) {
      // Positions at or after the replaced part move with the text, and those inside it fall back
      // to its start. Replacing [2, 5) with one unit gives a delta of -2, so 10 becomes 8 and 3
      // becomes 2.
      if (*p >= end)
        *p += delta;
      else if (*p > start)
        *p = start;
    }
    // The pending format is tied to a position in the old text, so it must not outlive the edit.
    pending_.reset();
    Changed(false);
    return after;
  }
  void ApplyFromRange(long start, long end, const RunFormat& format) {
    // An empty range has no characters to format, so the format waits for the next insertion at
    // that position.
    if (start == end) {
      pending_ = std::make_pair(start, format);
      // At the end of the text the final mark takes the format too, which gives an empty last line
      // the height of the text to come.
      if (start == doc_.Length() - 1) doc_.Reformat(start, start + 1, [&](RunFormat& f) { f = format; });
    } else {
      doc_.Reformat(start, end, [&](RunFormat& f) { f = format; });
    }
    Changed(false);
  }

 private:
  // Null pointers are skipped, so a caller can ask for just some of the values. maxPos is the full
  // content size; the furthest scroll position is content less view, as ClampScroll works it out.
  HRESULT ScrollInfo(int content, int view, int pos, LONG* minPos, LONG* maxPos, LONG* position, LONG* page,
                     BOOL* enabled) {
    if (minPos) *minPos = 0;
    if (maxPos) *maxPos = content;
    if (position) *position = pos;
    if (page) *page = view;
    if (enabled) *enabled = content > view;
    return S_OK;
  }

  void TakeDefaultFormat(const CHARFORMATW& format) {
    // Text already there keeps its own format; the default serves formats not set otherwise.
    defaultFormat_ = FormatFromCharFormat(defaultFormat_, format.dwMask, format.dwEffects, format.yHeight,
                                          format.crTextColor, FaceOf(format.szFaceName));
  }

  // Properties outside mask keep their values, so the host can report one change without repeating
  // the others.
  void TakeBits(DWORD mask, DWORD bits) {
    if (mask & TXTBIT_MULTILINE) multiline_ = (bits & TXTBIT_MULTILINE) != 0;
    if (mask & TXTBIT_READONLY) readOnly_ = (bits & TXTBIT_READONLY) != 0;
    if (mask & TXTBIT_WORDWRAP) wordwrap_ = (bits & TXTBIT_WORDWRAP) != 0;
    if (mask & TXTBIT_HIDESELECTION) hideSelection_ = (bits & TXTBIT_HIDESELECTION) != 0;
    if (mask & TXTBIT_USEPASSWORD) {
      char16_t c = 0;
      // The character stays 0 when the box is no password box, and a mask_ of 0 means the text
      // shows as it is.
      if ((bits & TXTBIT_USEPASSWORD) != 0) host_->TxGetPasswordChar(&c);
      mask_ = c;
    }
    // For this bit and the paragraph one below, the mask says that something changed but not what,
    // so the host is asked for the new format.
    if (mask & TXTBIT_CHARFORMATCHANGE) {
      const CHARFORMATW* format = nullptr;
      if (SUCCEEDED(host_->TxGetCharFormat(&format)) && format != nullptr) TakeDefaultFormat(*format);
    }
    if (mask & TXTBIT_PARAFORMATCHANGE) {
      const PARAFORMAT* format = nullptr;
      if (SUCCEEDED(host_->TxGetParaFormat(&format)) && format != nullptr && (format->dwMask & PFM_ALIGNMENT))
        alignment_ = format->wAlignment;
    }
    layoutDirty_ = true;
  }

  // The area the text shows in, in client coordinates.
  RECT View() {
    RECT client{};
    host_->TxGetClientRect(&client);
    RECT inset{};
    host_->TxGetViewInset(&inset);
    // The client rectangle is in pixels but the inset comes in HIMETRIC, so the inset is converted
    // before it is taken off.
    return RECT{client.left + HimetricToPixels(inset.left), client.top + HimetricToPixels(inset.top),
                client.right - HimetricToPixels(inset.right), client.bottom - HimetricToPixels(inset.bottom)};
  }

  // Rebuilds only when something marked the layout stale or the view's width differs from the one
  // used last; a change of height alone needs no new lines. The reference is to layout_, so a
  // later rebuild overwrites what it shows.
  const DocumentLayout& Layout() {
    const RECT view = View();
    const int width = view.right - view.left;
    if (layoutDirty_ || width != layoutWidth_) {
      layout_ = LayOutDocument(doc_, width - kCaretWidth, multiline_ && wordwrap_, mask_, alignment_);
      layoutWidth_ = width;
      layoutDirty_ = false;
    }
    return layout_;
  }

  // A format pending at exactly this position wins. Otherwise the character before it decides:
  // position 5 takes the format of 4, and position 0, with nothing before it, its own.
  RunFormat InsertionFormat(long pos) const {
    if (pending_ && pending_->first == pos) return pending_->second;
    return doc_.FormatAt(pos > 0 ? pos - 1 : pos);
  }

  // Lower end first, whichever way the selection was made. The values are copies, so a caller may
  // change anchor_ and still use them.
  std::pair<long, long> Selection() const { return std::minmax(anchor_, caret_); }

  void ClampScroll() {
    const RECT view = View();
    const DocumentLayout& layout = Layout();
    // Content 300 high in a view of 200 scrolls from 0 to 100. The inner max pins shorter content
    // at 0 and keeps the upper bound from falling below the lower, which std::clamp does not
    // allow.
    scrollY_ = std::clamp(scrollY_, 0, std::max(0, layout.height - static_cast<int>(view.bottom - view.top)));
    scrollX_ = std::clamp(scrollX_, 0,
                          std::max(0, layout.width + kCaretWidth - static_cast<int>(view.right - view.left)));
  }

  // Scrolls no further than it takes to show the caret: in a view 100 high, a line at 120 with
  // height 20 moves the scroll from 0 to 40. For a line taller than the view the later test wins,
  // so its bottom shows.
  void ScrollToCaret() {
    const RECT view = View();
    const DocumentLayout& layout = Layout();
    if (layout.lines.empty()) return;
    const LaidLine& line = layout.lines[layout.LineOf(caret_)];
    const int x = layout.XOf(caret_);
    const int w = view.right - view.left;
    const int h = view.bottom - view.top;
    if (x < scrollX_) scrollX_ = x;
    if (x + kCaretWidth > scrollX_ + w) scrollX_ = x + kCaretWidth - w;
    if (line.y < scrollY_) scrollY_ = line.y;
    if (line.y + line.height > scrollY_ + h) scrollY_ = line.y + line.height - h;
    ClampScroll();
  }

  void UpdateCaret() {
    if (!active_ || !focused_) {
      host_->TxShowCaret(FALSE);
      return;
    }
    const RECT view = View();
    const DocumentLayout& layout = Layout();
    if (layout.lines.empty()) return;
    const LaidLine& line = layout.lines[layout.LineOf(caret_)];
    // Made anew each time because its height follows the line it stands on.
    host_->TxCreateCaret(nullptr, kCaretWidth, line.height);
    host_->TxSetCaretPos(view.left + layout.XOf(caret_) - scrollX_, view.top + line.y - scrollY_);
    // Hidden while text is selected, when the inverted text shows the place instead.
    host_->TxShowCaret(anchor_ == caret_ ? TRUE : FALSE);
  }

  // After any change: lay out again, keep the scroll in range, and draw and notify unless frozen.
  void Changed(bool fromUser) {
    // Has to come first: ScrollToCaret and ClampScroll both ask for the layout and would otherwise
    // measure the old text.
    layoutDirty_ = true;
    // Typing and TxSetText bring the caret into view; edits from ranges and format changes leave
    // the view where it is, apart from keeping it in range.
    if (fromUser) ScrollToCaret();
    ClampScroll();
    if (frozen_ > 0) {
      changedWhileFrozen_ = true;
      return;
    }
    Show();
  }

  void Show() {
    UpdateCaret();
    host_->TxInvalidateRect(nullptr, FALSE);
    host_->TxViewChange(TRUE);
    const int height = Layout().height;
    // The host hears about the height when it differs from the last one recorded, not after each
    // change.
    if (height != reportedHeight_) RequestResize();
  }

  void RequestResize() {
    // Recorded before the host is told, so a host that resizes the view inside the notice and
    // comes back here with the same height does not set off another one.
    reportedHeight_ = Layout().height;
    if ((eventMask_ & ENM_REQUESTRESIZE) == 0) return;
    const RECT view = View();
    REQRESIZE notice;
    // Asks for the view's present width and for the height that all lines need.
    notice.rc = RECT{view.left, view.top, view.right, view.top + reportedHeight_};
    host_->TxNotify(EN_REQUESTRESIZE, &notice);
  }

  void Beep() {}

  // Typing: replaces the selection, unless the box is read-only or the text would pass the limit.
  void Type(std::u16string_view text) {
    if (readOnly_) return Beep();
    auto [start, end] = Selection();
    DWORD limit = 0;
    host_->TxGetMaxLength(&limit);
    // Too long a text is refused whole, where ReplaceFromRange cuts it. With a limit of 10, 9
    // units of text and 2 selected, typing 4 would give 11 and is turned down. Empty text passes,
    // so deleting works even when the text is already over the limit.
    const long resulting = doc_.Length() - 1 - (end - start) + static_cast<long>(text.size());
    if (limit != 0 && resulting > static_cast<long>(limit) && !text.empty()) return Beep();
    // Fetched before the pending format is dropped and before the text moves.
    const RunFormat format = InsertionFormat(start);
    pending_.reset();
    // Both ends go to the position after the new text, which leaves an empty selection there.
    anchor_ = caret_ = doc_.Replace(start, end, text, format);
    Changed(true);
  }

  // The selected text with "\n" line ends, as other programs take it.
  std::string SelectedText() const {
    auto [start, end] = Selection();
    std::string text = Utf16ToUtf8(doc_.Slice(start, end));
    // Works on the UTF-8 bytes because a return is a single byte that cannot occur inside a longer
    // sequence.
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
  }

  // The desktop's clipboard: a password box lets nothing out and a read-only one keeps its text
  // on a cut. What goes out has "\n" line ends.
  void Copy(bool cut) {
    auto [start, end] = Selection();
    // Returning early for an empty selection leaves the clipboard's earlier content alone.
    if (mask_ != 0 || start == end) return;
    PutSelectionText(SelectionKind::Clipboard, SelectedText());
    // Typing nothing over the selection deletes it.
    if (cut && !readOnly_) Type(u"");
  }

  // What a person selected (with the mouse, or Shift and a key) becomes the display's primary
  // selection, as in other X programs; not a password's.
  void OfferPrimary() {
    auto [start, end] = Selection();
    if (mask_ != 0 || start == end) return;
    PutSelectionText(SelectionKind::Primary, SelectedText());
  }

  // Types the clipboard's text: a single-line box takes its first line, control characters but
  // tabs and line ends are left out.
  void Paste() {
    std::string text;
    if (readOnly_ || !ReadSelectionText(SelectionKind::Clipboard, &text)) return;
    std::u16string units;
    bool afterReturn = false;
    for (const char16_t c : Utf8ToUtf16(text)) {
      const bool lineEnd = c == u'\r' || c == u'\n';
      if (lineEnd && !multiline_) break;
      // A newline is skipped directly after a return, so "\r\n" gives one paragraph mark while
      // "\n\n" gives two.
      if (lineEnd && !(c == u'\n' && afterReturn)) units.push_back(u'\r');
      afterReturn = c == u'\r';
      if (!lineEnd && (c >= 0x20 || c == u'\t') && c != 0x7F) units.push_back(c);
    }
    // Typing empty text would delete the selection, so a clipboard with nothing usable must stop
    // here.
    if (!units.empty()) Type(units);
  }

  // Moves the caret and, unless extend is set, pulls the anchor along so that the selection
  // becomes empty. Nothing is laid out again, because the text has not changed.
  void MoveCaret(long pos, bool extend) {
    // The last place for the caret is in front of the final mark, not after it.
    caret_ = std::clamp(pos, 0L, doc_.Length() - 1);
    if (!extend) anchor_ = caret_;
    ScrollToCaret();
    UpdateCaret();
    host_->TxInvalidateRect(nullptr, FALSE);
    host_->TxViewChange(TRUE);
  }

  bool OnKeyDown(UINT vk) {
    // GetKeyState sets the top bit for a key that is down, which makes the value negative.
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const DocumentLayout& layout = Layout();
    const LaidLine* line = layout.lines.empty() ? nullptr : &layout.lines[layout.LineOf(caret_)];
    switch (vk) {
      case VK_LEFT:
        // With text selected and no Shift, an arrow goes to that side of the selection instead of
        // moving by a character: for 3 to 7, Left goes to 3 and Right to 7.
        MoveCaret(!shift && anchor_ != caret_ ? Selection().first : doc_.PreviousCharacter(caret_), shift);
        return true;
      case VK_RIGHT:
        MoveCaret(!shift && anchor_ != caret_ ? Selection().second : doc_.NextCharacter(caret_), shift);
        return true;
      case VK_HOME: MoveCaret(control || line == nullptr ? 0 : line->start, shift); return true;
      case VK_END: MoveCaret(control || line == nullptr ? doc_.Length() - 1 : line->end, shift); return true;
      case VK_UP:
      case VK_DOWN: {
        if (line == nullptr) return true;
        // Aims just outside the caret's line, at its own x: for a line at 40 with height 20 that
        // is 39 going up and 60 going down. PositionAt then finds the nearest position on the line
        // there.
        const int target = vk == VK_UP ? line->y - 1 : line->y + line->height;
        // Up on the first line and Down on the last fall outside the layout and do nothing.
        if (target >= 0 && target < layout.height)
          MoveCaret(layout.PositionAt(layout.XOf(caret_), target), shift);
        return true;
      }
      case VK_INSERT:
        // Ctrl+Insert copies and Shift+Insert pastes; Insert with neither or both does nothing but
        // still counts as handled.
        if (control && !shift) Copy(false);
        if (shift && !control) Paste();
        return true;
      case VK_DELETE: {
        if (shift && !control) {
          Copy(true);
          return true;
        }
        // Tested before the anchor moves, since otherwise a refused Delete would leave a character
        // selected.
        if (readOnly_) return true;
        auto [start, end] = Selection();
        if (start == end) {
          if (start >= doc_.Length() - 1) return true;
          // With nothing selected, the character after the caret is selected first, so Type
          // removes both halves of a surrogate pair together. The test above keeps the final mark
          // from being taken.
          anchor_ = doc_.NextCharacter(start);
        }
        Type(u"");
        return true;
      }
      // Unhandled keys make TxSendMessage answer S_FALSE.
      default: return false;
    }
  }

  bool OnChar(char32_t c) {
    if (c == kBackspace) {
      if (readOnly_) return true;
      if (anchor_ == caret_) {
        if (caret_ == 0) return true;
        // As with Delete, the character to remove is selected first and then typed over with
        // nothing.
        anchor_ = doc_.PreviousCharacter(caret_);
      }
      Type(u"");
      return true;
    }
    if (c == kControlC || c == kControlX) {
      Copy(c == kControlX);
      return true;
    }
    if (c == kControlV) {
      Paste();
      return true;
    }
    if (c == kControlA) {
      // The anchor is set by hand and the caret moved with extend, because a plain MoveCaret would
      // bring the anchor along to the end.
      anchor_ = 0;
      MoveCaret(doc_.Length() - 1, true);
      return true;
    }
    if (c == u'\r' || c == u'\n') {
      // A single-line box swallows Enter: nothing is inserted, yet the key counts as handled.
      if (multiline_) Type(u"\r");
      return true;
    }
    // Other control characters, and values beyond the last Unicode code point, are left unhandled;
    // a tab goes in as text.
    if ((c < 0x20 && c != u'\t') || c == 0x7F || c > 0x10FFFF) return false;
    std::u16string units;
    if (c > 0xFFFF) {
      // Splits a code point above 0xFFFF into a pair: 0x10437 less 0x10000 is 0x437, which gives
      // D801 and DC37.
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
    Type(units);
    return true;
  }

  // The text without the closing paragraph mark, as the window messages hand it out.
  std::string Utf8Text() const { return Utf16ToUtf8(doc_.Slice(0, doc_.Length() - 1)); }

  // Window messages that take more than a line, each answering what TxSendMessage reports.
  LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnMouseMove(LPARAM lParam);
  LRESULT OnLButtonUp();
  LRESULT OnSetCursor();
  LRESULT OnFocus(bool focused);
  LRESULT OnSetText(LPARAM lParam);
  LRESULT OnGetText(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetSel(WPARAM wParam, LPARAM lParam);
  LRESULT OnGetSel(WPARAM wParam, LPARAM lParam);
  LRESULT OnReplaceSel(LPARAM lParam);
  LRESULT OnGetScrollPos(LPARAM lParam);
  LRESULT OnSetScrollPos(LPARAM lParam);
  LRESULT OnSetEventMask(LPARAM lParam);
  LRESULT OnHideSelection(WPARAM wParam);
  LRESULT OnSetReadOnly(WPARAM wParam);
  LRESULT OnSetCharFormat(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetParaFormat(LPARAM lParam);
  LRESULT OnSetOptions(WPARAM wParam, LPARAM lParam);

  // Goes from client to content coordinates: the view's corner is taken off and the scroll added.
  // The coordinates are read as signed, since with the mouse captured a drag can go left of or
  // above the window.
  long PositionAtClient(LPARAM lParam) {
    const RECT view = View();
    return Layout().PositionAt(GET_X_LPARAM(lParam) - view.left + scrollX_,
                               GET_Y_LPARAM(lParam) - view.top + scrollY_);
  }

  // Keeps one handle for each distinct format, colour included, until this object is destroyed, so
  // callers must not delete what they get.
  HFONT FontHandle(const RunFormat& format) {
    for (auto& [f, font] : fonts_)
      if (f == format) return font;
    const LOGFONT request = FontRequestFor(format);
    HFONT font = CreateFontIndirect(&request);
    fonts_.emplace_back(format, font);
    return font;
  }

  void DrawRun(HDC dc, const RECT& clip, const LaidLine& line, int originX, int originY, long from, long to,
               bool selected) {
    // The caller passes a stretch of one format, so the first unit's format holds for all of it.
    const RunFormat& format = doc_.FormatAt(from);
    const int x0 = originX + line.x[static_cast<size_t>(from - line.start)];
    const int x1 = originX + line.x[static_cast<size_t>(to - line.start)];
    std::u16string units = doc_.Slice(from, to);
    for (char16_t& u : units) {
      if (u == u'\t') u = u' ';
      if (mask_ != 0) u = mask_;
    }
    const std::string text = Utf16ToUtf8(units);
    HGDIOBJ previous = SelectObject(dc, FontHandle(format));
    SetTextColor(dc, format.autoColor ? host_->TxGetSysColor(COLOR_WINDOWTEXT) : format.color);
    // Lines up the baselines of different fonts: in a line with ascent 20, a font with ascent 14
    // starts 6 pixels lower.
    const int y = originY + line.y + line.ascent - FontFor(format)->Ascent();
    ExtTextOut(dc, x0, y, ETO_CLIPPED, &clip, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    // Puts the earlier font back, so the host's device context does not keep a font that this
    // object will delete.
    SelectObject(dc, previous);
    // The selection shows inverted, so it reads on any colours the host chose.
    if (selected) {
      RECT box{x0, originY + line.y, x1, originY + line.y + line.height};
      RECT shown{};
      // Cut to the clip rectangle, because inverting does not pass through the clipping given to
      // ExtTextOut.
      if (IntersectRect(&shown, &box, &clip)) InvertRect(dc, &shown);
    }
  }

  // Stored without taking a reference, so the host has to outlive this object.
  ITextHost* host_;
  // Recursive because a thread that holds it can enter again: WM_SETTEXT goes from TxSendMessage
  // to TxSetText, and both lock.
  std::recursive_mutex lock_;
  RichDocument doc_;
  DocumentLayout layout_;
  bool layoutDirty_ = true;
  int layoutWidth_ = -1;
  RunFormat defaultFormat_;
  // The format for text inserted at exactly the position stored with it. An insertion through Type
  // or ReplaceFromRange uses it up, and one at another place drops it.
  std::optional<std::pair<long, RunFormat>> pending_;
  std::vector<std::pair<RunFormat, HFONT>> fonts_;
  // The end of the selection that stays put while the other, caret_, moves. Either may be the
  // greater, and equal values mean that nothing is selected.
  long anchor_ = 0;
  long caret_ = 0;
  int scrollX_ = 0;
  int scrollY_ = 0;
  // No layout has a height of -1, so the first Show records the height and, if the event mask asks
  // for it, reports it.
  int reportedHeight_ = -1;
  int frozen_ = 0;
  bool changedWhileFrozen_ = false;
  bool active_ = false;
  bool focused_ = false;
  bool multiline_ = false;
  bool wordwrap_ = false;
  bool readOnly_ = false;
  // The host's wish to show the selection only with the focus; selectionHidden_ is separate and
  // hides it in either case.
  bool hideSelection_ = true;
  bool selectionHidden_ = false;  // EM_HIDESELECTION
  bool dragging_ = false;
  char16_t mask_ = 0;
  int alignment_ = PFA_LEFT;
  DWORD eventMask_ = 0;
  DWORD options_ = 0;
};

LRESULT RichTextServices::OnLButtonDown(WPARAM wParam, LPARAM lParam) {
  const long pos = PositionAtClient(lParam);
  MoveCaret(pos, (wParam & MK_SHIFT) != 0);
  dragging_ = true;
  // With capture, moves and the button's release still arrive when the mouse has left the box, so
  // the drag can end properly.
  host_->TxSetCapture(TRUE);
  return 0;
}

// A drag that began in the text extends the selection to the point under the mouse.
LRESULT RichTextServices::OnMouseMove(LPARAM lParam) {
  if (dragging_) MoveCaret(PositionAtClient(lParam), true);
  return 0;
}

LRESULT RichTextServices::OnLButtonUp() {
  // A release whose press was not seen here neither gives up capture nor offers a selection. The
  // primary selection is set once, when the drag is over, rather than on each move.
  if (dragging_) {
    dragging_ = false;
    host_->TxSetCapture(FALSE);
    OfferPrimary();
  }
  return 0;
}

LRESULT RichTextServices::OnSetCursor() {
  host_->TxSetCursor(LoadCursor(nullptr, IDC_IBEAM), TRUE);
  return TRUE;
}

LRESULT RichTextServices::OnFocus(bool focused) {
  focused_ = focused;
  UpdateCaret();
  // Whether the selection shows may depend on the focus, so the text is drawn again.
  host_->TxInvalidateRect(nullptr, FALSE);
  return 0;
}

LRESULT RichTextServices::OnSetText(LPARAM lParam) {
  // The message carries UTF-8 while the document holds UTF-16. A null pointer clears the text.
  TxSetText(Utf8ToUtf16(lParam != 0 ? reinterpret_cast<const char*>(lParam) : "").c_str());
  return TRUE;
}

LRESULT RichTextServices::OnGetText(WPARAM wParam, LPARAM lParam) {
  const std::string text = Utf8Text();
  char* out = reinterpret_cast<char*>(lParam);
  if (out == nullptr || wParam == 0) return 0;
  // wParam counts the terminator too: a buffer of 5 gets at most 4 bytes of text and then the
  // zero. The answer leaves the zero out.
  const size_t n = std::min(text.size(), static_cast<size_t>(wParam) - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

LRESULT RichTextServices::OnSetSel(WPARAM wParam, LPARAM lParam) {
  // A negative end stands for the end of the text, so (0, -1) selects everything. A negative start
  // takes the value of the end, which leaves just a caret there.
  const long end = lParam < 0 ? doc_.Length() - 1 : static_cast<long>(lParam);
  const long start = static_cast<long>(static_cast<intptr_t>(wParam)) < 0 ? end : static_cast<long>(wParam);
  // Clamped here because MoveCaret, called to extend, limits the caret but does not touch the
  // anchor.
  anchor_ = std::clamp(start, 0L, doc_.Length() - 1);
  MoveCaret(end, true);
  return 0;
}

LRESULT RichTextServices::OnGetSel(WPARAM wParam, LPARAM lParam) {
  auto [start, end] = Selection();
  if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
  if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
  // The answer has 16 bits for each end, so positions above 65535 come through whole only by way
  // of the two pointers.
  return MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end));
}

// Replacing the selection is the program's own edit, so it goes through even when the user
// may not type.
LRESULT RichTextServices::OnReplaceSel(LPARAM lParam) {
  const bool wasReadOnly = readOnly_;
  readOnly_ = false;
  // Only the read-only state is lifted; the host's maximum length still holds in Type.
  Type(Utf8ToUtf16(lParam != 0 ? reinterpret_cast<const char*>(lParam) : ""));
  readOnly_ = wasReadOnly;
  return 0;
}

LRESULT RichTextServices::OnGetScrollPos(LPARAM lParam) {
  if (lParam != 0) *reinterpret_cast<POINT*>(lParam) = POINT{scrollX_, scrollY_};
  return 1;
}

LRESULT RichTextServices::OnSetScrollPos(LPARAM lParam) {
  if (lParam != 0) {
    scrollX_ = reinterpret_cast<const POINT*>(lParam)->x;
    scrollY_ = reinterpret_cast<const POINT*>(lParam)->y;
    ClampScroll();
    // Sent after ClampScroll, so the host's scroll bar gets the position really used and not the
    // one asked for.
    host_->TxSetScrollPos(multiline_ ? SB_VERT : SB_HORZ, multiline_ ? scrollY_ : scrollX_, TRUE);
    UpdateCaret();
    host_->TxInvalidateRect(nullptr, FALSE);
    host_->TxViewChange(TRUE);
  }
  return 1;
}

// Answers the mask it replaces.
LRESULT RichTextServices::OnSetEventMask(LPARAM lParam) {
  const LRESULT previous = static_cast<LRESULT>(eventMask_);
  eventMask_ = static_cast<DWORD>(lParam);
  return previous;
}

LRESULT RichTextServices::OnHideSelection(WPARAM wParam) {
  selectionHidden_ = wParam != 0;
  host_->TxInvalidateRect(nullptr, FALSE);
  return 0;
}

LRESULT RichTextServices::OnSetReadOnly(WPARAM wParam) {
  readOnly_ = wParam != 0;
  return 1;
}

// SCF_ALL formats the whole text, SCF_SELECTION the selection (or, for an empty one, the text
// typed next at the caret), and neither the default format new text takes.
LRESULT RichTextServices::OnSetCharFormat(WPARAM wParam, LPARAM lParam) {
  const auto* format = reinterpret_cast<const CHARFORMAT*>(lParam);
  // cbSize tells which structure the caller passed; any other size is refused before the remaining
  // fields are read.
  if (format == nullptr || format->cbSize != sizeof(CHARFORMAT)) return 0;
  // The length is bounded because a name may fill its array without a terminator.
  const std::u16string face =
      Utf8ToUtf16(std::string(format->szFaceName, strnlen(format->szFaceName, kFaceChars)));
  auto change = [&](RunFormat& f) {
    f = FormatFromCharFormat(f, format->dwMask, format->dwEffects, format->yHeight, format->crTextColor,
                             face);
  };
  auto [start, end] = Selection();
  // Tested first, so SCF_ALL wins when both bits are set.
  if (wParam & SCF_ALL) {
    doc_.Reformat(0, doc_.Length(), change);
  } else if (wParam & SCF_SELECTION) {
    if (start == end) {
      // Starts from the format that typing would use here, so properties outside the mask carry
      // over to the pending format.
      RunFormat f = InsertionFormat(start);
      change(f);
      pending_ = std::make_pair(start, f);
    } else {
      doc_.Reformat(start, end, change);
    }
  } else {
    change(defaultFormat_);
    // A length of 1 is an empty text. Its mark is changed as well, because the first text typed
    // takes the mark's format.
    if (doc_.Length() == 1) doc_.Reformat(0, 1, change);
  }
  Changed(false);
  return 1;
}

LRESULT RichTextServices::OnSetParaFormat(LPARAM lParam) {
  const auto* format = reinterpret_cast<const PARAFORMAT*>(lParam);
  if (format == nullptr || format->cbSize != sizeof(PARAFORMAT)) return 0;
  if (format->dwMask & PFM_ALIGNMENT) alignment_ = format->wAlignment;
  Changed(false);
  return 1;
}

LRESULT RichTextServices::OnSetOptions(WPARAM wParam, LPARAM lParam) {
  const DWORD value = static_cast<DWORD>(lParam);
  switch (wParam) {
    case ECOOP_SET: options_ = value; break;
    case ECOOP_OR: options_ |= value; break;
    case ECOOP_AND: options_ &= value; break;
    case ECOOP_XOR: options_ ^= value; break;
    default: break;
  }
  // Read-only is the one option acted on here; the others are kept and handed back.
  readOnly_ = (options_ & ECO_READONLY) != 0;
  return static_cast<LRESULT>(options_);
}

// Holds the lock for the whole message, so the handlers need not take it. result gets the
// message's own answer, while S_OK or S_FALSE says whether the message was handled.
HRESULT RichTextServices::TxSendMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  LRESULT answer = 0;
  bool handled = true;
  switch (message) {
    case WM_CHAR: handled = OnChar(static_cast<char32_t>(wParam)); break;
    case WM_COPY:
    case WM_CUT: Copy(message == WM_CUT); break;
    case WM_PASTE: Paste(); break;
    case WM_KEYDOWN:
      handled = OnKeyDown(static_cast<UINT>(wParam));
      // Shift with a movement key changes the selection, which is then offered. Insert and Delete
      // are left out because with Shift they paste and cut.
      if (handled && GetKeyState(VK_SHIFT) < 0 && wParam != VK_INSERT && wParam != VK_DELETE) OfferPrimary();
      break;
    case WM_LBUTTONDOWN: answer = OnLButtonDown(wParam, lParam); break;
    case WM_MOUSEMOVE: answer = OnMouseMove(lParam); break;
    case WM_LBUTTONUP: answer = OnLButtonUp(); break;
    case WM_SETCURSOR: answer = OnSetCursor(); break;
    case WM_SETFOCUS: answer = OnFocus(true); break;
    case WM_KILLFOCUS: answer = OnFocus(false); break;
    case WM_SETTEXT: answer = OnSetText(lParam); break;
    case WM_GETTEXTLENGTH: answer = static_cast<LRESULT>(Utf8Text().size()); break;
    case WM_GETTEXT: answer = OnGetText(wParam, lParam); break;
    case EM_SETSEL: answer = OnSetSel(wParam, lParam); break;
    case EM_GETSEL: answer = OnGetSel(wParam, lParam); break;
    case EM_REPLACESEL: answer = OnReplaceSel(lParam); break;
    case EM_GETSCROLLPOS: answer = OnGetScrollPos(lParam); break;
    case EM_SETSCROLLPOS: answer = OnSetScrollPos(lParam); break;
    case EM_SETEVENTMASK: answer = OnSetEventMask(lParam); break;
    case EM_GETEVENTMASK: answer = static_cast<LRESULT>(eventMask_); break;
    case EM_REQUESTRESIZE: RequestResize(); break;
    case EM_HIDESELECTION: answer = OnHideSelection(wParam); break;
    case EM_SETREADONLY: answer = OnSetReadOnly(wParam); break;
    case EM_SETCHARFORMAT: answer = OnSetCharFormat(wParam, lParam); break;
    case EM_SETPARAFORMAT: answer = OnSetParaFormat(lParam); break;
    case EM_SETOPTIONS: answer = OnSetOptions(wParam, lParam); break;
    // EM_SETREADONLY and the host's property bits set readOnly_ without touching options_, so its
    // bit is added here.
    case EM_GETOPTIONS: answer = static_cast<LRESULT>(options_ | (readOnly_ ? ECO_READONLY : 0)); break;
    case EM_GETLINECOUNT: answer = static_cast<LRESULT>(Layout().lines.size()); break;
    case WM_SYSCOLORCHANGE: host_->TxInvalidateRect(nullptr, FALSE); break;
    case WM_TIMER: break;
    default: handled = false; break;
  }
  if (result != nullptr) *result = answer;
  return handled ? S_OK : S_FALSE;
}

HRESULT RichTextServices::TxDraw(DWORD, HDC dc, const RECT* bounds, const RECT*, LONG viewId) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (dc == nullptr) return E_INVALIDARG;
  RECT area{};
  if (bounds != nullptr)
    area = *bounds;
  else
    host_->TxGetClientRect(&area);
  // Stays opaque if the host does not write a style, and the background is then filled.
  int back = TXTBACK_OPAQUE;
  host_->TxGetBackStyle(&back);
  if (back == TXTBACK_OPAQUE) {
    HBRUSH brush = CreateSolidBrush(host_->TxGetSysColor(COLOR_WINDOW));
    FillRect(dc, &area, brush);
    DeleteObject(brush);
  }
  const RECT view = View();
  RECT clip{};
  // The background covers the whole area, but text is confined to the part of the view inside it;
  // when they do not meet, there is nothing more to draw.
  if (!IntersectRect(&clip, &view, &area)) return S_OK;
  const DocumentLayout& layout = Layout();
  // Where content position 0 falls on the device: a view starting at 10 and scrolled by 30 puts it
  // at -20.
  const int originX = view.left - scrollX_;
  const int originY = view.top - scrollY_;
  auto [selStart, selEnd] = Selection();
  const bool showSelection =
      viewId == TXTVIEW_ACTIVE && !selectionHidden_ && (focused_ || !hideSelection_) && selStart != selEnd;
  // Keeps the text from painting a background of its own over a transparent box.
  SetBkMode(dc, TRANSPARENT);
  for (const LaidLine& line : layout.lines) {
    // Lines wholly above or below the clip are passed over.
    if (originY + line.y + line.height <= clip.top || originY + line.y >= clip.bottom) continue;
    long from = line.start;
    while (from < line.end) {
      // A run ends where the format or the selection changes.
      const bool selected = showSelection && from >= selStart && from < selEnd;
      // In a line from 0 to 8 of one format with 3 to 5 selected, the runs are 0 to 3, 3 to 5 and
      // 5 to 8, and the middle one is inverted.
      long to = from + 1;
      while (to < line.end && doc_.FormatAt(to) == doc_.FormatAt(from) &&
             (showSelection && to >= selStart && to < selEnd) == selected)
        ++to;
      DrawRun(dc, clip, line, originX, originY, from, to, selected);
      from = to;
    }
  }
  return S_OK;
}

// A font: live, reading and writing a range of the document, or a detached copy.
class TextFontObject final : public CUnknown, public ITextFont {
 public:
  TextFontObject(RichTextServices* services, long start, long end)
      : CUnknown(nullptr, nullptr), services_(services), start_(start), end_(end) {
    // The reference keeps the services, and with them the document, alive for as long as the font
    // is held.
    services_->AddRef();
  }
  explicit TextFontObject(const RunFormat& format) : CUnknown(nullptr, nullptr), format_(format) {}
  ~TextFontObject() override {
    if (services_ != nullptr) services_->Release();
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_ITextFont) return GetInterface(static_cast<ITextFont*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // Returns a copy, so the caller can use it after the lock is released. The text may have become
  // shorter since the range was made; FormatAt then reads the final mark.
  RunFormat Format() {
    if (services_ == nullptr) return format_;
    std::lock_guard<std::recursive_mutex> hold(services_->Lock());
    return services_->Document().FormatAt(start_);
  }

  HRESULT GetDuplicate(ITextFont** font) override {
    if (font == nullptr) return E_INVALIDARG;
    // Passing a format picks the detached constructor, so later changes to the range do not reach
    // the duplicate, nor the other way round.
    return MakeComObject<TextFontObject>(IID_ITextFont, reinterpret_cast<void**>(font), Format());
  }
  HRESULT GetForeColor(LONG* color) override {
    if (color == nullptr) return E_INVALIDARG;
    const RunFormat f = Format();
    *color = f.autoColor ? tomAutoColor : static_cast<LONG>(f.color);
    return S_OK;
  }
  HRESULT SetForeColor(LONG color) override {
    return Change([&](RunFormat& f) {
      f.autoColor = color == tomAutoColor;
      // The colour is cleared along with automatic colour, so such formats compare equal whatever
      // colour they had before and can share one table entry.
      f.color = f.autoColor ? 0 : static_cast<COLORREF>(color);
    });
  }
  HRESULT GetName(BSTR* name) override {
    if (name == nullptr) return E_INVALIDARG;
    const RunFormat f = Format();
    *name = SysAllocStringLen(f.face.data(), static_cast<uint32_t>(f.face.size()));
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT SetName(BSTR name) override {
    if (name == nullptr) return E_INVALIDARG;
    std::u16string face(name, SysStringLen(name));
    // A name of kFaceChars units would leave no room for a terminator in an array of that size.
    if (face.empty() || face.size() >= kFaceChars) return E_INVALIDARG;
    return Change([&](RunFormat& f) { f.face = face; });
  }
  HRESULT GetBold(LONG* value) override { return GetFlag(&RunFormat::bold, value); }
  HRESULT SetBold(LONG value) override { return SetFlag(&RunFormat::bold, value); }
  HRESULT GetItalic(LONG* value) override { return GetFlag(&RunFormat::italic, value); }
  HRESULT SetItalic(LONG value) override { return SetFlag(&RunFormat::italic, value); }
  HRESULT GetSize(float* points) override {
    if (points == nullptr) return E_INVALIDARG;
    *points = static_cast<float>(Format().twips) / 20.0f;
    return S_OK;
  }
  HRESULT SetSize(float points) override {
    // Written as a negated test so that a NaN, which fails every comparison, is refused too.
    if (!(points > 0.0f) || points > 1638.0f) return E_INVALIDARG;
    // A point is 20 twips, and the half rounds to the nearest one: 10.03 points are 200.6 twips,
    // stored as 201.
    return Change([&](RunFormat& f) { f.twips = static_cast<int>(points * 20.0f + 0.5f); });
  }

 private:
  template <class Edit>
  HRESULT Change(Edit edit) {
    // A detached font edits its own copy, which affects no text until SetFont applies it to a
    // range.
    if (services_ == nullptr) {
      edit(format_);
      return S_OK;
    }
    std::lock_guard<std::recursive_mutex> hold(services_->Lock());
    // The first character's format is edited and then written whole to the range, so the range
    // ends up uniform: setting bold on mixed faces also gives them all the first one's face. The
    // lock covers the read and the write together.
    RunFormat f = services_->Document().FormatAt(start_);
    edit(f);
    services_->ApplyFromRange(start_, end_, f);
    return S_OK;
  }
  HRESULT GetFlag(bool RunFormat::*flag, LONG* value) {
    if (value == nullptr) return E_INVALIDARG;
    *value = Format().*flag ? tomTrue : tomFalse;
    return S_OK;
  }
  HRESULT SetFlag(bool RunFormat::*flag, LONG value) {
    // Values that mean neither on nor off, such as tomUndefined, are refused.
    if (value != tomTrue && value != tomFalse) return E_INVALIDARG;
    return Change([&](RunFormat& f) { f.*flag = value == tomTrue; });
  }

  // Null marks a detached font, which then works on format_ and ignores start_ and end_.
  RichTextServices* services_ = nullptr;
  long start_ = 0;
  long end_ = 0;
  RunFormat format_;
};

// A pair of positions over the shared document. Edits made elsewhere do not move them; just
// SetText and Collapse on this range do, so the methods cut them to the current length when they
// use them.
class TextRangeObject final : public CUnknown, public ITextRange {
 public:
  TextRangeObject(RichTextServices* services, long start, long end)
      : CUnknown(nullptr, nullptr), services_(services), start_(start), end_(end) {
    services_->AddRef();
  }
  ~TextRangeObject() override { services_->Release(); }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_ITextRange) return GetInterface(static_cast<ITextRange*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT GetText(BSTR* text) override {
    if (text == nullptr) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(services_->Lock());
    const std::u16string slice = services_->Document().Slice(start_, end_);
    *text = SysAllocStringLen(slice.data(), static_cast<uint32_t>(slice.size()));
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT SetText(BSTR text) override {
    std::lock_guard<std::recursive_mutex> hold(services_->Lock());
    const long length = services_->Document().Length();
    // A range at the very end is brought in front of the mark before the text goes in. With length
    // 5, start 5 becomes 4, which is where the new text begins, so the range spans it afterwards.
    start_ = std::min(start_, length - 1);
    // A null BSTR has length 0 and so deletes the range's text.
    end_ = services_->ReplaceFromRange(start_, end_, std::u16string_view(text, SysStringLen(text)));
    return S_OK;
  }
  HRESULT GetStart(LONG* start) override {
    if (start == nullptr) return E_INVALIDARG;
    *start = start_;
    return S_OK;
  }
  HRESULT GetEnd(LONG* end) override {
    if (end == nullptr) return E_INVALIDARG;
    *end = end_;
    return S_OK;
  }
  HRESULT Collapse(LONG start) override {
    // tomTrue is taken as a request for the start as well; any other value collapses to the end.
    if (start == tomStart || start == tomTrue)
      end_ = start_;
    else
      start_ = end_;
    return S_OK;
  }
  HRESULT GetFont(ITextFont** font) override {
    if (font == nullptr) return E_INVALIDARG;
    return MakeComObject<TextFontObject>(IID_ITextFont, reinterpret_cast<void**>(font), services_, start_,
                                         end_);
  }
  HRESULT SetFont(ITextFont* font) override {
    // Only fonts made by this code can be applied, since their RunFormat is read directly and not
    // through the interface. A null pointer fails the cast and is refused as well.
    auto* ours = dynamic_cast<TextFontObject*>(font);
    if (ours == nullptr) return E_INVALIDARG;
    // Read before this lock is taken: the font may belong to other services with a lock of their
    // own, and this way the two are not held together here.
    const RunFormat format = ours->Format();
    std::lock_guard<std::recursive_mutex> hold(services_->Lock());
    long start = start_;
    long end = end_;
    RichDocument::Clamp(&start, &end, services_->Document().Length());
    services_->ApplyFromRange(start, end, format);
    return S_OK;
  }

 private:
  RichTextServices* services_;
  long start_;
  long end_;
};

HRESULT RichTextServices::Range(LONG start, LONG end, ITextRange** range) {
  if (range == nullptr) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  long s = start;
  long e = end;
  // Puts reversed ends in order too. The limit is the full length, so a range may take in the
  // final mark.
  RichDocument::Clamp(&s, &e, doc_.Length());
  return MakeComObject<TextRangeObject>(IID_ITextRange, reinterpret_cast<void**>(range), this, s, e);
}

HMODULE RichEditHandle() {
  // The address of a static is unique in the process and never null, which is all that a handle
  // for a library that is not really loaded needs.
  static char token;
  return reinterpret_cast<HMODULE>(&token);
}

}  // namespace

HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** services) {
  if (services == nullptr) return E_POINTER;
  *services = nullptr;
  // The output is already null at this point, so a caller that ignores the error does not find a
  // stale pointer.
  if (host == nullptr) return E_INVALIDARG;
  // Hands out IUnknown, from which the caller asks for ITextServices or ITextDocument; with an
  // outer object this is the pointer that the outer one keeps.
  return MakeComObject<RichTextServices>(IID_IUnknown, reinterpret_cast<void**>(services), outer, host);
}

HMODULE LoadRichEditLibrary() { return RichEditHandle(); }

void* GetRichEditProcAddress(HMODULE library, LPCSTR name) {
  if (library != RichEditHandle() || name == nullptr) return nullptr;
  // An ordinal is a small number carried in the pointer itself, so this has to be told apart
  // before strcmp would read it as a string.
  if (IS_INTRESOURCE(name) && reinterpret_cast<uintptr_t>(name) == kCreateTextServicesOrdinal)
    return reinterpret_cast<void*>(&CreateTextServices);
  if (!IS_INTRESOURCE(name) && std::strcmp(name, "CreateTextServices") == 0)
    return reinterpret_cast<void*>(&CreateTextServices);
  return nullptr;
}

// Nothing was loaded, so there is nothing to release, and the handle goes on working afterwards.
void FreeRichEditLibrary(HMODULE) {}

}  // namespace platform
