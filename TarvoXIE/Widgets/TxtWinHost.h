#pragma once
// Hosts the windowless rich-text services behind one chat box of the full-screen window: it tells
// them the box's size, colours and styles, has them paint into the box's memory canvas, and feeds
// them the box's window messages (TxWindowProc). Coordinates are relative to the box, whose
// client rectangle begins at (0, 0); the origin, where the box sits in the full-screen window,
// converts mouse and screen positions.
#include <atomic>
#include <mutex>

#include "platform/com/Unknown.h"
#include "platform/text/TextServices.h"
#include "platform/win32/Messages.h"

namespace TarvoXIE {

using platform::BOOL;
using platform::COLORREF;
using platform::DWORD;
using platform::HDC;
using platform::HRESULT;
using platform::HWND;
using platform::LONG;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::ULONG;
using platform::WPARAM;

// Where a box's text host reports the services' notices (EN_REQUESTRESIZE...). The host does not
// look at the answer.
class IWidgetNotify {
 public:
  // OnNotify results.
  static constexpr LRESULT kNotifyDone = 0;
  static constexpr LRESULT kNotifyIgnored = -1;  // the plain widget, which acts on no notice

  virtual LRESULT OnNotify(DWORD code, void* data) = 0;

 protected:
  ~IWidgetNotify() = default;
};

inline constexpr platform::IID IID_ITextHostWindowProc = {
    0xF6642620, 0xD266, 0x11CE, {0xA8, 0x9E, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};

// The host's second interface: the box's window messages go in here.
class ITextHostWindowProc : public platform::IUnknown {
 public:
  static constexpr const platform::IID& kIid = IID_ITextHostWindowProc;
  // The services' answer; *handled 0 when neither the host nor the services took the message.
  virtual LRESULT TxWindowProc(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled) = 0;

 protected:
  ~ITextHostWindowProc() = default;
};

class CTxtWinHost final : public platform::ITextHost, public ITextHostWindowProc {
 public:
  static constexpr DWORD kDefaultMaxLength = 32767;
  static constexpr DWORD kLargestDefaultLimit = 65536;
  // Pixels between the box's edge and the text's area.
  static constexpr int kClientInset = 5;
  static constexpr LONG kSelectionBarWidth = 212;
  static constexpr COLORREF kSystemBackColor = 0x00780000;  // dark blue: red 0, green 0, blue 120

  // Makes a host and initialises it: S_OK with *host (one reference), or E_FAIL.
  static HRESULT CreateHost(HWND window, const platform::CREATESTRUCT* create, IWidgetNotify* sink,
                            CTxtWinHost** host, HDC canvas, HDC drawing, int left, int top);

  // --- IUnknown ---
  HRESULT QueryInterface(const platform::IID& iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  LRESULT TxWindowProc(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled) override;

  // --- What the box sets ---
  void SetTextColor(COLORREF color);
  void SetBackColor(COLORREF color);
  void SetAllowBeep(bool allow);
  void SetParaAlignment(platform::WORD alignment);
  void SetReadOnly(bool readOnly);
  void SetSaveSelection(bool save);
  // Marks the host active and activates the services in place; false (and inactive) on failure.
  bool SetInPlaceActive(bool active);
  void SetFocusState(bool focus);
  // Where the box's top left corner now is in the window; on the window's thread, which alone
  // translates points with it.
  void SetOrigin(int left, int top);
  // Copies the caret to dc at (x + caret x, y + caret y) while it is shown; the caller holds
  // Lock().
  void DrawCaret(HDC dc, int x, int y);

  platform::ITextServices* Services() const { return m_pserv; }
  // Held while the text is copied into the canvas and the caret changes; the box holds it to
  // copy the canvas and the caret out.
  std::mutex& Lock() { return m_lock; }

  // --- ITextHost ---
  HDC TxGetDC() override;
  int TxReleaseDC(HDC dc) override;
  BOOL TxShowScrollBar(int bar, BOOL show) override;
  BOOL TxEnableScrollBar(int bar, int arrows) override;
  BOOL TxSetScrollRange(int bar, LONG minPos, int maxPos, BOOL redraw) override;
  BOOL TxSetScrollPos(int bar, int pos, BOOL redraw) override;
  void TxInvalidateRect(const platform::RECT* r, BOOL mode) override;
  void TxViewChange(BOOL update) override;
  BOOL TxCreateCaret(platform::HBITMAP bitmap, int width, int height) override;
  BOOL TxShowCaret(BOOL show) override;
  BOOL TxSetCaretPos(int x, int y) override;
  BOOL TxSetTimer(UINT id, UINT timeoutMs) override;
  void TxKillTimer(UINT id) override;
  void TxScrollWindowEx(int dx, int dy, const platform::RECT* scroll, const platform::RECT* clip,
                        platform::HRGN update, platform::RECT* updated, UINT flags) override;
  void TxSetCapture(BOOL capture) override;
  void TxSetFocus() override;
  void TxSetCursor(platform::HCURSOR cursor, BOOL text) override;
  BOOL TxScreenToClient(platform::POINT* pt) override;
  BOOL TxClientToScreen(platform::POINT* pt) override;
  HRESULT TxActivate(LONG* oldState) override;
  HRESULT TxDeactivate(LONG newState) override;
  HRESULT TxGetClientRect(platform::RECT* client) override;
  HRESULT TxGetViewInset(platform::RECT* inset) override;
  HRESULT TxGetCharFormat(const platform::CHARFORMATW** format) override;
  HRESULT TxGetParaFormat(const platform::PARAFORMAT** format) override;
  COLORREF TxGetSysColor(int index) override;
  HRESULT TxGetBackStyle(int* style) override;
  HRESULT TxGetMaxLength(DWORD* length) override;
  HRESULT TxGetScrollBars(DWORD* scrollBars) override;
  HRESULT TxGetPasswordChar(char16_t* ch) override;
  HRESULT TxGetAcceleratorPos(LONG* pos) override;
  HRESULT TxGetExtent(platform::SIZE* extent) override;
  HRESULT OnTxCharFormatChange(const platform::CHARFORMATW* format) override;
  HRESULT OnTxParaFormatChange(const platform::PARAFORMAT* format) override;
  HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override;
  HRESULT TxNotify(DWORD code, void* data) override;
  platform::HANDLE TxImmGetContext() override;
  void TxImmReleaseContext(platform::HANDLE context) override;
  HRESULT TxGetSelectionBarWidth(LONG* width) override;

 private:
  CTxtWinHost();
  ~CTxtWinHost();
  // 1 on success, 0 on failure.
  int Init(HWND window, const platform::CREATESTRUCT* create, IWidgetNotify* sink, HDC canvas, HDC drawing,
           int left, int top);
  bool InitDefaultCharFormat(HWND window);
  bool SetDocumentFont();
  void TellServices(DWORD mask, DWORD bits);
  platform::RECT InsetClient() const;
  void CharFormatFromFont(platform::HFONT font);
  DWORD Options() const;
  // Hands a message to the services, clearing *handled when they do not take it.
  LRESULT PassOn(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);

  // Window messages with more than a line of work; those that may go unhandled clear *handled.
  LRESULT OnMouse(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);
  LRESULT OnSetText(WPARAM wParam, LPARAM lParam, BOOL* handled);
  LRESULT OnPaint();
  LRESULT OnSetCursor(BOOL* handled);
  LRESULT OnSetFont(WPARAM wParam);
  LRESULT OnGetDlgCode() const;
  LRESULT OnGetRect(LPARAM lParam);
  LRESULT OnSetRect(LPARAM lParam);
  LRESULT OnLimitText(DWORD limit);
  LRESULT OnChar(WPARAM wParam, LPARAM lParam, BOOL* handled);
  LRESULT OnHideSelection(WPARAM wParam, LPARAM lParam, BOOL* handled);
  LRESULT OnSetBackgroundColor(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetCharFormat(WPARAM wParam, LPARAM lParam, BOOL* handled);
  LRESULT OnSetParaFormat(WPARAM wParam, LPARAM lParam, BOOL* handled);
  LRESULT OnSetOptions(WPARAM wParam, LPARAM lParam);

  std::atomic<ULONG> m_cRefs{0};
  std::mutex m_lock;
  IWidgetNotify* m_pSink = nullptr;
  HWND m_hwnd = nullptr;
  HWND m_hwndParent = nullptr;
  platform::ITextServices* m_pserv = nullptr;
  DWORD m_dwStyle = 0;
  DWORD m_dwExStyle = 0;
  bool m_fBorder = false;
  bool m_fRich = true;
  bool m_fWordWrap = false;
  bool m_fInplaceActive = false;
  bool m_fTimer = false;
  bool m_fTransparent = false;
  bool m_fSaveSelection = false;
  bool m_fAllowBeep = true;
  bool m_fSelectionBar = false;
  platform::RECT m_rcClient;
  platform::SIZE m_sizelExtent;
  platform::RECT m_rcViewInset;
  LONG m_lSelBarWidth = 0;
  DWORD m_cchTextMost = kDefaultMaxLength;
  platform::CHARFORMATW m_cf;
  platform::PARAFORMAT m_pf;
  COLORREF m_crBackground = 0;
  bool m_fHasBackground = false;
  platform::HBITMAP m_hCaret = nullptr;
  bool m_fCaretShown = false;
  platform::POINT m_ptCaret;
  platform::SIZE m_sizeCaret;
  COLORREF m_crText = 0x00FFFFFF;
  COLORREF m_crBack = 0;
  HDC m_hdcCanvas = nullptr;
  HDC m_hdcDraw = nullptr;
  int m_xOrigin = 0;
  int m_yOrigin = 0;
  bool m_fFocus = false;
  bool m_fReadOnly = false;
  LONG m_laccelpos = -1;
  char16_t m_chPasswordChar = 0;
};

}  // namespace TarvoXIE
