/*
 * Reads the desktop's window records and surfaces and turns them into text, pixel copies or the
 * place of a control's own text. The tree dump runs wholly under the desktop lock. The captures
 * hold that lock just long enough to note surfaces and geometry, release it, and then lock each
 * surface to read its pixels, so the two locks are not held together here. The screenshot calls
 * pass a capture on to the PNG writer.
 */
#include "platform/ui/Inspect.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Png.h"
#include "platform/gdi/Screen.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/Controls.h"

namespace platform {
namespace {

// The caller holds the desktop lock for the whole walk; the recursion must not take it again, as a
// std::mutex cannot be locked twice by one thread.
void DumpLocked(const Desktop& d, HWND window, int depth, std::string& out) {
  const WindowState& w = d.Get(window);
  const POINT o = d.OriginOnScreen(w);
  char line[160];
  // A top-level window's id field can hold its menu handle (see MenuBarOnScreen), so 0 is printed
  // for it.
  std::snprintf(line, sizeof line, " id=%ld \"", static_cast<long>(w.TopLevel() ? 0 : w.id));
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += w.cls->name;
  out += line;
  // A password edit's text is never shown.
  const bool secret = w.cls->name == "Edit" && (w.style & ES_PASSWORD);
  // One star per stored byte, so the length still shows. The text is appended directly rather than
  // through the 160-byte buffer, which would cut long texts.
  out += secret ? std::string(w.text.size(), '*') : w.text;
  std::snprintf(line, sizeof line, "\" style=0x%08X", static_cast<unsigned>(w.style));
  out += line;
  if (w.style & WS_VISIBLE) out += " visible";
  if (w.style & WS_DISABLED) out += " disabled";
  if (w.iconic) out += " iconic";
  if (d.active == window) out += " active";
  if (d.focus == window) out += " focus";
  if (!w.dumpNote.empty()) out += " [" + w.dumpNote + "]";
  // The second corner is origin plus size, so it lies just outside: a window at (10,20), 75 wide
  // and 23 high, ends at (85,43).
  std::snprintf(line, sizeof line, " (%d,%d)-(%d,%d)\n", static_cast<int>(o.x), static_cast<int>(o.y),
                static_cast<int>(o.x + w.Width()), static_cast<int>(o.y + w.Height()));
  out += line;
  for (HWND child : w.children) DumpLocked(d, child, depth + 1, out);
}

}  // namespace

// A root that is not a window gives an empty string.
std::string DumpWindowTree(HWND root) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  std::string out;
  if (root == nullptr) {
    for (HWND top : d.topLevels) DumpLocked(d, top, 0, out);
  } else if (d.Find(root) != nullptr) {
    DumpLocked(d, root, 0, out);
  }
  return out;
}

// Child windows are cut out of their top-level window's surface. Null also comes back when that
// surface is missing, or when no part of the window lies on it.
std::shared_ptr<Surface> CaptureWindow(HWND window) {
  std::shared_ptr<Surface> source;
  RECT area;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = d.Find(window);
    if (w == nullptr) return nullptr;
    source = d.TopLevelOf(*w).surface;
    const POINT o = d.OriginOnSurface(*w);
    area = RECT{o.x, o.y, o.x + w->Width(), o.y + w->Height()};
  }
  if (!source) return nullptr;
  // The shared pointer keeps the surface alive although the desktop lock is already released and
  // the window may be gone.
  std::lock_guard<std::mutex> lock(source->Lock());
  // Clipping keeps the row copy inside the source: a window from -5 to 40 on a surface 100 wide
  // yields columns 0 to 39.
  area.left = std::max<LONG>(area.left, 0), area.top = std::max<LONG>(area.top, 0);
  area.right = std::min<LONG>(area.right, source->Width()),
  area.bottom = std::min<LONG>(area.bottom, source->Height());
  if (area.right <= area.left || area.bottom <= area.top) return nullptr;
  std::shared_ptr<Surface> copy = Surface::Create(area.right - area.left, area.bottom - area.top, 32, true);
  if (!copy) return nullptr;
  // Pixels take 4 bytes, so with area.left at 10 each row is read from byte 40.
  for (int y = 0; y < copy->Height(); ++y)
    std::memcpy(copy->Row(y), source->Row(area.top + y) + static_cast<size_t>(area.left) * 4,
                static_cast<size_t>(copy->Width()) * 4);
  return copy;
}

