#pragma once
// Base class of the stream sessions; each links to a single source or sink of frame packets.
// Subclasses connect inside their constructor and record whether that worked; whoever made the
// session checks IsConnected and either keeps or deletes it. Deleting a session disconnects.
//
// SendFrame and GetFrame give up when the stop event (the owner's disconnect event) is set.
#include <cstdint>
#include <memory>

#include "platform/sync/Event.h"
#include "shared/Memory.h"
#include "transport/Packet/FramePacket.h"
#include "transport/Sessions/Base/PlayerSite.h"
#include "transport/Sessions/Base/SharedErrorText.h"
#include "transport/Sessions/Base/UploaderLink.h"
#include "transport/Sessions/Handshake/Bv2Handshake.h"
#include "transport/Sessions/Handshake/SessionCipher.h"

namespace Transport {

class CSession {
 public:
  static constexpr int kReceiveBufferSize = 1000000;

  // sender: nonzero for a sending (uploader) session. The session owns connectPacket (may be
  // null). uploader and site are not owned; either may be null.
  CSession(IUploaderLink* uploader, IPlayerSite* site, int sender, CFramePacket* connectPacket,
           int32_t packetVersion);
  virtual ~CSession();
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  // Writes one packet (still the caller's): true on success.
  virtual bool SendFrame(CFramePacket* packet, const platform::Event* stop) = 0;
  // 0 with a new packet in `packet` (it may be empty when nothing arrived yet), or nonzero when
  // no further packet will come.
  virtual int GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) = 0;
  // The picture size, kSizeUnknown until the session knows it.
  static constexpr int kSizeUnknown = -1;
  virtual int GetVideoWidth() { return kSizeUnknown; }
  virtual int GetVideoHeight() { return kSizeUnknown; }
  virtual int HasAudio() { return 0; }
  // A clip-file writer stores the stream's duration here.
  virtual void Finish() {}
  virtual int ReaderControl(int) { return 0; }
  // How far a clip's transport has come: the bytes available (downloaded) so far, the total bytes
  // and the read position. 0 with the three; kNoTransport for sessions without such a transport.
  static constexpr int kNoTransport = -1;
  virtual int GetProgress([[maybe_unused]] int64_t& available, [[maybe_unused]] int64_t& total,
                          [[maybe_unused]] int64_t& position) {
    return kNoTransport;
  }
  virtual void SetRate(double) {}
  // Furthest time received, duration and position, in milliseconds: 0, or kNoTimes for a
  // session that keeps none.
  static constexpr int kNoTimes = -1;
  virtual int GetTimes(uint64_t& /*furthest*/, uint64_t& /*duration*/, uint64_t& /*position*/) {
    return kNoTimes;
  }
  // 0 with the time landed on, or a negative code (kCannotSeek for a session that cannot).
  static constexpr int kCannotSeek = -1;
  virtual int SeekToTime(int64_t /*timeMs*/, int64_t& /*actualMs*/) { return kCannotSeek; }

  int IsConnected() const { return m_bConnected; }
  // The last failure's text; the loader copies it into its own.
  CSharedErrorText& GetError() { return m_ErrorText; }

 protected:
  // Tells the uploader, when there is one, that the server accepted this sending session.
  void NotifySenderConnected();
  // Empties the error text (a connected session carries none).
  void ClearError() { m_ErrorText.Format(nullptr); }

  CSharedErrorText m_ErrorText;
  int32_t m_nPacketVersion;
  CBv2Handshake m_Handshake;
  Shared::MemPtr<uint8_t> m_pReceiveBuffer;
  int m_bSender;
  int m_nReceiveBufferSize = kReceiveBufferSize;
  int m_bConnected = 0;
  std::unique_ptr<CFramePacket> m_pConnectPacket;
  IPlayerSite* m_pPlayerSite;
  IUploaderLink* m_pUploader;
  // Null when no session key could be made; nothing that needs the key may then go out.
  std::unique_ptr<ISessionCipher> m_pCipher;
};

}  // namespace Transport
