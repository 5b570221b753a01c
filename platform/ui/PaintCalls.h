#pragma once
// Painting windows, shaped as the platform's, over our own composition: every top-level window
// owns a 32-bit surface as large as the window, frame included; its children paint onto the
// same surface. What a DC of a window may touch is the window's visible area: its rectangle,
// cut by its ancestors' client areas, by its own and its ancestors' window regions, by higher
// siblings where WS_CLIPSIBLINGS is set, and by its children where WS_CLIPCHILDREN is set.
// Backends only present the surfaces, so every backend shows the same pixels.
//
// Rules reproduced:
// - Invalidating a window also invalidates the overlapping parts of its children unless it has
//   WS_CLIPCHILDREN; the parent paints first, so a child that does not erase shows its parent's
//   pixels.
// - BeginPaint sends WM_NCPAINT when the frame needs it and WM_ERASEBKGND when the invalidation
//   asked for erasing (DefWindowProc fills the class background), validates the update region
//   and answers a DC clipped to it.
// - Moving, sizing, showing or hiding a child invalidates what it covered and covers in its
//   parent; resizing a top-level window repaints it whole.
// - A window region clips both painting and hit testing: an empty region makes a window
//   invisible and unclickable. SetWindowRgn takes the region over (the handle is deleted).
#include "platform/gdi/Gdi.h"
#include "platform/win32/Types.h"

namespace platform {

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  // TRUE when the application must erase the background (WM_ERASEBKGND did not).
  BOOL fErase = FALSE;
  RECT rcPaint;
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[32] = {};
};

HDC BeginPaint(HWND window, PAINTSTRUCT* ps);
BOOL EndPaint(HWND window, const PAINTSTRUCT* ps);

// A DC of the client area (GetDC) or of the whole window (GetWindowDC), clipped to what is
// visible; release it with ReleaseDC. GetDC(nullptr) answers a DC of the screen that reports its
// size and depth but draws nothing.
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// r in client coordinates, null for the whole client area; a null window invalidates every
// window. Safe from any thread (the owner's loop wakes to paint).
BOOL InvalidateRect(HWND window, const RECT* r, BOOL erase);
BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* r);
BOOL ValidateRgn(HWND window, HRGN region);
// The bounds of the update region in client coordinates; FALSE when it is empty.
BOOL GetUpdateRect(HWND window, RECT* r, BOOL erase);
// Sends WM_PAINT at once when the update region is not empty.
BOOL UpdateWindow(HWND window);
// RDW_INVALIDATE or RDW_VALIDATE with RDW_ERASE, RDW_FRAME, RDW_ALLCHILDREN, RDW_NOCHILDREN,
// and RDW_UPDATENOW or RDW_ERASENOW to paint the window and its children at once.
BOOL RedrawWindow(HWND window, const RECT* r, HRGN region, UINT flags);

// Sets the window region (window coordinates; null removes it) and takes the handle over.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);
// Copies the window region into region: its kind, or ERROR when the window has none.
int GetWindowRgn(HWND window, HRGN region);

}  // namespace platform
