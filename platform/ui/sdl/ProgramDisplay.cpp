/*
 * Tries to start the display backend and, when that fails, decides from the program's kind whether
 * it goes on headless or is refused with one line on standard error that gives the reason and a
 * remedy.
 */
#include "platform/ui/sdl/ProgramDisplay.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/sdl/SdlBackend.h"

namespace platform {
namespace {

// The display the environment names, or empty.
std::string NamedDisplay() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return std::string(variable) + "=" + value;
  }
  return {};
}

void SayNoDisplay(const char* otherwise) {
  std::string why;
  // Comes first because a headless request keeps any named display from being tried, so blaming
  // that display would mislead.
  if (HeadlessAsked()) {
    why = "TARVO_UI_BACKEND=headless keeps it off the display; unset it";
  } else if (const std::string named = NamedDisplay(); !named.empty()) {
    const std::string found = DisplayStartError();
    // The start can fail without leaving a reason, and then the variable and its value stand in
    // for it.
    why = (found.empty() ? named + " could not be opened" : found) + "; name a display that answers";
  } else {
    why = "DISPLAY and WAYLAND_DISPLAY are unset or empty; set DISPLAY to an X display (or WAYLAND_DISPLAY)";
  }
  if (otherwise != nullptr) why += std::string(", or ") + otherwise;
  std::fprintf(stderr, "%s: no display to show its windows on: %s.\n", program_invocation_short_name, why.c_str());
  std::fflush(stderr);
}

}  // namespace

bool StartDisplay(WithoutDisplay kind, const char* otherwise) {
  if (UseDisplayBackend()) return true;
  if (kind == WithoutDisplay::kRunHeadless) return true;
  // A program of kind kCannotRun falls through to the message even when headless was asked for.
  if (kind == WithoutDisplay::kHeadlessIfAsked && HeadlessAsked()) return true;
  SayNoDisplay(otherwise);
  return false;
}

}  // namespace platform
