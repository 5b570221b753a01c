// pocketlite: the handheld conferencing client.
//
// On a display (SDL_VIDEODRIVER, DISPLAY) its windows show as real windows; without one it runs
// headless.
#include "platform/ui/sdl/SdlBackend.h"
#include "pocketlite/App/ClientApp.h"

int main() {
  platform::UseDisplayBackend();
  const int code = PocketLite::RunClientApp();
  platform::StopDisplayBackend();
  return code;
}
