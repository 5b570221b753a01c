// The capture window's user interface: its two window classes, creation, the window procedure,
// menu 103 with the device and input lists, the toolbar, the state of menu items and buttons,
// the status strip, the preview child and the layout of the video area.
#include <cstdio>
#include <cstring>

#include "Capture/Graph/MediaSources.h"
#include "Capture/Options/CaptureProfile.h"
#include "Capture/Window/CaptureWindow.h"
#include "kernel/base/Log.h"
#include "platform/core/LastError.h"
#include "platform/core/Win32Errors.h"
#include "platform/shell/Module.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Ui.h"
#include "relay/Utils/BitmapDownload.h"
#include "shared/LogHook.h"

namespace Capture {

using namespace platform;

namespace {

constexpr const char* kWindowClass = "CCaptureWindow";
constexpr const char* kPreviewClass = "PgCaptureVideoWindow";
// Key of the window property that ties a capture window to its CCaptureWindow. CaptureWindowProc
// sets it in WM_CREATE and WM_NCDESTROY removes it, so outside that span ObjectOf returns null and
// messages get default handling.
constexpr const char* kObjectProperty = "PgCaptureWindow";
// Key of the property on the preview child. It holds an IFramePainter pointer, not a
// CCaptureWindow pointer, and PreviewWindowProc casts it back to that same type.
constexpr const char* kSiteProperty = "Site";
constexpr const char* kSourceFile = "Capture\\CaptureWindowUi";

// Resources of menu 103, dialog 205, the toolbar strip 110 and the default logo 205.
constexpr WORD kMenuResource = 103;
constexpr WORD kAboutDialog = 205;
constexpr WORD kToolbarBitmap = 110;
constexpr WORD kLogoBitmap = 205;
// Images come in pairs where a button has two looks: 0 and 1 for online and offline, 2 and 3 for
// preview shown and hidden, then 4 for sending a picture.
constexpr int kToolbarImages = 5;
// The About dialog's "&Logs..." button.
constexpr int kLogsButton = 1;

constexpr int kToolbarButtonWidth = 80;
constexpr COLORREF kToolbarHighlight = RGB(249, 250, 253);
constexpr COLORREF kToolbarShadow = RGB(144, 173, 238);
constexpr COLORREF kOnlineSquare = RGB(100, 255, 100);
constexpr COLORREF kOfflineSquare = RGB(100, 100, 255);
// The status text starts this far after the end of "Status: Online.".
constexpr int kStatusTextGap = 11;
// A positive height asks GDI for a cell height, not a character height. The strip's real height is
// measured from this font in Create.
constexpr int kStatusFontHeight = 12;
// Size of the path buffer including the closing zero, so the longest path it holds is 259
// characters.
constexpr int kPathBytes = 260;
// Placeholder size for both windows: Create enlarges the capture window and Layout then places the
// preview child.
constexpr int kInitialChildSize = 100;

// The window text of a set-up channel.
constexpr const char* kChannelTitleFormat = "TarvoX Channel: %s.";
constexpr const char* kStatusFormat = "Status: %s.";

// WM_CREATE's answer that refuses the window: it is destroyed and CreateWindow gives null.
constexpr LRESULT kCreateRefused = -1;

// How CreateView hands its arguments to WM_CREATE.
struct ViewCreation {
  // Borrowed pointer. It need only live through CreateWindowEx, because WM_CREATE is delivered
  // before that call returns.
  const char* optionText = nullptr;
  IPresetsWizard* wizard = nullptr;
  Transport::UploaderSessionMaker maker;
  // Filled in by WM_CREATE so that CreateView can still reach the object when the window fails and
  // no handle comes back.
  CCaptureWindow* made = nullptr;
};

// Passes its own address, so the lookup is for the module that contains this code. Window classes,
// the menu, the dialog and the bitmaps are all registered or loaded against that handle.
HINSTANCE OwnModule() { return ModuleOfAddress(reinterpret_cast<const void*>(&OwnModule)); }

CCaptureWindow* ObjectOf(HWND hwnd) { return static_cast<CCaptureWindow*>(GetProp(hwnd, kObjectProperty)); }

// The object is born inside WM_CREATE and sees that message too, since the lookup below runs after
// the property is set. Messages that arrive earlier, such as WM_NCCREATE, and those after the
// property is removed find no object and go to DefWindowProc.
LRESULT CaptureWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
    auto* how = static_cast<ViewCreation*>(create->lpCreateParams);
    // A window of this class created without a ViewCreation is refused here, before any object
    // exists.
    if (how == nullptr) return kCreateRefused;
    how->made = new CCaptureWindow(hwnd, how->wizard, how->maker);
    SetProp(hwnd, kObjectProperty, how->made);
  }
  CCaptureWindow* object = ObjectOf(hwnd);
  if (object == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
  return object->WindowProc(hwnd, message, wParam, lParam);
}

// Paints whatever the attached IFramePainter supplies. BeginPaint and EndPaint run even with no
// painter attached, because a WM_PAINT that leaves the region invalid would be sent again and
// again.
LRESULT PreviewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProc(hwnd, message, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  if (auto* painter = static_cast<IFramePainter*>(GetProp(hwnd, kSiteProperty)))
    painter->PaintFrame(dc, client);
  EndPaint(hwnd, &ps);
  return 0;
}

void RegisterCaptureClass() {
  WNDCLASS wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = CaptureWindowProc;
  wc.hInstance = OwnModule();
  wc.lpszClassName = kWindowClass;
  RegisterClass(&wc);  // a second registration fails harmlessly: the class is there
}

bool RegisterPreviewClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASS wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = PreviewWindowProc;
  wc.hInstance = OwnModule();
  wc.lpszClassName = kPreviewClass;
  // A class that already exists counts as success. A real failure leaves the flag false, so the
  // next call tries again.
  registered = RegisterClass(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return registered;
}

// Inserts names before the item `none` as radio items firstId + i, checks `selected`, and
// removes `none` when at least one went in. An insertion failure ends the list.
void InsertList(HMENU menu, const std::vector<std::string>& names, UINT none, int firstId, int selected) {
  int inserted = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const UINT id = static_cast<UINT>(firstId) + static_cast<UINT>(i);
    const UINT flags = MF_BYCOMMAND | MF_STRING | MFT_RADIOCHECK |
                       (static_cast<int>(i) == selected ? MF_CHECKED : MF_UNCHECKED);
    if (!InsertMenu(menu, none, flags, id, names[i].c_str())) break;
    ++inserted;
  }
  if (inserted > 0) DeleteMenu(menu, none, MF_BYCOMMAND);
}

