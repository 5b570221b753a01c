// Runs the setup wizard on the display over the user's capture presets, as the capture window
// does, and prints the channel setup the user chose.
//
//   capturewizard [--media]      (--media: the reduced wizard, the media-types page alone)
#include <cstdio>
#include <cstring>

#include "Capture/Wizard/SetupWizard.h"
#include "platform/core/ProgramUsage.h"
#include "platform/registry/LostSettings.h"
#include "platform/shell/ProgramMain.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"

using namespace Capture;
using Transport::ChannelSetup;
using Transport::MediaTypeEntry;

namespace {

// The exit codes; closing the wizard without a choice counts as done.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// It ended as with kExitDone, but presets the wizard saved were lost: the registry could not be
// written (the file and the reason are on standard error).
constexpr int kExitSettingsNotSaved = 7;

// The setup chosen, or "nothing chosen", is its result: one that did not reach standard output
// was not given; the presets it saved are the rest of its job.
int EndOfRun() {
  const int code = platform::StandardOutputWritten("capturewizard") ? kExitDone : kExitFailed;
  return platform::TellLostSettings("capturewizard", code, kExitDone, kExitSettingsNotSaved);
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  constexpr char kUsage[] = "usage: capturewizard [--media]\n";
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  const bool mediaOnly = argc == 2 && std::strcmp(argv[1], "--media") == 0;
  if (argc > 2 || (argc == 2 && !mediaOnly)) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  if (!platform::StartDisplay(platform::WithoutDisplay::kCannotRun)) return platform::kExitNoDisplay;
  CPresetsStorage::Init();
  platform::ScopedKey root;
  if (platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, "Software\\PgCapture21\\Wizard",
                               platform::KEY_READ | platform::KEY_WRITE,
                               root.Out()) != platform::ERROR_SUCCESS) {
    std::fprintf(stderr, "capturewizard: the presets key cannot be opened\n");
    return kExitFailed;
  }
  CPresetsStorage storage;
  CSetupWizard wizard(storage);
  ChannelSetup setup;
  const int chosen = mediaOnly ? wizard.RunMediaTypesWizard(nullptr, setup, root.Get())
                               : wizard.RunSetupWizard(nullptr, setup, root.Get());
  platform::StopDisplayBackend();
  if (chosen != IPresetsWizard::kChosen) {
    std::printf("nothing chosen\n");
    return EndOfRun();
  }
  std::printf("channel \"%s\" server \"%s\" proxy \"%s:%u\" action %d\n", setup.ChannelName.c_str(),
              setup.HostAddress.c_str(), setup.ProxyAddress.c_str(), setup.ProxyPortNumber(),
              setup.ActionType);
  for (const MediaTypeEntry& entry : setup.MediaTypes)
    std::printf("media \"%s\" %d bit/s %.2f fps %dx%d video %d audio %d\n", entry.Name.c_str(), entry.BitRate,
                static_cast<double>(entry.FrameRate), entry.SizeX, entry.SizeY, entry.VCT, entry.ACT);
  return EndOfRun();
} catch (...) {
  return platform::EndOnEscapedException("capturewizard", 1);
}
