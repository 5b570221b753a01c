/*
 * Finds the window under a point in two steps: candidates are listed under the desktop lock, then
 * asked in turn with it released, because WM_NCHITTEST handlers may call back into the window
 * functions. The first one not answering HTTRANSPARENT wins. Windows of other threads are judged
 * without a message, so the search does not wait for them.
 */
#include "platform/ui/HitTest.h"

#include "platform/ui/MessageCalls.h"
#include "platform/ui/NonClient.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

bool Holds(const Desktop& d, const WindowState& w, POINT screen) {
  const POINT o = d.OriginOnScreen(w);
  const RECT r{o.x, o.y, o.x + w.Width(), o.y + w.Height()};
  if (!PtInRect(&r, screen)) return false;
  // The region counts from the window's top left, so the screen point is shifted first.
  return !w.region || w.region->Contains(screen.x - o.x, screen.y - o.y);
}

bool InClientArea(const Desktop& d, const WindowState& w, POINT screen) {
  const POINT o = d.ClientOriginOnScreen(w);
  const SIZE size = d.ClientSize(w);
  const RECT r{o.x, o.y, o.x + size.cx, o.y + size.cy};
  return PtInRect(&r, screen);
}

void Collect(const Desktop& d, const WindowState& w, POINT screen, std::vector<HWND>& out) {
  if (InClientArea(d, w, screen))
    for (HWND child : w.children) {
      const WindowState& c = d.Get(child);
      if ((c.style & WS_VISIBLE) && !(c.style & WS_DISABLED) && !c.iconic && Holds(d, c, screen))
        Collect(d, c, screen, out);
    }
  // Added after its children, so it is the fallback when they are disabled or transparent: a
  // button in a panel gives button, panel, then the top-level window.
  out.push_back(w.handle);
}

}  // namespace

std::vector<HWND> WindowsUnderLocked(const Desktop& d, POINT screen) {
  std::vector<HWND> out;
  for (HWND top : d.topLevels) {
    const WindowState& t = d.Get(top);
    if ((t.style & WS_VISIBLE) && !t.iconic && Holds(d, t, screen)) Collect(d, t, screen, out);
  }
  return out;
}

HWND HitTest(POINT screen, LRESULT* hit) {
  std::vector<std::pair<HWND, bool>> candidates;  // and whether it is the calling thread's
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    for (HWND h : WindowsUnderLocked(d, screen)) candidates.emplace_back(h, OnOwnerThread(d.Get(h)));
  }
  for (const auto& [h, own] : candidates) {
    // An earlier candidate's handler may have destroyed this one.
    if (!IsWindow(h)) continue;
    const LRESULT code =
        own ? SendMessage(h, WM_NCHITTEST, 0,
                          MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)))
            : NonClientHitTest(h, screen);
    if (code == HTTRANSPARENT) continue;
    *hit = code;
    return h;
  }
  *hit = HTNOWHERE;
  return nullptr;
}

}  // namespace platform
