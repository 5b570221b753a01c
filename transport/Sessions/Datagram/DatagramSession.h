#pragma once
// The session that carries frame items one by one as datagram records through a transport its
// owner supplies (a viewer's from the player site, a sender's from the uploader site). A viewer
// announces the stream formats from the owner's stream description with its first packet, and
// drops non-key video records that do not follow the last accepted one until a key frame comes.
#include <cstdint>
#include <memory>

#include "transport/Sessions/Base/Session.h"
#include "transport/Sessions/Datagram/DatagramTransport.h"

namespace Transport {

// The stream description a player site supplies for the format items. The leading and spare
// bytes are the supplier's own.
struct DatagramStreamInfo {
  uint8_t leading[7] = {};
  int8_t videoType = 0;
  uint8_t spare1 = 0;
  int8_t audioType = 0;
  uint8_t spare2 = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t extra = 0;
};

class CDatagramSession : public CSession {
 public:
  static constexpr int kSequenceModulus = 128;
  static constexpr uint8_t kVideoStreamId = 0;
  static constexpr uint8_t kAudioStreamId = 1;

  // Opens the transport with the stop event; connected when that worked. Without a transport the
  // session stays unconnected with "No datagram transport.". info (may be null) is copied.
  CDatagramSession(IUploaderLink* uploader, CDatagramTransport* transport, int sender,
                   const platform::Event* stop, const DatagramStreamInfo* info);
  ~CDatagramSession() override;

  // Hands every item to the transport as one record: true, or false on failure or stop.
  bool SendFrame(CFramePacket* packet, const platform::Event* stop) override;
  // Waits for a record that passes its checksum. 0 with a packet: the pending formats and the
  // frame item, or only the pending formats (possibly none) for a keep-alive, a dropped video
  // record or another type. Nonzero, without packet: kStopped, or one of these.
  static constexpr int kStopped = 1;
  static constexpr int kTransportFailed = -3;
  static constexpr int kNoMemory = -5;
  static constexpr int kItemNotAdded = -6;
  int GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) override;

 private:
  // Fills record from item; its data may point into body, which then owns the written body.
  bool FillRecord(const CFrameItem* item, DatagramRecord& record, Shared::MemPtr<uint8_t>& body);
  // Puts the pending video and audio format items into items[0] and items[1] and clears the
  // pending flag.
  void TakeFormats(std::unique_ptr<CFrameItem>* items);
  // The frame item for a received record; null for dropped video and for types without one.
  CFrameItem* MakeFrameItem(const DatagramRecord& record);

  DatagramStreamInfo m_Info;
  int m_bFormatsPending = 1;
  CDatagramTransport* m_pTransport;
  int m_nSequence = 0;
};

}  // namespace Transport
