/*
 * Clears all 40 bytes first, then stores the nonzero fields; the single-byte writes at 12 and 14
 * rely on that for their high bytes.
 */
#include "codecs/Image/DibHeader.h"

#include <cstring>

#include "platform/core/ByteOrder.h"

namespace Codecs {
namespace {}  // namespace

void WriteDibHeader24(uint8_t* header, int width, int height) {
  std::memset(header, 0, kDibHeaderSize);
  platform::StoreLE32(header, kDibHeaderSize);
  platform::StoreLE32(header + 4, static_cast<uint32_t>(width));
  platform::StoreLE32(header + 8, static_cast<uint32_t>(height));
  header[12] = 1;   // planes
  header[14] = 24;  // bits per pixel
}

}  // namespace Codecs
