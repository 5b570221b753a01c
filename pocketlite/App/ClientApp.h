#pragma once
// The conferencing client as a program: start-up (the handheld screen, the HTML view, the
// settings' place), the frame window that runs the main dialog, and the message loop.
#include <string>

#include "platform/ui/framework/Framework.h"
#include "pocketlite/App/WindowTypes.h"

namespace PocketLite {

// The module holding the client's resources (the program's own by default).
HINSTANCE ClientModule();
void SetClientModule(HINSTANCE module);

// The frame: a 240x320 popup titled "TarvoCam Lite" that runs the main dialog once it exists
// and closes (ending the program) when the dialog ends.
class CAppFrameWindow : public platform::CWnd {
 public:
  CAppFrameWindow();
  ~CAppFrameWindow() override;
  bool CreateFrame();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;
};

// Start-up in order: the handheld screen, the HTML view (its failure is only shown), the
// application's name and registry key, the notices of the links shown as message boxes, then
// the frame. False when the frame cannot be made.
bool InitClientApp();
// Runs the client until its main dialog ends; the program's exit code.
int RunClientApp();
// The program's exit code when it would have ended with 0 but settings it saved (its options,
// its contacts' details) were lost: its registry could not be written. The file and the reason
// are on standard error.
inline constexpr int kExitSettingsNotSaved = 7;

}  // namespace PocketLite
