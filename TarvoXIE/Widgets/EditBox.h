#pragma once
// A rich-text box among the widgets, over its own text host: the chat output box (read-only,
// multi-line, scrolled to its newest line as text arrives) and the chat input line (writable,
// one line scrolling sideways). The text host draws into the box's canvas when the window's
// WM_PAINT reaches it; Draw copies the canvas onto the overlay.
#include "TarvoXIE/Widgets/Widget.h"
#include "platform/com/Bstr.h"
#include "platform/text/TextObjectModel.h"

namespace TarvoXIE {

class EditBox : public CWidget {
 public:
  // Scroll steps of the keys, in pixels.
  static constexpr unsigned kPageStep = 60;
  static constexpr unsigned kLineStep = 12;

  // OutputString results.
  static constexpr int kOutputFailed = 0;
  static constexpr int kOutputDone = 1;
  // The most characters a box holds: the text host's length limit. Appending past it first
  // drops the oldest lines, so that the newest always shows.
  static constexpr long kTextCap = CTxtWinHost::kDefaultMaxLength;

  EditBox(HWND window, HWND owner, CWidgetManager* manager, int left, int top, int right, int bottom,
          COLORREF background, COLORREF text, int readOnly, int multiLine);
  ~EditBox() override;

  // Copies the canvas to the manager's drawing context at the box's rectangle, with the caret
  // of a writable box; nothing outside an overlay.
  void Draw() override;
  // Page Up, Page Down, Up and Down scroll; other keys of a read-only box are not taken;
  // everything else goes to the text host.
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled) override;
  void SetFocus(bool focus) override;
  // The text host follows, so that clicks still land on the text they show over.
  void MoveTo(int left, int top) override;
  // EN_REQUESTRESIZE: the scroll range follows the content and the box shows its newest line.
  LRESULT OnNotify(DWORD code, void* data) override;

  // Appends UTF-8 text in a colour and font (size in points), dropping the oldest lines when the
  // box would pass kTextCap; null text clears the box.
  // kOutputDone, or kOutputFailed (logged) when the text objects fail.
  int OutputString(const char* text, COLORREF color, const char* fontName, int points, bool bold,
                   bool italic);
  // The whole text as a new BSTR the caller frees (empty, not null, for an empty box); null on
  // failure.
  platform::BSTR GetString();

  bool HasTextHost() const { return m_ctlRichEdit != nullptr; }
  // Where the view is scrolled (content pixels at its top left).
  platform::POINT ScrollPosition();

 private:
  void ScrollBack(unsigned pixels);
  void ScrollForward(unsigned pixels);
  void ApplyScroll();
  void TrimOldestLines(platform::ITextDocument* doc, long incoming);

  int m_bReadOnly;
  int m_iHorzPos = 0;
  int m_iScrollRange = 0;
  unsigned m_uScrolledBack = 0;
  HDC m_hdcDraw = nullptr;
  platform::HBITMAP m_hbmDraw = nullptr;
  platform::HGDIOBJ m_hbmDrawOld = nullptr;
  CTxtWinHost* m_ctlRichEdit = nullptr;
};

}  // namespace TarvoXIE
