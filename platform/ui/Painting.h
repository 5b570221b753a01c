#pragma once
// The window layer's painting machinery behind PaintCalls.h: update regions and their spreading
// to children, the choice of the next window to paint, and DCs over window surfaces.
#include "platform/gdi/Region.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/PaintCalls.h"

namespace platform {

class ThreadQueue;

struct InvalidateOptions {
  bool erase = false;
  bool frame = false;        // the frame needs painting too
  bool allChildren = false;  // spread to children even through WS_CLIPCHILDREN
  bool noChildren = false;   // never spread to children
};

// Adds area (client coordinates of w) to w's update region and, as the options and styles say,
// the overlapping parts to its children; wakes the owner's loop. Lock held.
void InvalidateLocked(Desktop& d, WindowState& w, const Region& area, const InvalidateOptions& options);
// Only the overlapping parts of w's shown children, as InvalidateLocked spreads area to them.
// Lock held.
void InvalidateChildrenLocked(Desktop& d, WindowState& w, const Region& area,
                              const InvalidateOptions& options);
// The whole window, frame included, and everything below it. Lock held.
void InvalidateWholeLocked(Desktop& d, WindowState& w);
// Invalidates, in the parent's client area (or the whole window for a top-level window), what a
// window covers at rect (parent client coordinates) with its region. Lock held.
void InvalidateCoveredLocked(Desktop& d, WindowState& w, const RECT& rect);

// The next window of the queue with something to paint, parents before children and lower
// siblings first; null when none. Hidden windows lose their update regions on the way.
HWND NextWindowToPaint(const ThreadQueue& queue, HWND filter);
// When only the window's frame needs painting: clears that need and answers true (the caller
// sends WM_NCPAINT, as no WM_PAINT is due for a frame alone).
bool TakeFrameOnlyPaint(HWND window);

// A DC over the window's frame only (the whole window less its client area).
HDC GetFrameDC(HWND window);
void ReleaseFrameDC(HWND window, HDC dc);

// Gives a top-level window a surface of its size (a new one after a resize). Lock held.
void EnsureSurfaceLocked(WindowState& w);

}  // namespace platform
