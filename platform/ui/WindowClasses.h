#pragma once
// The process's window classes, by name (ASCII case ignored) or atom.
#include <memory>

#include "platform/ui/Desktop.h"

namespace platform {

// The class a name or atom (MAKEINTRESOURCE of it) names, or null.
std::shared_ptr<WindowClassEntry> FindWindowClass(LPCSTR nameOrAtom);

}  // namespace platform
