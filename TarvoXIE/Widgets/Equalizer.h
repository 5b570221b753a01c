#pragma once
// The sound level display among the widgets: the visualiser's bars laid over the picture
// underneath, which shows through everywhere except under the bars, framed in white.
#include "TarvoXIE/Widgets/SoundVizualizations.h"
#include "TarvoXIE/Widgets/Widget.h"

namespace TarvoXIE {

class Equalizer : public CWidget {
 public:
  // The visualiser is not owned and must outlive the widget.
  Equalizer(HWND window, HWND owner, CWidgetManager* manager, int left, int top, int right, int bottom,
            COLORREF background, CSoundVizualizations* visualizer);

  // Runs the visualiser and combines its bars into the manager's drawing context; nothing
  // outside an overlay.
  void Draw() override;
  LRESULT OnNotify(DWORD code, void* data) override;

 private:
  CSoundVizualizations* m_pVisualizator;
};

}  // namespace TarvoXIE
