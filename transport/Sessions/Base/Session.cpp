/*
 * Sets up the state that stream sessions share and reports a sender's accepted connection to the
 * uploader, if there is one.
 */
#include "transport/Sessions/Base/Session.h"

namespace Transport {

CSession::CSession(IUploaderLink* uploader, IPlayerSite* site, int sender, CFramePacket* connectPacket,
                   int32_t packetVersion)
    : m_nPacketVersion(packetVersion),
      m_Handshake(sender ? CBv2Handshake::kSenderKind : CBv2Handshake::kViewerKind, 1),
      m_pReceiveBuffer(static_cast<uint8_t*>(Shared::MemAlloc(kReceiveBufferSize, false))),
      m_bSender(sender),
      m_pConnectPacket(connectPacket),
      m_pPlayerSite(site),
      m_pUploader(uploader) {
  // The member is filled only once MakeKey returns 0; on failure the cipher is freed here and
  // construction still completes.
  auto cipher = std::make_unique<CSessionCipher>();
  if (cipher->MakeKey() == 0) m_pCipher = std::move(cipher);
}

CSession::~CSession() = default;

void CSession::NotifySenderConnected() {
  if (m_pUploader != nullptr) m_pUploader->OnSenderConnected();
}

}  // namespace Transport
