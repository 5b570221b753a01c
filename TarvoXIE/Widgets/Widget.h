#pragma once
// Windowless widgets for a window whose client area is a drawing surface where no child window
// can live (the full-screen window): each widget keeps a memory canvas of its rectangle, draws
// itself onto the device context the window lends the manager during an overlay, and takes the
// window's messages through the manager.
#include <mutex>
#include <vector>

#include "TarvoXIE/Widgets/TxtWinHost.h"
#include "platform/win32/Types.h"

namespace TarvoXIE {

class CWidgetManager;

class CWidget : public IWidgetNotify {
 public:
  // Makes the canvas: a memory context matching the window's, holding a bitmap as large as the
  // rectangle.
  CWidget(HWND window, CWidgetManager* manager, int left, int top, int right, int bottom,
          COLORREF background);
  virtual ~CWidget();
  CWidget(const CWidget&) = delete;
  CWidget& operator=(const CWidget&) = delete;

  // Fills the whole canvas with the background colour.
  virtual void Draw();
  // The widget's answer to a window message; *handled 1 when it took it.
  virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);
  virtual void SetFocus(bool focus);
  LRESULT OnNotify(DWORD code, void* data) override;
  // Puts the widget's top left corner at (left, top); its size and canvas stay. Only on the
  // window's thread, which alone reads the position (drawing, mouse messages).
  virtual void MoveTo(int left, int top);
  // Whether the window shows the widget (it does when made). A hidden widget takes no key or
  // mouse message: nothing typed or clicked reaches a box nobody can see. It still takes the
  // others (painting), so that it is up to date when shown. Only on the window's thread.
  void Show(bool shown) { m_bShown = shown; }
  bool Shown() const { return m_bShown; }

  // The canvas's size, fixed for the widget's life: other threads (text arriving) may read it
  // while the window moves the widget.
  int Width() const { return m_iWidth; }
  int Height() const { return m_iHeight; }

 protected:
  CWidgetManager* m_pManager;
  int m_iLeft;
  int m_iTop;
  int m_iRight;
  int m_iBottom;
  const int m_iWidth;
  const int m_iHeight;
  COLORREF m_crBackground;
  HDC m_hdcCanvas = nullptr;
  platform::HBITMAP m_hbmCanvas = nullptr;
  platform::HGDIOBJ m_hbmCanvasOld = nullptr;
  bool m_bShown = true;
};

class CWidgetManager {
 public:
  CWidgetManager() = default;
  ~CWidgetManager();
  CWidgetManager(const CWidgetManager&) = delete;
  CWidgetManager& operator=(const CWidgetManager&) = delete;

  // Held by the window while it draws an overlay; the drawing context is valid only then.
  std::mutex& Lock() { return m_cs; }
  HDC GetDC() const { return m_hdc; }
  void SetDC(HDC dc) { m_hdc = dc; }

  // Appends a widget; the manager does not own it.
  void AddWidget(CWidget* widget);
  // Empties the list (the window does before deleting the widgets).
  void RemoveAll();
  // Tells every listed widget whether it is the one with the focus; nothing for null.
  void SetFocus(CWidget* widget);
  // WM_SETCURSOR is handled here by hiding the cursor. Other messages are offered to the widgets in
  // list order (keyboard and mouse ones to visible widgets only). *handled is 1 if some widget
  // took the message, and the result is that of the last one that did.
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);

 private:
  std::mutex m_cs;
  std::vector<CWidget*> m_widgets;
  HDC m_hdc = nullptr;
};

}  // namespace TarvoXIE
