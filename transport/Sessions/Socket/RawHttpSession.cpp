/*
 * Opens the connection to a stream server and logs in, all within the constructor, which blocks
 * until that has worked or failed. Connect runs the steps in a fixed order, since each needs what
 * the one before left: the socket carries the handshake, the handshake yields the key for the
 * connect packet, and a viewer then waits for the answer. A failing step puts its reason in
 * m_ErrorText and returns at once.
 */
#include "transport/Sessions/Socket/RawHttpSession.h"

#include "shared/LogHook.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"
#include "transport/Sessions/Socket/HttpUrl.h"

namespace Transport {

CRawHttpSession::CRawHttpSession(IUploaderLink* uploader, IPlayerSite* site, int sender, const char* url,
                                 const platform::Event* stop, CFramePacket* connectPacket,
                                 const RawHttpLimits& limits)
    : CSocketSession(uploader, site, sender, stop, 0, connectPacket, kNetworkVersion),
      m_Url(url != nullptr ? url : ""),
      m_Limits(limits) {
  m_bConnected = Connect();
  // A failed connect can leave a socket stopped halfway through the exchange. Without it,
  // SendFrame and GetFrame of the socket session report an error instead of using that stream.
  if (!m_bConnected) m_pTransport.reset();
}

CRawHttpSession::~CRawHttpSession() = default;

int CRawHttpSession::Connect() {
  Shared::LogScope("CRawHttpSession::Connect");
  if (m_pTransport) return m_ErrorText.Format("Connect. Internal error 1."), 0;
  if (m_Url.empty()) return m_ErrorText.Format("Connect. Internal error 2."), 0;
  std::string host;
  uint32_t port = 0;
  if (!SplitHttpUrl(m_Url.c_str(), host, port))
    return m_ErrorText.Format("Connect. Can't parse server URL."), 0;
  m_pTransport = ZPRKernel::CreateClientSocket(host.c_str(), port, m_pStop, m_Limits.sendMs,
                                               m_Limits.receiveMs, m_Limits.connectMs, true);
  if (!m_pTransport) return m_ErrorText.Format("Connect. Can't create socket."), 0;
  if (m_Handshake.Run(*m_pTransport, m_pStop) != 1)
    return m_ErrorText.Format("Can't connect. %s", m_Handshake.GetStatusText()), 0;
  if (!PrepareConnectPacket()) return m_ErrorText.Format("Connect. Can't prepare header."), 0;
  if (SendConnectPacket() != 1) return 0;
  // A sender has no verdict to read, so it counts as connected as soon as the packet is sent.
  if (m_bSender) {
    NotifySenderConnected();
    ClearError();
    return 1;
  }
  return ReadVerdict();
}

// Has to run after the handshake, which supplies key and value, and before SendConnectPacket
// measures the packet, because the session key is put into an item here.
bool CRawHttpSession::PrepareConnectPacket() {
  if (!m_pConnectPacket) return false;
  Shared::LogLine("count = %i.\n", m_pConnectPacket->GetCount());
  IPublicKey* key = m_Handshake.GetPublicKey();
  const uint32_t value = m_Handshake.GetServerValue();
  for (int i = 0; i < m_pConnectPacket->GetCount(); ++i) {
    CFrameItem* item = m_pConnectPacket->GetItem(i);
    if (item == nullptr) return false;
    switch (item->GetType()) {
      case kItemStreamsProtocol:
        Shared::LogLine("streams count = %i.\n", static_cast<CStreamsProtocolItem*>(item)->m_entryCount);
        break;
      case kItemTextPair: static_cast<CSealedItem*>(item)->SetKey(key, value); break;
      // This item takes the session key to the server. With no cipher, or a key that is not
      // exactly kKeyLength long, the connect fails before the packet is sent.
      case kItemBuffer: {
        if (!m_pCipher) return false;
        auto* block = static_cast<CBufferItem*>(item);
        block->SetKey(key, value);
        uint8_t sessionKey[CSessionCipher::kKeyLength];
        if (m_pCipher->GetKey(sessionKey, m_pCipher->KeyLength()) != CSessionCipher::kKeyLength ||
            block->SetData(sessionKey, CSessionCipher::kKeyLength) != 0)
          return false;
        break;
      }
      default: break;
    }
  }
  return true;
}

int CRawHttpSession::SendConnectPacket() {
  const int size = m_pConnectPacket->GetSize();
  if (size < 0) return m_ErrorText.Format("Connect. Invalid protocol header."), 0;
  Shared::MemPtr<uint8_t> bytes(static_cast<uint8_t*>(Shared::MemAlloc(size, false)));
  if (!bytes) return m_ErrorText.Format("Connect. Out of memory 1."), 0;
  int written = 0;
  if (m_pConnectPacket->Write(bytes.get(), size, &written) != 1)
    return m_ErrorText.Format("Connect. Can't create header."), 0;
  // The packet goes out without a length prefix, so the bytes written must match the measured size
  // exactly.
  if (written != size) return m_ErrorText.Format("Connect. Can't create header 2."), 0;
  if (m_pTransport->Send(bytes.get(), size, m_pStop) != size)
    return m_ErrorText.Format("Connect. Can't write header."), 0;
  return 1;
}

// The text is read on acceptance too, so that the next byte starts the stream: a verdict with 5
// bytes of text takes 1 + 4 + 5 = 10 bytes.
int CRawHttpSession::ReadVerdict() {
  uint8_t status = 0;
  if (m_pTransport->Receive(&status, 1, m_pStop) != 1)
    return m_ErrorText.Format("Connect. Can't get connection code 1."), 0;
  uint32_t length = 0;
  if (m_pTransport->ReadInt(length, m_pStop) != 4)
    return m_ErrorText.Format("Connect. Can't get connection code 2."), 0;
  // Checked before allocating, so the server cannot ask for a large block and length + 1 cannot
  // wrap.
  if (length > kMaxVerdictText) return m_ErrorText.Format("Connect. Can't get connection code 3."), 0;
  // Only length bytes are received, so the zero that ends the text for %s comes from the
  // allocation.
  Shared::MemPtr<char> text(static_cast<char*>(Shared::MemAlloc(length + 1, true)));
  if (!text) return m_ErrorText.Format("Connect. Out of memory 3."), 0;
  if (length > 0 &&
      m_pTransport->Receive(text.get(), static_cast<int32_t>(length), m_pStop) != static_cast<int>(length))
    return m_ErrorText.Format("Connect. Can't get connection code 4."), 0;
  m_ErrorText.Format("%s", text.get());
  if (status != 0) return 0;
  NotifySenderConnected();
  ClearError();
  return 1;
}

}  // namespace Transport
