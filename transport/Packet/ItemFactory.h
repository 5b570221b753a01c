#pragma once
// The item classes the packet reader makes by type. Types outside this table (6 to 14, 19 and
// everything above 21) are stepped over when read.
#include <memory>

#include "transport/Packet/FrameItem.h"

namespace Transport {

bool IsReceivedItemType(int type);
// A new empty item of a received type; null when the type is not received or memory ran out.
std::unique_ptr<CFrameItem> NewReceivedItem(int type);

}  // namespace Transport
