#pragma once
// The setup wizard's resource library (its dialog templates, texts and bitmaps): one per
// process, loaded from the folder of the module that holds the capture control, by absolute path
// only. It stays loaded across capture windows until the module is unloaded.
#include <string>

#include "platform/shell/Library.h"

namespace Capture {

inline constexpr const char* kWizardResourceLibraryName = "rvwzres.so";

// The library's path beside the module that holds this code; "" when it cannot be built.
std::string WizardResourcePath();

// Loads the library at path unless one is loaded already; when loading fails none is loaded.
void LoadWizardResources(const std::string& path);

// Frees the library, if one is loaded; pages must no longer use it.
void FreeWizardResources();

// The loaded library, or null: without it the wizard shows nothing and hands back no result.
const platform::DynamicLibrary* GetWizardResourceModule();

}  // namespace Capture
