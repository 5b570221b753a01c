// The uploader's sending sessions by kind.
#include "transport/Sessions/ClipFile/URLSession.h"
#include "transport/Sessions/Datagram/DatagramSession.h"
#include "transport/Sessions/Socket/RawHttpSession.h"
#include "transport/Sessions/ZPRSource/ZPRSourceSession.h"
#include "transport/Uploader/Uploader.h"

namespace Transport {

// Turns a connect request into the session its kind selects, on the send thread and with no
// uploader lock held, so the site can be called from here. The texts point into OpenSession's
// local strings and are valid only until it returns.
std::unique_ptr<CSession> MakeUploaderSession(UploaderSessionRequest& r) {
  switch (r.kind) {
    case kUploadRawHttp:
      return std::make_unique<CRawHttpSession>(r.uploader, nullptr, 1, r.address, r.disconnect,
                                               r.packet.release());
    case kUploadDatagram: {
      // A datagram sender announces nothing: its connect packet is not used.
      r.packet.reset();
      // Null without a site, and also when the uploader has already closed the site's gate.
      CDatagramTransport* transport = r.site ? r.site->GetDatagramTransport() : nullptr;
      return std::make_unique<CDatagramSession>(r.uploader, transport, 1, r.disconnect, nullptr);
    }
    case kUploadClipFile: {
      ClipSessionOptions clip;
      clip.uploader = r.uploader;
      clip.sender = true;
      clip.url = r.address;
      clip.stop = r.disconnect;
      clip.connectPacket = std::move(r.packet);
      clip.fileVersion = kClipFormatRv11;
      return std::make_unique<CURLSession>(std::move(clip));
    }
    case kUploadZprSource:
      // User, password and channel are each null when not given, as distinct from empty.
      return std::make_unique<CZPRSourceSession>(r.uploader, nullptr, r.address, r.user, r.password,
                                                 r.channel, r.disconnect, r.packet.release(), 0);
    // OpenSession treats null as a failed connect and reports it unless a later Open has begun.
    default: return nullptr;  // kind 2 sends nowhere
  }
}

}  // namespace Transport
