#pragma once
// Explicit byte order for wire data: frame packets are big-endian except the time stamp of
// clip-file frame items, which is little-endian. The helpers themselves live in the platform.
#include "platform/core/ByteOrder.h"

namespace Transport {

using platform::LoadBE16;
using platform::LoadBE32;
using platform::LoadLE32;
using platform::StoreBE16;
using platform::StoreBE32;
using platform::StoreLE32;

}  // namespace Transport
