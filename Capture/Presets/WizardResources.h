#pragma once
// The setup wizard's resource pack (its dialog templates, texts and bitmaps): one per process,
// a resources file loaded as data from the folder of the module that holds the capture control,
// by absolute path only. It stays loaded across capture windows until the module is unloaded.
#include <string>

#include "platform/win32/Types.h"

namespace Capture {

inline constexpr const char* kWizardResourceLibraryName = "rvwzres.res";

// The pack's path beside the module that holds this code; "" when it cannot be built.
std::string WizardResourcePath();

// Loads the pack at path (an absolute path) unless one is loaded already; when loading fails
// none is loaded.
void LoadWizardResources(const std::string& path);

// Forgets the pack, if one is loaded; pages must no longer use it.
void FreeWizardResources();

// The loaded pack as a module handle for the resource calls, or null: without it the wizard
// shows nothing and hands back no result.
platform::HINSTANCE GetWizardResourceModule();

}  // namespace Capture