// Copies the names, so the menu code does not depend on the source list afterwards. The loop is
// bounded by both the returned count and the vector's size, and a null list gives an empty result.
std::vector<std::string> DeviceNames(bool audio) {
  const std::vector<MediaSourceEntry>* entries = nullptr;
  const int count =
      audio ? CMediaSources::GetAudioDevices(&entries) : CMediaSources::GetVideoDevices(&entries);
  std::vector<std::string> names;
  for (int i = 0; i < count && entries != nullptr && i < static_cast<int>(entries->size()); ++i)
    names.push_back((*entries)[static_cast<size_t>(i)].name);
  return names;
}

// Fills what of outer lies outside inner (the bars around a picture).
void FillAround(HDC dc, const RECT& outer, const RECT& inner, HBRUSH brush) {
  const RECT parts[4] = {{outer.left, outer.top, outer.right, inner.top},
                         {outer.left, inner.bottom, outer.right, outer.bottom},
                         {outer.left, inner.top, inner.left, inner.bottom},
                         {inner.right, inner.top, outer.right, inner.bottom}};
  for (const RECT& part : parts)
    if (part.right > part.left && part.bottom > part.top) FillRect(dc, &part, brush);
}

INT_PTR AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  // Button id 1 equals IDOK, yet here it opens the log settings and does not close anything.
  // IDCANCEL, which Esc also sends, is what ends the dialog.
  switch (LOWORD(wParam)) {
    case kLogsButton:
      // The dialog stays open while the logging library shows its settings.
      ZPRKernel::LogBridge::ShowConfig(dialog);
      return TRUE;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

CCaptureWindow* CCaptureWindow::CreateView(int showCommand, HWND parent, const char* optionText,
                                           ICaptureStateSink* stateSink, IPresetsWizard* wizard,
                                           Transport::UploaderSessionMaker maker) {
  RegisterCaptureClass();
  // Lives on this stack frame, which is enough because WM_CREATE reads it while CreateWindowEx is
  // still running.
  ViewCreation how;
  how.optionText = optionText;
  how.wizard = wizard;
  how.maker = std::move(maker);
  HWND hwnd =
      CreateWindowEx(0, kWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, kInitialChildSize,
                     kInitialChildSize, parent,
                     reinterpret_cast<HMENU>(static_cast<intptr_t>(kCaptureWindowId)), OwnModule(), &how);
  if (hwnd == nullptr) {
    delete how.made;  // WM_CREATE made it, but the window went away
    return nullptr;
  }
  ShowWindow(hwnd, showCommand);
  UpdateWindow(hwnd);
  // Looked up again instead of using how.made, because showing and painting the window runs its
  // messages, and the property is gone if the window was destroyed meanwhile.
  CCaptureWindow* object = ObjectOf(hwnd);
  if (object == nullptr) return nullptr;
  // From here the object is responsible for destroying the window, until WM_NCDESTROY clears the
  // flag. SetStatusText also tests it, so texts set during creation are stored without a repaint.
  object->m_bOwnsWindow = true;
  object->SetStateSink(stateSink);
  return object;
}

// Runs inside WM_CREATE with m_MainLock held, and BuildMenu takes that lock again, so the lock has
// to be re-entrant for its thread. The order matters: the status and toolbar heights must be known
// before the window is resized, and the preview child must exist before the final Layout.
void CCaptureWindow::Create(HWND hwnd, const char* optionText) {
  SetParams(optionText);
  BuildMenu();
  m_hFont = CreateFont(kStatusFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Arial");
  if (m_hFont != nullptr) {
    HDC dc = GetDC(hwnd);
    // The font must be in the DC for the measurement to apply to it, and the old one goes back
    // before the DC is released.
    HGDIOBJ old = SelectObject(dc, m_hFont);
    char text[64];
    std::snprintf(text, sizeof text, kStatusFormat, "Offline");
    SIZE size{};
    GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    // The 2 extra pixels leave one above and one below the status square. A text 12 high gives a
    // strip of 14, and PaintStatus takes the 2 off again for a square of 12.
    m_nStatusHeight = static_cast<uint16_t>(size.cy + 2);
  }
  // Must be set before the next two calls: SetLogo returns early without a window, and the toolbar
  // is created as its child.
  m_hWnd = hwnd;
  LoadLogo(DefaultLogoUrl());
  CreateToolbar();
  // The window grows so that its video area is the preview frame size.
  RECT client;
  RECT window;
  GetClientRect(hwnd, &client);
  GetWindowRect(hwnd, &window);
  // Outer size plus the shortfall of the client area, so any frame is preserved. If outer and
  // client are both 100 wide, the result is exactly kInitialPreviewWidth. The height also adds the
  // toolbar and the strip, which VideoArea takes off again.
  const int width = (window.right - window.left) + (kInitialPreviewWidth - (client.right - client.left));
  const int height = (window.bottom - window.top) + (kInitialPreviewHeight - (client.bottom - client.top)) +
                     m_nToolbarHeight + m_nStatusHeight;
  SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  if (RegisterPreviewClass()) {
    m_hPreviewWnd =
        CreateWindowEx(0, kPreviewClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER, 0, 0,
                       kInitialChildSize, kInitialChildSize, hwnd, nullptr, OwnModule(), nullptr);
    // The cast is needed because the property stores an untyped pointer. With several base classes
    // the address of the IFramePainter part can differ from `this`, and PreviewWindowProc casts
    // the value straight to IFramePainter.
    if (m_hPreviewWnd != nullptr) SetProp(m_hPreviewWnd, kSiteProperty, static_cast<IFramePainter*>(this));
  }
  // The resize above already caused a WM_SIZE, but the preview child did not exist then, so it is
  // placed here.
  Layout();
  StartPreview(m_ChannelInfo.Options().GetFraction(kOptionPreviewFps));
}

// A failed download or conversion keeps the logo already held. SetLogo runs in either case, and
// falls back to the built-in bitmap when there is none.
void CCaptureWindow::LoadLogo(const std::string& url) {
  std::optional<Dib24> picture = ZPRRelay::LoadBitmapFromUrl(url);
  if (picture) {
    HBITMAP logo = CreateBitmapFromDib(std::move(*picture));
    if (logo != nullptr) {
      if (m_hdcMem != nullptr) {
        // GDI does not delete a bitmap that is selected into a DC, so the old logo is swapped out
        // and its DC deleted first. Clearing m_hdcMem keeps SetLogo from deleting the same DC
        // again.
        SelectObject(m_hdcMem, m_hOld);
        DeleteDC(m_hdcMem);
        m_hdcMem = nullptr;
      }
      if (m_hBitmapLogo != nullptr) DeleteObject(m_hBitmapLogo);
      m_hBitmapLogo = logo;
    }
  }
  SetLogo();
}

// Measures the current logo and keeps it selected in a memory DC, from which PaintFrame copies it
// whenever there is no video frame to show. Without a window yet, the bitmap is kept but no DC is
// made, so a later call has to finish the work.
void CCaptureWindow::SetLogo() {
  if (m_hBitmapLogo == nullptr) m_hBitmapLogo = LoadBitmap(OwnModule(), MAKEINTRESOURCE(kLogoBitmap));
  if (m_hBitmapLogo == nullptr || m_hWnd == nullptr) return;
  BITMAP info{};
  if (GetObject(m_hBitmapLogo, sizeof info, &info) != 0) {
    m_nLogoWidth = info.bmWidth;
    m_nLogoHeight = info.bmHeight;
  }
  if (m_hdcMem != nullptr) {
    SelectObject(m_hdcMem, m_hOld);
    DeleteDC(m_hdcMem);
  }
  HDC dc = GetDC(m_hWnd);
  m_hdcMem = CreateCompatibleDC(dc);
  ReleaseDC(m_hWnd, dc);
  // The DC's original bitmap is remembered because it must be selected back before the DC or the
  // logo can be freed.
  m_hOld = m_hdcMem != nullptr ? SelectObject(m_hdcMem, m_hBitmapLogo) : nullptr;
  // RDW_ALLCHILDREN with RDW_UPDATENOW repaints the preview child at once as well, and that child
  // is where the logo appears.
  RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CCaptureWindow::CreateToolbar() {
  // Stays 0 when the option is off or creation fails, so VideoArea then starts at the top of the
  // client area.
  m_nToolbarHeight = 0;
  if (m_ChannelInfo.Options().GetInt(kOptionToolbar) != 1) return;
  m_hToolbar = CreateWindowEx(
      0, TOOLBARCLASSNAME, "", WS_CHILD | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_ADJUSTABLE, 0, 0, 0, 0,
      m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kToolbarId)), OwnModule(), nullptr);
  if (m_hToolbar == nullptr) return;
  SetClassLongPtr(m_hToolbar, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(GetStockObject(WHITE_BRUSH)));
  // The control needs the structure size before it is given bitmaps or buttons.
  SendMessage(m_hToolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  auto addString = [this](const char* text) {
    // TB_ADDSTRING takes a list of texts, each ended by a zero, the list by another.
    std::string list(text);
    // This adds the zero that ends the text; the one c_str() supplies ends the list. The message
    // returns the index of the new string, which the buttons use as iString.
    list.push_back('\0');
    return static_cast<int>(SendMessage(m_hToolbar, TB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list.c_str())));
  };
  m_nStringOnline = addString("Online.");
  m_nStringOffline = addString("Offline");
  m_nStringHidePreview = addString("Hide Preview");
  m_nStringShowPreview = addString("Show Preview");
  m_nStringSendPicture = addString("Send Picture");
  TBADDBITMAP strip;
  strip.hInst = OwnModule();
  strip.nID = kToolbarBitmap;
  // Index of the first image of the added strip. The buttons start on images 0, 2 and 4 counted
  // from it.
  const int first = static_cast<int>(
      SendMessage(m_hToolbar, TB_ADDBITMAP, kToolbarImages, reinterpret_cast<LPARAM>(&strip)));
  TBBUTTON buttons[3];
  buttons[0].iBitmap = first;
  buttons[0].idCommand = kCmdToggleOnline;
  buttons[0].fsStyle = BTNS_CHECK;
  buttons[0].iString = m_nStringOnline;
  buttons[1].iBitmap = first + 2;
  buttons[1].idCommand = kCmdTogglePreview;
  buttons[1].fsStyle = BTNS_CHECK;
  buttons[1].iString = m_nStringHidePreview;
  buttons[2].iBitmap = first + 4;
  buttons[2].idCommand = kCmdSendPicture;
  buttons[2].fsStyle = BTNS_BUTTON;
  buttons[2].iString = m_nStringSendPicture;
  SendMessage(m_hToolbar, TB_ADDBUTTONS, 3, reinterpret_cast<LPARAM>(buttons));
  SendMessage(m_hToolbar, TB_AUTOSIZE, 0, 0);
  COLORSCHEME scheme;
  scheme.clrBtnHighlight = kToolbarHighlight;
  scheme.clrBtnShadow = kToolbarShadow;
  SendMessage(m_hToolbar, CCM_SETCOLORSCHEME, 0, reinterpret_cast<LPARAM>(&scheme));
  // The bar is created without WS_VISIBLE, so it first appears with its buttons, size and colours
  // in place.
  ShowWindow(m_hToolbar, SW_SHOW);
  RECT bar;
  // Measured after TB_AUTOSIZE, since the height depends on the buttons and their texts.
  GetWindowRect(m_hToolbar, &bar);
  m_nToolbarHeight = bar.bottom - bar.top;
}

// Loads the menu once and fills its three lists at their placeholder items. A second call does
// nothing while a menu is held, so refreshing the lists takes DestroyMenu first and then
// BuildMenu.
void CCaptureWindow::BuildMenu() {
  ScopedLock hold(m_MainLock);
  if (m_hMenu != nullptr) return;
  m_hMenu = LoadMenu(OwnModule(), MAKEINTRESOURCE(kMenuResource));
  if (m_hMenu == nullptr) return;
  InsertList(m_hMenu, DeviceNames(false), kCmdNoVideoDevice, kCmdFirstVideoDevice, m_nVideoDevice);
  const std::vector<std::string>* inputs = nullptr;
  int count = 0;
  if (m_pMediaRenderer->GetVideoInputs(&inputs, &count) == CMediaRenderer::kInputsDone && inputs != nullptr) {
    // Takes no more names than both the vector and the reported count allow: 4 names with a count
    // of 2 give the first 2.
    std::vector<std::string> names(inputs->begin(),
                                   inputs->begin() + std::min<size_t>(inputs->size(), count));
    InsertList(m_hMenu, names, kCmdNoVideoInput, kCmdFirstVideoInput, GetVideoInput());
  }
  InsertList(m_hMenu, DeviceNames(true), kCmdNoAudioDevice, kCmdFirstAudioDevice, m_nAudioDevice);
}

void CCaptureWindow::DestroyMenu() {
  ScopedLock hold(m_MainLock);
  // The qualifier is required: inside the class, the plain name finds this member function and not
  // the system call.
  if (m_hMenu != nullptr) platform::DestroyMenu(m_hMenu);
  // Cleared so that BuildMenu can load a fresh menu and the handlers that test m_hMenu skip it.
  m_hMenu = nullptr;
}

// The client area less the toolbar above and the status strip below. A client 300 high with a
// toolbar of 40 and a strip of 14 gives 40 to 286.
RECT CCaptureWindow::VideoArea() {
  RECT area{};
  if (m_hWnd == nullptr) return area;
  GetClientRect(m_hWnd, &area);
  area.top += m_nToolbarHeight;
  area.bottom -= m_nStatusHeight;
  // In a window too short for both bars the area collapses to zero height instead of turning
  // negative. A client 30 high with those bars would give 40 to 16 and becomes 40 to 40.
  if (area.bottom < area.top) area.bottom = area.top;
  return area;
}

int CCaptureWindow::FitRect(RECT* out, uint16_t width, uint16_t height) {
  return FitIntoArea(VideoArea(), width, height, out);
}

// Scales the picture to the full width first and falls back to the full height if that is too
// tall, keeping the proportions and centring the rest. For 320x240 in an area of 400x200 the
// height would be 300, so the width becomes 266 with 67 to the left. In 400x400 the height of 300
// fits, with 50 above and below.
int CCaptureWindow::FitIntoArea(const RECT& area, uint16_t width, uint16_t height, RECT* out) {
  const int areaWidth = area.right - area.left;
  const int areaHeight = area.bottom - area.top;
  // A picture without a size gets the whole area, which also keeps zero out of the divisions
  // below.
  if (width == 0 || height == 0) {
    *out = area;
    return areaWidth >= 0 && areaHeight >= 0 ? 1 : 0;
  }
  const int scaledHeight = height * areaWidth / width;
  if (scaledHeight > areaHeight) {
    const int scaledWidth = width * areaHeight / height;
    out->left = area.left + (areaWidth - scaledWidth) / 2;
    out->right = out->left + scaledWidth;
    out->top = area.top;
    out->bottom = area.bottom;
  } else {
    out->left = area.left;
    out->right = area.right;
    out->top = area.top + (areaHeight - scaledHeight) / 2;
    out->bottom = out->top + scaledHeight;
  }
  // An empty rectangle still counts as success; a caller that needs visible pixels has to test for
  // them itself, as PaintFrame does.
  return out->right - out->left >= 0 && out->bottom - out->top >= 0 ? 1 : 0;
}

// Called on WM_SIZE and at the end of Create. Either child may be missing and is then skipped, so
// it can run at any stage of creation.
void CCaptureWindow::Layout() {
  if (m_hWnd == nullptr) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  const RECT area = VideoArea();
  m_nAreaWidth = area.right - area.left;
  m_nAreaHeight = area.bottom - area.top;
  if (m_hToolbar != nullptr)
    SetWindowPos(m_hToolbar, nullptr, 0, 0, client.right - client.left, m_nToolbarHeight, SWP_NOZORDER);
  RECT fitted;
  if (m_hPreviewWnd != nullptr && FitRect(&fitted, static_cast<uint16_t>(m_nPreviewWidth.load()),
                                          static_cast<uint16_t>(m_nPreviewHeight.load())))
    SetWindowPos(m_hPreviewWnd, nullptr, fitted.left, fitted.top, fitted.right - fitted.left,
                 fitted.bottom - fitted.top, SWP_NOZORDER);
}

void CCaptureWindow::SetStatusText(const char* text) {
  {
    ScopedLock hold(m_StatusLock);
    if (text == nullptr || *text == '\0')
      m_szStatus.clear();
    else if (m_szStatus.empty() || m_szStatus != text)
      m_szStatus = text;
  }
  // The lock is released before this point on purpose. UpdateWindow makes the window paint before
  // it returns, and PaintStatus takes m_StatusLock, so a caller on another thread that still held
  // it would deadlock.
  if (m_hWnd == nullptr || !m_bOwnsWindow) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  // Just the status strip is invalidated, which leaves the video area out of the repaint.
  client.top = client.bottom - m_nStatusHeight;
  InvalidateRect(m_hWnd, &client, FALSE);
  UpdateWindow(m_hWnd);
}

void CCaptureWindow::TogglePreview() {
  m_bShowPreview = !m_bShowPreview;
  // When hiding, the child is repainted at once: PaintFrame then sees the cleared flag and
  // replaces the last frame with the logo.
  if (!m_bShowPreview && m_hPreviewWnd != nullptr) {
    InvalidateRect(m_hPreviewWnd, nullptr, FALSE);
    UpdateWindow(m_hPreviewWnd);
  }
  UpdateControls();
}

void CCaptureWindow::UpdateToolbarButton(int command, int image, const char* text, BYTE state) {
  TBBUTTONINFO info;
  // State and width are sent on every call. A negative image or a null text is left out of the
  // mask, so the button keeps what it has.
  info.dwMask = TBIF_STATE | TBIF_SIZE | (image >= 0 ? TBIF_IMAGE : 0) | (text != nullptr ? TBIF_TEXT : 0);
  info.iImage = image;
  info.fsState = state;
  info.cx = kToolbarButtonWidth;
  // pszText wants a writable buffer, hence the copy. It outlives the use because SendMessage
  // returns after the control has handled the message.
  std::string copy = text != nullptr ? text : "";
  info.pszText = copy.data();
  SendMessage(m_hToolbar, TB_SETBUTTONINFO, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&info));
}

