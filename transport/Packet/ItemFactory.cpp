/*
 * Decides which item types a reader accepts and makes the matching empty object for each. The
 * packet reader asks the first function whether to step over a payload, and calls the second only
 * for types it accepted. Both switches therefore have to list the same types.
 */
#include "transport/Packet/ItemFactory.h"

#include <new>

#include "transport/Packet/FixedItems.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"

namespace Transport {

// A type listed here without a case in NewReceivedItem would yield null, and the packet reader
// would then fail with kReadNoType instead of stepping over it.
bool IsReceivedItemType(int type) {
  switch (type) {
    case kItemStreamsProtocol:
    case kItemVideoFormat:
    case kItemAudioFormat:
    case kItemTextPair:
    case kItemVideoFrame:
    case kItemAudioFrame:
    case kItemStartSending:
    case kItemStopSending:
    case kItemNoAccess:
    case kItemStreamTime:
    case kItemMarker:
    case kItemNoAccessCode: return true;
    default: return false;
  }
}

std::unique_ptr<CFrameItem> NewReceivedItem(int type) {
  CFrameItem* item = nullptr;
  switch (type) {
    case kItemStreamsProtocol: item = new (std::nothrow) CStreamsProtocolItem(); break;
    case kItemVideoFormat: item = new (std::nothrow) CVideoFormatItem(); break;
    case kItemAudioFormat: item = new (std::nothrow) CAudioFormatItem(); break;
    case kItemTextPair: item = new (std::nothrow) CTextPairItem(); break;
    case kItemVideoFrame: item = new (std::nothrow) CVideoFrameItem(); break;
    case kItemAudioFrame: item = new (std::nothrow) CAudioFrameItem(); break;
    // These three share one class, so the type is passed on to keep them distinguishable; the
    // other classes set their own.
    case kItemStartSending:
    case kItemStopSending:
    case kItemNoAccess: item = new (std::nothrow) CEmptyItem(type); break;
    case kItemStreamTime: item = new (std::nothrow) CStreamTimeItem(); break;
    case kItemMarker: item = new (std::nothrow) CMarkerItem(); break;
    case kItemNoAccessCode: item = new (std::nothrow) CIntItem(); break;
    default: break;
  }
  return std::unique_ptr<CFrameItem>(item);
}

}  // namespace Transport
