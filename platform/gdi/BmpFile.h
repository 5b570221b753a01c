#pragma once
// BMP files as resources and programs keep pictures: 24- and 32-bit BI_RGB pictures, rows
// bottom-up (positive height) or top-down (negative height), each row padded to 4 bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/Surface.h"

namespace platform {

// The picture as a 32-bit top-down surface (the fourth byte of a 32-bit file kept, 0 for a
// 24-bit one); null for bytes that are no such BMP file or are cut short.
std::shared_ptr<Surface> ReadBmp(const uint8_t* data, size_t size);
std::shared_ptr<Surface> ReadBmpFile(const std::string& path);

}  // namespace platform