// Derives the menu marks and button states from the current flags, then calls FireState while
// m_MainLock is still held. Code that changes one of these flags has to call it for the controls
// to follow.
void CCaptureWindow::UpdateControls() {
  ScopedLock hold(m_MainLock);
  const bool fromFile = m_bIsMediaDeviceMulti != 0;
  const bool running = m_bGraphRunning;
  const bool limitsReady = m_ChannelInfo.Limits() != nullptr;
  const bool video = m_bMediaSendVideo;
  if (m_hMenu != nullptr) {
    CheckMenuItem(m_hMenu, kCmdCaptureFromFile, MF_BYCOMMAND | (fromFile ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(m_hMenu, kCmdLoop, MF_BYCOMMAND | (m_bLoop ? MF_CHECKED : MF_UNCHECKED));
    EnableMenuItem(m_hMenu, kCmdVideoProperties, MF_BYCOMMAND | (video ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(m_hMenu, kCmdAudioProperties, MF_BYCOMMAND | (m_bMediaSendAudio ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(m_hMenu, kCmdRewindFile,
                   MF_BYCOMMAND | (running && limitsReady && fromFile ? MF_ENABLED : MF_GRAYED));
  }
  if (m_hToolbar != nullptr) {
    const bool shown = m_bShowPreview;
    BYTE previewState = 0;
    // Without video the preview button is neither pressed nor enabled. With video it shows the
    // choice as pressed, but can be clicked only while the graph runs.
    if (video)
      previewState = static_cast<BYTE>((shown ? TBSTATE_CHECKED : 0) | (running ? TBSTATE_ENABLED : 0));
    UpdateToolbarButton(kCmdTogglePreview, shown ? 2 : 3, shown ? "Hide Preview" : "Show Preview",
                        previewState);
    const bool online = m_bOnline;
    // The label names what a click will do, not the present state: while online it reads "Be
    // Invisible".
    UpdateToolbarButton(kCmdToggleOnline, online ? 0 : 1, online ? "Be Invisible" : "Be Visible",
                        static_cast<BYTE>((online ? TBSTATE_CHECKED : 0) | (running ? TBSTATE_ENABLED : 0)));
    const int kind = SessionKind();
    // Sending a picture needs live video on a running graph, being online and loaded limits, and
    // is ruled out for the two session kinds named here.
    const bool canSend = kind != Transport::kUploadClipFile && kind != Transport::kUploadZprSource &&
                         online && video && running && limitsReady;
    UpdateToolbarButton(kCmdSendPicture, -1, nullptr, canSend ? TBSTATE_ENABLED : 0);
  }
  FireState();
}

LRESULT CCaptureWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Commands open boxes, pages, file dialogs and menus, inside which the owner may let the object go.
  KeepAlive stay(*this);
  // HandleMessage goes first, and what it accepts never reaches the cases below.
  if (HandleMessage(message, wParam, lParam)) return 0;
  switch (message) {
    case WM_CREATE: {
      ScopedLock hold(m_MainLock);
      const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
      const auto* how = static_cast<const ViewCreation*>(create->lpCreateParams);
      Create(hwnd, how->optionText);
      // Creation ends offline and then starts the capture; the flag is set before Restart so that
      // the restart finds it.
      m_bOnline = false;
      Restart(0, 1);
      return 0;
    }
    case WM_SIZE: Layout(); return 0;
    case WM_PAINT: PaintStatus(); return 0;
    case WM_CLOSE:
      // The host ends the capture; the window itself stays until its object goes.
      m_bGraphRunning = false;
      m_pMediaRenderer->Deinit();
      return 0;
    case WM_CONTEXTMENU: OnContextMenu(wParam, lParam); return 0;
    case WM_COMMAND: OnCommand(LOWORD(wParam)); return 0;
    case WM_NCDESTROY:
      // The window went first (its parent was destroyed): the object no longer destroys it.
      RemoveProp(hwnd, kObjectProperty);
      if (m_hPreviewWnd != nullptr) RemoveProp(m_hPreviewWnd, kSiteProperty);
      m_bOwnsWindow = false;
      // The children go with the window. Cleared handles make Layout, TogglePreview and
      // UpdateControls skip them afterwards.
      m_hToolbar = nullptr;
      m_hPreviewWnd = nullptr;
      return DefWindowProc(hwnd, message, wParam, lParam);
    default: return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

void CCaptureWindow::OnContextMenu(WPARAM wParam, LPARAM lParam) {
  if (m_hMenu == nullptr) return;
  HMENU popup = GetSubMenu(m_hMenu, 0);
  // The menu resource is a bar whose first entry is the popup to show. For kSetupMenuRequest the
  // submenu under that popup's first item is shown instead, so the order of items in menu 103
  // matters here.
  if (popup != nullptr && wParam == static_cast<WPARAM>(kSetupMenuRequest)) popup = GetSubMenu(popup, 0);
  if (popup == nullptr) {
    Shared::LogLine("(%s:%i) %s\n", kSourceFile, __LINE__, "GetSubMenu failure. done.");
    return;
  }
  // The choice is not returned here: it arrives at m_hWnd as WM_COMMAND and is handled by
  // OnCommand.
  TrackPopupMenu(popup, TPM_RIGHTBUTTON, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0, m_hWnd, nullptr);
}

// The id ranges of the three lists are tested before the fixed commands. Each covers kCmdListSpan
// ids, and the distance from its first id is the index InsertList put there.
void CCaptureWindow::OnCommand(int id) {
  if (id >= kCmdFirstVideoDevice && id < kCmdFirstVideoDevice + kCmdListSpan) {
    SelectDeviceFromMenu(false, id - kCmdFirstVideoDevice);
    return;
  }
  if (id >= kCmdFirstAudioDevice && id < kCmdFirstAudioDevice + kCmdListSpan) {
    SelectDeviceFromMenu(true, id - kCmdFirstAudioDevice);
    return;
  }
  if (id >= kCmdFirstVideoInput && id < kCmdFirstVideoInput + kCmdListSpan) {
    const int input = id - kCmdFirstVideoInput;
    // Choosing the input already in use is ignored, so the renderer is not switched for nothing.
    if (input == GetVideoInput()) return;
    m_pMediaRenderer->SetVideoInput(input);
    if (m_hMenu != nullptr)
      CheckMenuRadioItem(m_hMenu, kCmdFirstVideoInput, kCmdFirstVideoInput + kCmdListSpan, id, MF_BYCOMMAND);
    SetVideoInput(input);
    FireState();
    return;
  }
  switch (id) {
    case kCmdAbout: ShowAbout(); break;
    case kCmdToggleOnline: ToggleOnline(); break;
    case kCmdVideoProperties: ShowDeviceProperties(false); break;
    case kCmdTogglePreview: TogglePreview(); break;
    case kCmdSavePicture: SavePicture(); break;
    case kCmdSetup: SetupChannel(); break;
    case kCmdChooseClip: ChooseClipFile(); break;
    case kCmdCaptureFromFile: ToggleCaptureFromFile(); break;
    case kCmdRewindFile: RewindFile(); break;
    case kCmdAudioProperties: ShowDeviceProperties(true); break;
    case kCmdSendPicture:
      if (SendSnapshot("manual") != kSnapshotSent)
        MessageBox(m_hWnd, "Unable to send picture to server.", "TarvoX Capture", MB_ICONERROR);
      break;
    case kCmdLoop: ToggleLoop(); break;
    default: DefWindowProc(m_hWnd, WM_COMMAND, static_cast<WPARAM>(id), 0); break;
  }
}

void CCaptureWindow::SelectDeviceFromMenu(bool audio, int index) {
  if (audio)
    SelectAudioDevice(index);
  else
    SelectVideoDevice(index);
}

void CCaptureWindow::ShowDeviceProperties(bool audio) {
  // Remembered before the property pages open, because messages handled while they are up can
  // change m_bOnline.
  const bool wasOnline = m_bOnline;
  if (audio)
    m_pMediaRenderer->ShowAudioProperties(m_hWnd, m_bIsMediaDeviceMulti ? 0 : 1, m_nAudioDevice);
  else
    m_pMediaRenderer->ShowVideoProperties(m_hWnd, 0, m_nVideoDevice);
  // A lost connection handled while the modal pages were open: go online again, unless the owner
  // let the window go meanwhile (its host closing), which also takes it offline.
  if (wasOnline && !m_bOnline && !m_bIsMediaDeviceMulti && !m_bDisposed) {
    // Taken after the pages have closed, so this function does not hold m_MainLock while the user
    // has them open.
    ScopedLock hold(m_MainLock);
    m_bOnline = true;
    Restart(0, 1);
  }
}

void CCaptureWindow::ChooseClipFile() {
  char path[kPathBytes] = {};
  // The old path is offered as the starting choice. One of 260 characters or more would not fit
  // with its zero, and the dialog then starts empty.
  if (m_szClipPath.size() < kPathBytes) std::memcpy(path, m_szClipPath.c_str(), m_szClipPath.size() + 1);
  OPENFILENAME ofn;
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter = "AVI Files\0*.avi\0All Files\0*.*\0";
  ofn.lpstrFile = path;
  ofn.nMaxFile = kPathBytes;
  ofn.lpstrTitle = "Select AVI File";
  ofn.lpstrDefExt = ".avi";
  ofn.Flags = OFN_EXPLORER | OFN_NOREADONLYRETURN | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // The disposal test comes after the dialog because the owner may let the object go while it is
  // open. KeepAlive in WindowProc keeps the members valid until then.
  if (!GetOpenFileName(&ofn) || m_bDisposed) return;
  m_szClipPath = path;
  SetClipPath(m_szClipPath);
  WriteProfileText(kProfileAviFile, m_szClipPath);
  // With a device as the source the new path is just stored and saved; the capture restarts only
  // when it is reading from the file.
  if (m_bIsMediaDeviceMulti) {
    Restart(1, 0);
    if (SessionKind() == Transport::kUploadClipFile) ClipStopStep();
  }
}

void CCaptureWindow::ToggleCaptureFromFile() {
  m_bIsMediaDeviceMulti = m_bIsMediaDeviceMulti ? 0 : 1;
  // The choice is written to the profile before the restart, unlike the loop setting, which
  // ToggleLoop does not save.
  WriteProfileInt(kProfileUseMulti, m_bIsMediaDeviceMulti.load());
  Restart(1, 0);
  if (SessionKind() == Transport::kUploadClipFile) ClipStopStep();
}

void CCaptureWindow::RewindFile() {
  // Rewinding has a meaning only for a file. The menu item is greyed otherwise, but the command
  // can still arrive by another route.
  if (!m_bIsMediaDeviceMulti) return;
  int64_t start = 0;
  m_pMediaRenderer->SetMediaPosition(&start);
}

void CCaptureWindow::ToggleLoop() {
  m_bLoop = !m_bLoop;
  if (m_hMenu != nullptr)
    CheckMenuItem(m_hMenu, kCmdLoop, MF_BYCOMMAND | (m_bLoop ? MF_CHECKED : MF_UNCHECKED));
}

void CCaptureWindow::SetupChannel() {
  ScopedLock hold(m_MainLock);
  // If loading does not succeed, title, online state and capture stay as they were. m_bDisposed is
  // tested after the load, before the window is touched.
  if (LoadChannelInfo() != CCaptureChannelInfo::kLoaded || m_bDisposed) return;
  char title[256];
  // The fixed text takes 17 characters, so a name of up to 238 fits; a longer one is cut off at
  // the end.
  std::snprintf(title, sizeof title, kChannelTitleFormat, m_ChannelInfo.Setup().ChannelName.c_str());
  m_szWindowText = title;
  if (m_hWnd != nullptr) SetWindowText(m_hWnd, title);
  // The saved setting replaces the current online state, and must do so before Restart.
  m_bOnline = ReadProfileInt(kProfileAutoOnline) != 0;
  Restart(0, 1);
}

void CCaptureWindow::ShowAbout() {
  DialogBoxParam(OwnModule(), MAKEINTRESOURCE(kAboutDialog), m_hWnd, AboutDialogProc, 0);
}

void CCaptureWindow::PaintStatus() {
  PAINTSTRUCT ps;
  if (m_hFont == nullptr) {
    // With no font nothing is drawn, but the region must still be marked valid or WM_PAINT would
    // keep coming.
    ValidateRect(m_hWnd, nullptr);
    return;
  }
  // Held for the whole paint because m_szStatus is read below while SetStatusText may be changing
  // it.
  ScopedLock hold(m_StatusLock);
  HDC dc = BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(m_hWnd, &client);
  RECT strip = client;
  strip.top = strip.bottom - m_nStatusHeight;
  FillRect(dc, &strip, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const bool online = m_bOnline;
  const int side = m_nStatusHeight - 2;
  RECT square{strip.left + 1, strip.top + 1, strip.left + 1 + side, strip.top + 1 + side};
  HBRUSH squareBrush = CreateSolidBrush(online ? kOnlineSquare : kOfflineSquare);
  FillRect(dc, &square, squareBrush);
  DeleteObject(squareBrush);
  HGDIOBJ oldFont = SelectObject(dc, m_hFont);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  char text[64];
  std::snprintf(text, sizeof text, kStatusFormat, online ? "Online" : "Offline");
  RECT textRect = strip;
  textRect.left = square.right + 1;
  DrawText(dc, text, -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS);
  if (online && !m_szStatus.empty()) {
    SIZE size{};
    // Measured while the status font is still selected, so the second text starts where the first
    // one really ends.
    GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &size);
    RECT more = textRect;
    more.left = textRect.left + size.cx + kStatusTextGap;
    DrawText(dc, m_szStatus.c_str(), -1, &more, DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS);
  }
  SelectObject(dc, oldFont);
  // The video area around the fitted preview in the window colour, a black line along its top.
  const RECT area = VideoArea();
  RECT fitted;
  if (FitRect(&fitted, static_cast<uint16_t>(m_nPreviewWidth.load()),
              static_cast<uint16_t>(m_nPreviewHeight.load()))) {
    // The window is created without WS_CLIPCHILDREN, so its painting is not kept off the preview
    // child. Filling only the bars around the fitted rectangle leaves the picture alone.
    FillAround(dc, area, fitted, GetSysColorBrush(COLOR_WINDOW));
  }
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  MoveToEx(dc, area.left, area.top, nullptr);
  LineTo(dc, area.right, area.top);
  SelectObject(dc, oldPen);
  EndPaint(m_hWnd, &ps);
}

// Draws the latest frame, or the logo in its absence, or else plain background, and records in
// `drawn` what was covered so that the rest can be filled. m_DibLock is held throughout, so the
// frame buffers must be replaced under the same lock.
void CCaptureWindow::PaintFrame(HDC hdc, const RECT& rect) {
  ScopedLock hold(m_DibLock);
  Shared::LogFrameScope("CCaptureWindow::PaintFrame");
  Shared::LogLine(
      "m_bMediaSendVideo=%d, m_bShowPreview=%d, m_pDIB=0x%08X, m_pBITMAPINFO=0x%08X.(%d, %d, %d, %d).\n",
      m_bMediaSendVideo ? 1 : 0, m_bShowPreview ? 1 : 0,
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(lpDIB)),
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(lpBITMAPINFO)), static_cast<int>(rect.left),
      static_cast<int>(rect.top), static_cast<int>(rect.right), static_cast<int>(rect.bottom));
  RECT drawn{};
  bool any = false;
  if (m_bMediaSendVideo && m_bShowPreview && lpDIB != nullptr && lpBITMAPINFO != nullptr) {
    const auto* info = reinterpret_cast<const BITMAPINFO*>(lpBITMAPINFO);
    // A negative height in a bitmap header means rows stored top down, so the sign is dropped for
    // the size; the header passed to GDI keeps it.
    const int width = std::abs(static_cast<int>(info->bmiHeader.biWidth));
    const int height = std::abs(static_cast<int>(info->bmiHeader.biHeight));
    RECT fitted;
    // The fitted rectangle serves here as a test that the video area has visible room. The frame
    // itself is drawn at its own pixel size from the corner of rect.
    if (FitRect(&fitted, static_cast<uint16_t>(width), static_cast<uint16_t>(height)) &&
        fitted.right > fitted.left && fitted.bottom > fitted.top) {
      HBITMAP bitmap = CreateCompatibleBitmap(hdc, width, height);
      HDC memory = CreateCompatibleDC(hdc);
      HGDIOBJ old = SelectObject(memory, bitmap);
      // The frame is built in memory and reaches the screen in one BitBlt, so a half-drawn picture
      // is not seen.
      StretchDIBits(memory, 0, 0, width, height, 0, 0, width, height, lpDIB, info, DIB_RGB_COLORS, SRCCOPY);
      BitBlt(hdc, rect.left, rect.top, width, height, memory, 0, 0, SRCCOPY);
      // The bitmap has to leave the DC before either can be deleted properly.
      SelectObject(memory, old);
      DeleteDC(memory);
      DeleteObject(bitmap);
      drawn = {rect.left, rect.top, rect.left + width, rect.top + height};
      any = true;
    }
  }
  if (!any && m_hdcMem != nullptr && m_hBitmapLogo != nullptr) {
    // Centres the logo. In a client 320 wide a logo of 120 starts at 100, and one of 400 starts at
    // -40 and loses 40 on each side; FillAround then skips the side bars.
    const int x = rect.left + ((rect.right - rect.left) - m_nLogoWidth) / 2;
    const int y = rect.top + ((rect.bottom - rect.top) - m_nLogoHeight) / 2;
    BitBlt(hdc, x, y, m_nLogoWidth, m_nLogoHeight, m_hdcMem, 0, 0, SRCCOPY);
    drawn = {x, y, x + m_nLogoWidth, y + m_nLogoHeight};
    any = true;
  }
  // A system brush that is not ours to delete, so there is no matching DeleteObject.
  HBRUSH window = GetSysColorBrush(COLOR_WINDOW);
  if (!any) {
    FillRect(hdc, &rect, window);
    return;
  }
  FillAround(hdc, rect, drawn, window);
}

}  // namespace Capture
