/*
 * Overlays the sound bars on whatever the manager's drawing context already shows. Draw lets the
 * visualiser paint a 24-bit picture, derives a black and white mask from it, then sends both
 * through the inherited canvas: the mask with SRCAND, the bars with SRCPAINT. The mask has to go
 * first, since it clears the places into which the colours are then added.
 */
#include "TarvoXIE/Widgets/Equalizer.h"

#include <cstdint>
#include <vector>

#include "TarvoXIE/Widgets/Trace.h"
#include "platform/ui/Ui.h"
#include "shared/LogHook.h"
#include "shared/Memory.h"

namespace TarvoXIE {

using Shared::LogFrameScope;
using Shared::MemAlloc;
using Shared::MemPtr;

using namespace platform;

namespace {

constexpr char kSource[] = "Widgets/Equalizer";

}  // namespace

Equalizer::Equalizer(HWND window, HWND, CWidgetManager* manager, int left, int top, int right, int bottom,
                     COLORREF background, CSoundVizualizations* visualizer)
    : CWidget(window, manager, left, top, right, bottom, background), m_pVisualizator(visualizer) {
  // The qualified call runs the base class's drawing and not the override below, so no bars are
  // painted during construction.
  CWidget::Draw();
}

LRESULT Equalizer::OnNotify(DWORD, void*) { return kNotifyDone; }

void Equalizer::Draw() {
  LogFrameScope("Equalizer::Draw");
  TraceStep(kSource, __LINE__, "Attempt to m_pManager->GetDC.");
  HDC dc = m_pManager != nullptr ? m_pManager->GetDC() : nullptr;
  if (dc == nullptr) return TraceStep(kSource, __LINE__, "NULL == hdc. done.");
  const int w = Width();
  const int h = Height();
  if (w <= 0 || h <= 0 || m_pVisualizator == nullptr) return;
  // A DIB row is padded to a multiple of 4 bytes: w = 5 gives 15 + 3 = 18, cut to 16. The
  // visualiser pads its rows in the same way, so both agree on where a row starts.
  const size_t rowBytes = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  TraceStep(kSource, __LINE__, "Attempt to GetHeight()...");
  MemPtr<uint8_t> bars(static_cast<uint8_t*>(MemAlloc(rowBytes * h, true)));
  if (!bars) return TraceFailure(kSource, __LINE__, "NULL == lpDIB. done.");
  MemPtr<uint8_t> mask(static_cast<uint8_t*>(MemAlloc(rowBytes * h, true)));
  if (!mask) return TraceFailure(kSource, __LINE__, "NULL == lpDIBMASK. done.");

  TraceStep(kSource, __LINE__, "Attempt to m_pVisualizator->Draw...");
  m_pVisualizator->Draw(bars.get(), w, h);
  LogFrameScope("Equalizer::Draw");

  // White where there is no bar (the picture underneath survives SRCAND), black under the bars.
  TraceStep(kSource, __LINE__, "Attempt to fill mask...");
  for (int y = 0; y < h; ++y) {
    const uint8_t* from = bars.get() + static_cast<size_t>(y) * rowBytes;
    uint8_t* to = mask.get() + static_cast<size_t>(y) * rowBytes;
    for (int x = 0; x < w; ++x, from += 3, to += 3) {
      // A bar pixel has at least one non-zero colour byte, so pure black means no bar.
      const uint8_t value = (from[0] | from[1] | from[2]) == 0 ? 0xFF : 0x00;
      to[0] = to[1] = to[2] = value;
    }
  }

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  // A positive height means bottom-up rows: row 0 of both buffers is the lowest line on the
  // screen.
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  TraceStep(kSource, __LINE__, "Attempt to SetDIBits...");
  SetDIBits(m_hdcCanvas, m_hbmCanvas, 0, static_cast<UINT>(h), mask.get(), &info, DIB_RGB_COLORS);
  TraceStep(kSource, __LINE__, "Attempt to BitBlt...");
  BitBlt(dc, m_iLeft, m_iTop, w, h, m_hdcCanvas, 0, 0, SRCAND);
  // The bars' colours fill the black holes.
  SetDIBits(m_hdcCanvas, m_hbmCanvas, 0, static_cast<UINT>(h), bars.get(), &info, DIB_RGB_COLORS);
  BitBlt(dc, m_iLeft, m_iTop, w, h, m_hdcCanvas, 0, 0, SRCPAINT);

  TraceStep(kSource, __LINE__, "attempt to FrameRect...");
  // One pixel larger on each side, so the frame lies around the widget's rectangle and not over
  // it.
  RECT frame{m_iLeft - 1, m_iTop - 1, m_iRight + 1, m_iBottom + 1};
  FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  TraceStep(kSource, __LINE__, "done");
}

}  // namespace TarvoXIE
