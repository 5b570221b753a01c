#pragma once
// PNG files of surfaces, through libpng: screenshots of windows and pictures that tests compare.
#include <memory>
#include <string>

#include "platform/gdi/Surface.h"

namespace platform {

// Writes the surface as an 8-bit RGB PNG, whole or not at all (see platform/shell/WholeFile.h);
// false when the file cannot be written, and `why`, when given, says the path and the system's
// reason.
bool WritePng(const std::string& path, const Surface& surface, std::string* why = nullptr);

// Reads a PNG of any colour type into a 32-bit top-down surface (alpha dropped); null when the
// file is missing or not a PNG.
std::shared_ptr<Surface> ReadPng(const std::string& path);

}  // namespace platform