std::shared_ptr<Surface> CaptureScreen() {
  const SIZE screen = GetScreenSize();
  std::shared_ptr<Surface> out = Surface::Create(screen.cx, screen.cy, 32, true);
  if (!out) return nullptr;
  const COLORREF desktop = GetSysColor(COLOR_APPWORKSPACE);
  for (int y = 0; y < out->Height(); ++y)
    for (int x = 0; x < out->Width(); ++x) out->SetPixel(x, y, desktop);
  struct Layer {
    std::shared_ptr<Surface> surface;
    Region shape;
    POINT at;
  };
  // Surfaces, shapes and positions are noted under the desktop lock and drawn after it is
  // released, so slow pixel work does not hold up other threads.
  std::vector<Layer> layers;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    // topLevels has the topmost window first; walking it backwards lets the windows in front paint
    // over those behind.
    for (auto it = d.topLevels.rbegin(); it != d.topLevels.rend(); ++it) {
      const WindowState* w = d.Find(*it);
      if (w == nullptr || !d.Shown(*w) || !w->surface) continue;
      layers.push_back(Layer{w->surface, d.Shape(*w), POINT{w->rect.left, w->rect.top}});
    }
  }
  for (const Layer& layer : layers) {
    std::lock_guard<std::mutex> lock(layer.surface->Lock());
    for (int y = 0; y < layer.surface->Height(); ++y) {
      const int sy = layer.at.y + y;
      if (sy < 0 || sy >= out->Height()) continue;
      for (int x = 0; x < layer.surface->Width(); ++x) {
        const int sx = layer.at.x + x;
        // The shape is asked in the window's own coordinates, the screen's edges in screen
        // coordinates.
        if (sx < 0 || sx >= out->Width() || !layer.shape.Contains(x, y)) continue;
        out->SetPixel(sx, sy, layer.surface->Pixel(x, y));
      }
    }
  }
  return out;
}

bool SaveScreenScreenshot(const std::string& path) {
  std::shared_ptr<Surface> pixels = CaptureScreen();
  return pixels && WritePng(path, *pixels);
}

// A failed capture is explained here; for the writing, `why` is handed to WritePng.
bool SaveWindowScreenshot(HWND window, const std::string& path, std::string* why) {
  std::shared_ptr<Surface> pixels = CaptureWindow(window);
  if (!pixels && why != nullptr) *why = path + ": the window could not be drawn";
  return pixels && WritePng(path, *pixels, why);
}

// The window's class, compared without regard to case, picks the function that knows its layout.
// Controls with a single text accept part 0 alone.
bool ControlTextPlace(HWND control, int part, TextPlace* place) {
  char name[64] = {};
  if (place == nullptr || GetClassName(control, name, sizeof name) == 0) return false;
  if (strcasecmp(name, WC_BUTTON) == 0) return part == 0 && ButtonTextPlace(control, place);
  if (strcasecmp(name, WC_STATIC) == 0) return part == 0 && StaticTextPlace(control, place);
  if (strcasecmp(name, STATUSCLASSNAME) == 0) return StatusBarTextPlace(control, part, place);
  if (strcasecmp(name, WC_EDIT) == 0) return part == 0 && EditTextPlace(control, place);
  if (strcasecmp(name, WC_COMBOBOX) == 0) return ComboBoxTextPlace(control, part, place);
  if (strcasecmp(name, WC_LISTBOX) == 0 || strcasecmp(name, kComboListClass) == 0)
    return ListBoxTextPlace(control, part, place);
  return false;
}

}  // namespace platform
