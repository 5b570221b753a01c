#pragma once
// Each module's resources: the text its resources file compiled to and the binary assets
// embedded with it, registered when the module starts and read on first use. The resource calls
// (ResourceCalls.h, menus, dialogs) find them by module handle; a null handle is the program.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/ResourceSet.h"
#include "platform/win32/Types.h"

namespace platform {

struct EmbeddedAsset {
  const unsigned char* bytes;
  size_t size;
};

// Registers the resources the build embedded in a module; the generated code of every resources
// file calls it while the module starts. The module is the one holding text. Always 1.
int RegisterEmbeddedResources(const unsigned char* text, size_t textSize, const EmbeddedAsset* assets,
                              size_t count);

// Registers (or replaces) a module's resources from a text without assets, for tests and tools;
// false, with the message, when the text does not parse.
bool RegisterResources(HINSTANCE module, std::string_view text, std::string* error = nullptr);

// A resources file read at run time, as a resource pack loaded as a data file: its pictures are
// written as text or named by "file" clauses relative to the file's folder. A module handle of
// its own for the resource calls (the same one for the same path), or null when the file cannot
// be read or parsed (the error is logged to stderr).
HINSTANCE LoadResourceFile(const std::string& path);

// The module's resources (null module: the program's), or null when it has none or its text
// does not parse (the error is logged once to stderr). Sets stay alive for the process.
std::shared_ptr<const ResourceSet> FindResources(HINSTANCE module);

// The module a null instance stands for: the program.
HINSTANCE ResolveModule(HINSTANCE module);

}  // namespace platform
