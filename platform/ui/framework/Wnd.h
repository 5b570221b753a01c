#pragma once
// The class framework's window object, shaped as the platform's: a C++ object bound to a window,
// whose virtual WindowProc sees the window's messages, with the framework's ways of reaching
// controls and its pre-translation of messages.
//
// Rules reproduced:
// - A window is bound to one object at a time (the permanent map): by Create (from its very first
//   message), by SubclassWindow or SubclassDlgItem (its procedure is replaced and kept as the one
//   DefWindowProc calls; PreSubclassWindow runs first), or by Attach (no subclassing). After
//   WM_NCDESTROY the object lets go of the window and PostNcDestroy runs.
// - Notification reflection: a parent's WM_COMMAND, WM_NOTIFY, WM_DRAWITEM, WM_MEASUREITEM,
//   WM_DELETEITEM, WM_COMPAREITEM, WM_CTLCOLOR... and WM_HSCROLL/WM_VSCROLL from a control go
//   first to the control's object (OnChildNotify); what it takes the parent does not see. So a
//   button class draws its owner-drawn button itself (DrawItem) and a combo box class hears its
//   own CBN_EDITCHANGE.
// - PreTranslateMessage: before a message is dispatched, each object from the message's window
//   up to its top-level window (WalkPreTranslateTree) may take it; a dialog's object gives it to
//   IsDialogMessage there.
// - FromHandle gives the bound object or a temporary one that lasts until the thread's loop is
//   next idle; FromHandlePermanent only a bound one.
#include <string>

#include "platform/ui/Ui.h"

namespace platform {

class CDataExchange;
class CMenu;

class CWnd {
 public:
  CWnd() = default;
  // Destroys the window when the object still holds one it created or subclassed.
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  static CWnd* FromHandle(HWND window);
  static CWnd* FromHandlePermanent(HWND window);

  // Binding. Each fails (FALSE) for a window bound to another object or an object already bound.
  BOOL Attach(HWND window);
  HWND Detach();
  BOOL SubclassWindow(HWND window);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();
  BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              void* param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                CWnd* parent, UINT idOrMenu, void* param = nullptr);
  virtual BOOL DestroyWindow();

  // The window calls on m_hWnd.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void SetWindowText(LPCSTR text);
  std::string GetWindowText() const;
  void GetWindowText(std::string& text) const { text = GetWindowText(); }
  int GetWindowTextLength() const;
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  CWnd* GetParent() const;
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  // Removes and adds style bits; with swpFlags, SetWindowPos runs with them (SWP_FRAMECHANGED...).
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(const RECT& r, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  BOOL ShowWindow(int command);
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL IsWindowVisible() const;
  void Invalidate(BOOL erase = TRUE);
  void UpdateWindow();
  void GetClientRect(RECT* r) const;
  void GetWindowRect(RECT* r) const;
  void ClientToScreen(POINT* p) const;
  void ClientToScreen(RECT* r) const;
  void ScreenToClient(POINT* p) const;
  void ScreenToClient(RECT* r) const;
  void SetFont(HFONT font, BOOL redraw = TRUE);
  HFONT GetFont() const;
  HICON SetIcon(HICON icon, BOOL big);
  CWnd* SetFocus();
  static CWnd* GetFocus();
  UINT_PTR SetTimer(UINT_PTR id, UINT periodMs, TIMERPROC callback);
  BOOL KillTimer(UINT_PTR id);
  HMENU GetMenu() const;
  BOOL SetMenu(HMENU menu);
  CMenu* GetSystemMenu(BOOL revert) const;
  // Centres the window over alternate (null: its owner or parent, else the screen).
  void CenterWindow(CWnd* alternate = nullptr);

  // Moves values between the controls and the object (DoDataExchange); FALSE when a value did
  // not validate (the user was told, and the control has the focus).
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // --- Overridables ---
  virtual BOOL PreTranslateMessage(MSG* msg);
  // The object's window procedure: reflection and commands (OnCommand, OnNotify), then
  // DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The window procedure the window had before the object subclassed it.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // WM_COMMAND: TRUE when handled (reflected to the control that sent it, by default).
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A notification the parent reflected back; TRUE (with *result) when the control took it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual void PreSubclassWindow() {}
  virtual void PostNcDestroy() {}
  virtual void DoDataExchange(CDataExchange*) {}
  // The window class this object expects to be bound to (DDX_Control checks it); null: any.
  virtual const char* ExpectedClassName() const { return nullptr; }

 protected:
  WNDPROC m_pfnSuper = nullptr;

 private:
  friend LRESULT FrameworkWindowProc(HWND, UINT, WPARAM, LPARAM);
  friend void BindOnCreation(HWND, void*);
  bool Bind(HWND window, bool subclass);
  void Unbind();
  bool ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  bool subclassed_ = false;
  bool owned_ = false;  // made by Create or bound by subclassing: destroyed with the object
};

// Binds a window the calling thread is creating to the object (context) from its first message:
// the creation hook (WindowCalls.h) that Create and the dialogs install for one window.
void BindOnCreation(HWND window, void* object);

// The procedure framework-bound windows run; it calls the object's WindowProc.
LRESULT FrameworkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Offers msg to PreTranslateMessage of each bound object from msg's window up to stop (its
// top-level window when stop is null); TRUE when one took it.
BOOL WalkPreTranslateTree(HWND stop, MSG* msg);

// One step of a framework loop: takes a message (waiting), offers it to the pre-translate walk,
// else translates and dispatches it. FALSE when it was WM_QUIT (posted again).
BOOL PumpMessage();

// Ends the temporary objects FromHandle made on this thread (the framework's loops do it when
// they are idle).
void DeleteTempMap();

// The program's name: what AfxSetAppName gave, else its file name without folder or extension.
// The framework's message boxes carry it as their title.
const char* AfxGetAppName();
void AfxSetAppName(const std::string& name);
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);

}  // namespace platform
