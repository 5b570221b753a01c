#pragma once
// Module handles: the program and every shared library loaded into it have one, as the
// platform's instance handles do; resources and window classes are looked up by them. A handle
// is a small number of ours, never an address, and stays valid while the process runs (modules
// are never unloaded while their handles matter: see Library.h's KeepLoaded).
#include <string>

#include "platform/win32/Types.h"

namespace platform {

// The handle of the module whose file name or path is name (null: the program itself); null when
// no loaded module matches.
HINSTANCE GetModuleHandle(LPCSTR name);

// The handle of the module holding the code or data at address; the program's for an address no
// module holds.
HINSTANCE ModuleOfAddress(const void* address);

// The module's path, "" for a handle we never gave.
std::string ModuleFileName(HINSTANCE module);

}  // namespace platform
