#pragma once
// Whether the display a variable names answers, found before SDL is started on it: SDL tells only
// that its driver is "not available", and the Wayland client library prints its own complaints
// (no XDG_RUNTIME_DIR) before the program could say anything. A display that does not answer is
// not tried, and the program's own message says which display did not answer and why.
#include <string>

namespace platform {

// Empty when DISPLAY's value may answer: its local socket takes a connection, or it names a
// display on another host (left to the X library to reach). Otherwise why not, in words.
std::string XDisplayProblem(const std::string& display);

// Empty when WAYLAND_DISPLAY's value names a socket that takes a connection (a name relative to
// XDG_RUNTIME_DIR, given as `runtimeDir`, or an absolute path); otherwise why not, in words.
std::string WaylandDisplayProblem(const std::string& display, const char* runtimeDir);

}  // namespace platform
