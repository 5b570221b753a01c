// The loader's sessions by mode.
#include "transport/Loader/LoaderFactories.h"
#include "transport/Modem/ModemSession.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"
#include "transport/Sessions/ClipFile/URLSession.h"
#include "transport/Sessions/Datagram/DatagramSession.h"
#include "transport/Sessions/HttpSession/BufferedHttpSession.h"
#include "transport/Sessions/Socket/RawHttpSession.h"
#include "transport/Sessions/VideoMail/VMailSession.h"
#include "transport/Sessions/ZPRSource/ZPRSourceSession.h"

namespace Transport {
namespace {

// Returns the first item whose GetType() equals type. The static_cast is unchecked, so Item must
// be the class that items of that type really have. A null packet gives nullptr and null slots are
// skipped. The result points into the packet and does not own the item.
template <typename Item>
const Item* FindItem(const CFramePacket* packet, int type) {
  for (int i = 0; packet != nullptr && i < packet->GetCount(); ++i) {
    CFrameItem* item = packet->GetItem(i);
    if (item != nullptr && item->GetType() == type) return static_cast<const Item*>(item);
  }
  return nullptr;
}

// A relay viewer logs in with the user name and password of the packet's text pair and the
// channel of its streams protocol item; without them there is nothing to log in with.
std::unique_ptr<CSession> MakeZprSource(LoaderSessionRequest& r, Shared::CErrorText& why) {
  const auto* login = FindItem<CTextPairItem>(r.packet.get(), kItemTextPair);
  const auto* channel = FindItem<CStreamsProtocolItem>(r.packet.get(), kItemStreamsProtocol);
  // Only null pointers count as missing here; an empty user name, password or channel name goes
  // through to the session.
  if (login == nullptr || channel == nullptr || login->GetFirst() == nullptr ||
      login->GetSecond() == nullptr || channel->GetName() == nullptr) {
    why.Format("The connect packet has no login items.");
    return nullptr;
  }
  // The texts are copied because the packet they were read from is handed to the session in the
  // same call; the copies stay valid for the whole constructor, whatever it does with the packet.
  const std::string user = login->GetFirst();
  const std::string password = login->GetSecond();
  const std::string name = channel->GetName();
  return std::make_unique<CZPRSourceSession>(nullptr, r.site, r.source, user.c_str(), password.c_str(),
                                             name.c_str(), r.disconnect.get(), r.packet.release(), 1);
}

}  // namespace

// On nullptr, why holds the reason. Otherwise the connect packet has moved out of r into the
// session, except in datagram mode, where it stays in r.
std::unique_ptr<CSession> MakeLoaderSession(LoaderSessionRequest& r, Shared::CErrorText& why) {
  switch (r.mode) {
    case kModeHttpStream:
      // Any buffer time but 0 selects the buffered session: 500 gives CBufferedHttpSession, 0
      // gives CRawHttpSession. The buffered one receives r.disconnect itself, the raw one just the
      // pointer from get(), which keeps nothing alive.
      if (r.bufferTimeMs != 0)
        return std::make_unique<CBufferedHttpSession>(r.site, 0, r.source, r.disconnect, r.packet.release(),
                                                      r.bufferTimeMs);
      return std::make_unique<CRawHttpSession>(nullptr, r.site, 0, r.source, r.disconnect.get(),
                                               r.packet.release());
    case kModeVideoMail:
      return std::make_unique<CVMailSession>(nullptr, r.site, r.source, r.videoMailFirst, r.videoMailSecond,
                                             r.disconnect.get(), r.packet.release());
    // Transport and stream settings come from the site, not from r.source. Without a site both are
    // null and the session is still made.
    case kModeDatagram: {
      CDatagramTransport* transport = r.site ? r.site->GetDatagramTransport() : nullptr;
      const DatagramStreamInfo* info = r.site ? r.site->GetDatagramSettings() : nullptr;
      return std::make_unique<CDatagramSession>(nullptr, transport, 0, r.disconnect.get(), info);
    }
    case kModeClipFile: {
      ClipSessionOptions clip;
      clip.site = r.site;
      clip.url = r.source;
      clip.stop = r.disconnect.get();
      clip.pacing = true;
      clip.connectPacket = std::move(r.packet);
      return std::make_unique<CURLSession>(std::move(clip));
    }
    case kModeZprSource: return MakeZprSource(r, why);
    case kModeModem:
      return std::make_unique<CModemSession>(nullptr, r.site, r.source, r.disconnect.get(),
                                             r.packet.release());
    default: why.Format("Unknown loader mode %d.", r.mode); return nullptr;
  }
}

}  // namespace Transport
