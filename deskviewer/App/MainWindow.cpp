/*
 * Runs the viewer's user interface: a main window whose procedure turns menu commands, timers and
 * private messages into calls on one CViewer. RunViewer publishes the viewer through g_pViewer
 * before it makes the window, since handlers use that pointer from WM_CREATE on, and clears it
 * only after the window is destroyed. Closing shuts the viewer down and posts a quit; the window
 * itself goes after the message loop. Messages can arrive while a session request runs, so
 * handlers test Busy() before starting another. Builds differ through the flags and hooks of
 * Profile().
 */
#include "deskviewer/App/MainWindow.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "deskviewer/App/ChannelOptions.h"
#include "deskviewer/App/ConnectDialog.h"
#include "deskviewer/App/Viewer.h"
#include "deskviewer/App/ViewerProfile.h"
#include "kernel/base/Log.h"
#include "kernel/base/Thread.h"
#include "platform/core/LastError.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/ipc/WindowSharing.h"
#include "platform/ui/Ui.h"

namespace DeskViewer {

using namespace platform;

namespace {

constexpr int IDS_TITLE = 1;
constexpr int IDS_CLASS = 3;
constexpr int IDI_VIEWER = 114;
constexpr int IDB_START = 110;
constexpr int IDR_MENU = 102;
constexpr int IDR_ACCELERATORS = 3;
// Ctrl+Q: the handheld build activates and closes its window; the desktop build ignores it.
constexpr int IDM_QUIT_KEY = 1;

// Borrowed from RunViewer, which owns the viewer. Handlers use it without a null check, so it must
// be set for as long as the window can get messages.
CViewer* g_pViewer = nullptr;
// Read by the thread that turns stop signals into the close message.
std::atomic<HWND> g_hMain{nullptr};
HDC g_hStartDC = nullptr;
HBITMAP g_hStart = nullptr;
HGDIOBJ g_hStartOld = nullptr;
int g_nStartWidth = 0, g_nStartHeight = 0;
// Kept while the site client made the event before this program started.
std::unique_ptr<NamedEvent> g_pSiteClientEvent;

INT_PTR AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      const ZPRKernel::LogBridge* bridge = ZPRKernel::LogBridge::Get();
      if (bridge == nullptr || !bridge->IsLoaded()) {
        ShowWindow(GetDlgItem(dialog, IDC_LOGS), SW_HIDE);
        EnableWindow(GetDlgItem(dialog, IDC_LOGS), FALSE);
      }
      if (Profile().onAboutDialogInit) Profile().onAboutDialogInit(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_LOGS) {
        ZPRKernel::LogBridge::ShowConfig(dialog);
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      break;
  }
  return FALSE;
}

void OnStartTimer(HWND window) {
  // A window timer repeats until killed. Killing it first makes this run once, even if connecting
  // pumps messages for longer than the interval.
  KillTimer(window, kStartTimer);
  bool existed = false;
  // Only an event that already existed is set and kept; one newly made here is released when the
  // function returns.
  std::unique_ptr<NamedEvent> event =
      NamedEvent::Create(kSiteClientEvent, EventKind::Manual, false, &existed);
  if (event && existed) {
    event->Set();
    g_pSiteClientEvent = std::move(event);
  }
  g_pViewer->ConnectFromCommandLine();
}

// Where the start picture is centred, in client coordinates: the client area, or the part of it
// inside the screen's work area.
RECT CentringArea(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  if (!Profile().workArea) return client;
  const RECT work = Profile().workArea();
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  // Subtracting the client origin turns screen coordinates into client ones. For a 240 x 320
  // client area at screen (0, 0) and a work area from y = 26 to 294, the result runs from 26 to
  // 294.
  const RECT inside{std::max(client.left, work.left - origin.x), std::max(client.top, work.top - origin.y),
                    std::min(client.right, work.right - origin.x),
                    std::min(client.bottom, work.bottom - origin.y)};
  // Without an overlap, as when the window lies outside the work area, the whole client area is
  // used.
  return inside.left < inside.right && inside.top < inside.bottom ? inside : client;
}

void ReleaseStartPicture() {
  if (g_hStartDC != nullptr) {
    // The DC's first bitmap goes back in before the deletes, because GDI does not delete a bitmap
    // that is still selected into a DC.
    SelectObject(g_hStartDC, g_hStartOld);
    DeleteDC(g_hStartDC);
  }
  if (g_hStart != nullptr) DeleteObject(g_hStart);
  g_hStartDC = nullptr;
  g_hStart = nullptr;
}

void Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  if (!g_pViewer->IsPlaying() && g_hStartDC != nullptr) {
    if (ps.fErase) FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const RECT area = CentringArea(window);
    // Half the spare room goes on each side: an area from 0 to 320 and a picture 200 wide give x =
    // 60.
    BitBlt(dc, area.left + (area.right - area.left - g_nStartWidth) / 2,
           area.top + (area.bottom - area.top - g_nStartHeight) / 2, g_nStartWidth, g_nStartHeight,
           g_hStartDC, 0, 0, SRCCOPY);
  } else {
    // Also reached when idle without a start picture. The top 20 rows are left out of the erase,
    // and DrawStatus draws right after it.
    if (ps.fErase) {
      RECT below{0, 20, client.right, client.bottom};
      FillRect(dc, &below, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    g_pViewer->DrawStatus(dc);
  }
  EndPaint(window, &ps);
}

// True means the command was taken; false lets the window procedure pass it to DefWindowProc.
bool OnCommand(HWND window, int command) {
  CViewer& viewer = *g_pViewer;
  // Site requests are taken one at a time: a command that the Wait dialog's pump dispatches
  // while one runs is dropped.
  const bool busy = viewer.GetSession().Busy();
  switch (command) {
    case IDC_TALK: viewer.ToggleTalk(); return true;
    case IDM_ABOUT: DialogBox(nullptr, MAKEINTRESOURCE(IDD_ABOUT), window, AboutDialogProc); return true;
    case IDM_CONNECT:
      if (!busy) viewer.Connect();
      return true;
    case IDM_DISCONNECT:
      // The playing state is cleared even while a request runs; just the Disconnect is skipped
      // then.
      viewer.ClearPlaying();
      if (!busy) viewer.Disconnect(1);
      return true;
    case IDM_EXIT:
      viewer.ClearPlaying();
      if (!busy) viewer.Disconnect(1);
      PostQuitMessage(0);
      return true;
    case IDM_QUIT_KEY:
      if (!Profile().handheld) return false;
      SetForegroundWindow(window);
      SendMessage(window, WM_CLOSE, 0, 0);
      return true;
    case IDM_ADMIN:
      if (!Profile().channelOptions) return true;
      // The options need connection settings. When nothing plays, the Connect dialog fills them
      // first, and cancelling it leaves the options unopened. Playback is not started here.
      if (!busy && (viewer.IsPlaying() || ShowConnectDialog(window) == IDC_CONNECT))
        EditChannelOptions(window);
      return true;
    case IDM_LARGE: viewer.SetViewSize(1); return true;
    case IDM_SMALL: viewer.SetViewSize(0); return true;
    case IDM_INPUT1:
    case IDM_INPUT1 + 1:
    case IDM_INPUT1 + 2:
    // Inputs are numbered from 1: IDM_INPUT1 + 2 selects input 3, so the menu ids must stay
    // consecutive.
    case IDM_INPUT4: viewer.SelectInput(command - IDM_INPUT1 + 1); return true;
    default: return false;
  }
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Rewritten ahead of the switch, so a close asked for by another process or a stop signal takes
  // the same path as the user's.
  if (message == CloseMessage()) message = WM_CLOSE;
  if (message == ProtocolSignalMessage()) {
    // A signal that arrives while the session is busy is dropped, not queued.
    if (!g_pViewer->GetSession().Busy()) g_pViewer->OnSignal(wParam);
    return 0;
  }
  if (message == PictureMessage()) {
    g_pViewer->ShowPendingPicture();
    return 0;
  }
  if (message == RatesMessage()) {
    g_pViewer->ShowPendingRates();
    return 0;
  }
  switch (message) {
    case WM_CREATE: {
      g_hStart = LoadBitmap(nullptr, MAKEINTRESOURCE(IDB_START));
      // A missing picture is not fatal: the error number is shown and g_hStartDC stays null, which
      // Paint takes as having no picture.
      if (g_hStart == nullptr) {
        char number[16];
        std::snprintf(number, sizeof number, "%u", GetLastError());
        MessageBox(window, number, "!", MB_OK);
      } else {
        BITMAP info;
        GetObject(g_hStart, sizeof info, &info);
        g_nStartWidth = info.bmWidth;
        g_nStartHeight = info.bmHeight;
        HDC dc = GetDC(window);
        g_hStartDC = CreateCompatibleDC(dc);
        ReleaseDC(window, dc);
        g_hStartOld = SelectObject(g_hStartDC, g_hStart);
      }
      g_hMain = window;
      g_pViewer->SetMainWindow(window);
      SetSiteOwnerWindow(window);
      if (!Profile().handheld) {
        // The idle size is that of the client area, so the frame, caption and menu (the TRUE) are
        // added to get the window's size. SWP_NOMOVE keeps the position it was created at.
        RECT r{0, 0, kIdleClientWidth, kIdleClientHeight};
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        AdjustWindowRectEx(&r, static_cast<DWORD>(create->style), TRUE, create->dwExStyle);
        SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
      }
      if (Profile().onMainWindowCreated) Profile().onMainWindowCreated(window);
      SetTimer(window, kStartTimer, kStartTimerMs, nullptr);
      // Posted instead of sent, so that connecting starts from the message loop, once the window
      // is fully created.
      if (Profile().connectAtStart) PostMessage(window, WM_COMMAND, IDM_CONNECT, 0);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kStartTimer) {
        OnStartTimer(window);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (OnCommand(window, LOWORD(wParam))) return 0;
      break;
    case WM_PAINT: Paint(window); return 0;
    case WM_SIZE: g_pViewer->Layout(); return 0;
    case WM_SETTINGCHANGE:
      if (!Profile().onSettingChange) break;
      Profile().onSettingChange(window, wParam, lParam);
      return 0;
    case WM_CLOSE:
    case WM_DESTROY:
      // Neither message goes on to DefWindowProc, so WM_CLOSE does not destroy the window. If the
      // session is busy, Shutdown is left to RunViewer's call after the loop. RunViewer's
      // DestroyWindow brings WM_DESTROY here again, so Shutdown must bear being called more than
      // once.
      g_pViewer->ClearPlaying();
      if (!g_pViewer->GetSession().Busy()) g_pViewer->Shutdown();
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

ViewerProfile& TheProfile() {
  static ViewerProfile profile;
  return profile;
}

}  // namespace

const ViewerProfile& Profile() { return TheProfile(); }
// Replaces the whole profile. Call it before RunViewer, which reads choices such as singleInstance
// and logName as it starts.
void SetProfile(const ViewerProfile& profile) { TheProfile() = profile; }

CViewer* TheViewer() { return g_pViewer; }
void SetTheViewer(CViewer* viewer) { g_pViewer = viewer; }
HWND TheMainWindow() { return g_hMain; }
void ReleaseSiteClientEvent() { g_pSiteClientEvent.reset(); }

// Gives 1 when the window was made, else 0. WM_CREATE is handled inside CreateWindow, so
// SetTheViewer must have been called before.
int CreateMainWindow(HINSTANCE instance, int show) {
  const std::string className = LoadStringText(instance, IDS_CLASS);
  const std::string title = LoadStringText(instance, IDS_TITLE);
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIcon(instance, MAKEINTRESOURCE(IDI_VIEWER));
  wc.lpszClassName = className.c_str();
  RegisterClass(&wc);
  // The handheld window has no menu of its own: its soft-key bar carries the commands.
  const bool handheld = Profile().handheld;
  HMENU menu = handheld ? nullptr : LoadMenu(instance, MAKEINTRESOURCE(IDR_MENU));
  const DWORD style = handheld ? WS_VISIBLE : WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  HWND window = CreateWindow(className.c_str(), title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu, instance, nullptr);
  if (window == nullptr) {
    // No window took the menu over, so it is freed here.
    DestroyMenu(menu);
    return 0;
  }
  ShowWindow(window, show);
  UpdateWindow(window);
  return 1;
}

int RunViewer(const CommandLine& line) {
  if (Profile().singleInstance) {
    const std::string className = LoadStringText(nullptr, IDS_CLASS);
    const std::string title = LoadStringText(nullptr, IDS_TITLE);
    const WindowAddress running = FindSharedWindow(className.c_str(), title.c_str());
    if (running.Valid()) {
      // A second start brings the running window forward and ends with 0, before a log or viewer
      // is set up.
      SetForegroundWindow(running);
      return 0;
    }
  }
  ZPRKernel::InitLogBridge(Profile().logName);
  ZPRKernel::InitThreads();
  auto viewer = std::make_unique<CViewer>();
  viewer->SetCommandLine(line);
  SetTheViewer(viewer.get());
  // Other processes find this window by class and title and post it "TarvoCam10Close".
  WindowSharing sharing;
  if (!CreateMainWindow(nullptr, SW_SHOW)) {
    std::fprintf(stderr, "%s: its main window could not be made\n", program_invocation_short_name);
    SetTheViewer(nullptr);
    ZPRKernel::FreeLogBridge();
    return kViewerNotStarted;
  }
  if (Profile().afterMainWindow) Profile().afterMainWindow(g_hMain);
  HACCEL accelerators = LoadAccelerators(nullptr, MAKEINTRESOURCE(IDR_ACCELERATORS));
  MSG msg{};
  while (GetMessage(&msg, nullptr, 0, 0)) {
    // A key that became a command must not be dispatched as a key as well.
    if (TranslateAccelerator(msg.hwnd, accelerators, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // Needed for the ways out that have not shut the viewer down: IDM_EXIT, which at most
  // disconnects, and a close while the session was busy.
  viewer->Shutdown();
  ReleaseStartPicture();
  ReleaseSiteClientEvent();
  // Cleared before the window is destroyed, so the thread that handles stop signals no longer
  // picks up a handle about to become invalid.
  HWND main = g_hMain.exchange(nullptr);
  viewer->SetMainWindow(nullptr);
  if (IsWindow(main)) {
    // The menu is fetched while the window still exists, as a destroyed window cannot be asked for
    // it.
    HMENU menu = GetMenu(main);
    DestroyWindow(main);
    DestroyMenu(menu);
  }
  // This has to follow DestroyWindow, whose WM_DESTROY still calls through the pointer. The log
  // bridge is freed after the viewer's destructor has run.
  SetTheViewer(nullptr);
  viewer.reset();
  ZPRKernel::FreeLogBridge();
  return static_cast<int>(msg.wParam);
}

}  // namespace DeskViewer
