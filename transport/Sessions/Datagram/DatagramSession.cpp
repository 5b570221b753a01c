/*
 * Turns frame items into numbered, checksummed records when sending, and received records back
 * into frame packets when viewing. Sending runs each item through FillRecord, then numbers it,
 * checksums it and hands it to the transport. Receiving waits on the transport's ready event,
 * discards records whose checksum differs, and joins any pending format items with what
 * MakeFrameItem returns. Both directions use m_nSequence, as the last number sent or the last
 * video number accepted, so one session object should serve one direction. The transport is
 * borrowed and is not deleted here.
 */
#include "transport/Sessions/Datagram/DatagramSession.h"

#include "shared/LogHook.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"

namespace Transport {

// A missing transport or a refused open still yields an object, so callers must test the connected
// state afterwards.
CDatagramSession::CDatagramSession(IUploaderLink* uploader, CDatagramTransport* transport, int sender,
                                   const platform::Event* stop, const DatagramStreamInfo* info)
    : CSession(uploader, nullptr, sender, nullptr, kNetworkVersion), m_pTransport(transport) {
  if (m_pTransport == nullptr) {
    m_ErrorText.Format("No datagram transport.");
  } else {
    m_bConnected = m_pTransport->Open(stop) != 0 ? 1 : 0;
    if (m_bConnected) {
      NotifySenderConnected();
      ClearError();
    }
  }
  // Without info both stream types stay 0, and TakeFormats then adds no format items.
  if (info != nullptr) m_Info = *info;
}

CDatagramSession::~CDatagramSession() = default;

// Items go out one at a time, so on failure or stop the items before that point have already been
// handed to the transport.
bool CDatagramSession::SendFrame(CFramePacket* packet, const platform::Event* stop) {
  Shared::LogScope("CDatagramSession::SendFrame");
  if (packet == nullptr) return m_ErrorText.Format("SendFrame. Internal error 1."), false;
  if (m_pTransport == nullptr) return m_ErrorText.Format("SendFrame. Internal error 2."), false;
  for (int i = 0; i < packet->GetCount(); ++i) {
    if (stop != nullptr && stop->IsSet()) return m_ErrorText.Format("Stopped."), false;
    const CFrameItem* item = packet->GetItem(i);
    if (item == nullptr) return m_ErrorText.Format("SendFrame. Internal error 3."), false;
    DatagramRecord record;
    // Declared outside FillRecord because record.data may point into it until SendRecord returns.
    Shared::MemPtr<uint8_t> body;
    if (!FillRecord(item, record, body)) return m_ErrorText.Format("SendFrame. Internal error 4."), false;
    // The first record gets number 1, and 127 is followed by 0. The number must be set before the
    // checksum, which covers the sequence byte.
    m_nSequence = (m_nSequence + 1) % kSequenceModulus;
    record.sequence = static_cast<uint8_t>(m_nSequence);
    record.checksum = DatagramChecksum(record);
    if (m_pTransport->SendRecord(record, stop) < 0) return false;
  }
  return true;
}

// Media frames lend their own data pointer without a copy, so the item must outlive the record.
// Other items are serialised into body.
bool CDatagramSession::FillRecord(const CFrameItem* item, DatagramRecord& record,
                                  Shared::MemPtr<uint8_t>& body) {
  record.type = static_cast<uint8_t>(item->GetType());
  if (item->GetType() == kItemVideoFrame || item->GetType() == kItemAudioFrame) {
    const auto* frame = static_cast<const CMediaFrameItem*>(item);
    record.flags = frame->IsKeyFrame() ? DatagramRecord::kKeyFlag : 0;
    record.data = frame->GetData();
    // A null pointer or a length of zero or less becomes 0, so a negative int never turns into a
    // huge unsigned length.
    record.length =
        frame->GetData() != nullptr && frame->GetLength() > 0 ? static_cast<uint32_t>(frame->GetLength()) : 0;
    return true;
  }
  const int size = item->Size();
  if (size < 0) return false;
  // An item without a body, such as a keep-alive, travels as a bare header.
  if (size == 0) return true;
  body.reset(static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(size), false)));
  // A write of any other size than announced counts as a failure.
  if (!body || item->Write(body.get(), size) != size) return false;
  record.data = body.get();
  record.length = static_cast<uint32_t>(size);
  return true;
}

// The packet is cleared first and assigned only at the very end, so each nonzero return leaves it
// null.
int CDatagramSession::GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) {
  packet.reset();
  if (m_pTransport == nullptr)
    return m_ErrorText.Format("GetFrame. Can't get datagram frame."), kTransportFailed;
  platform::Event* ready = m_pTransport->ReadyEvent();
  if (ready == nullptr) return m_ErrorText.Format("GetFrame. Can't get datagram frame."), kTransportFailed;
  // The stop event is a manual-reset event: the wait leaves it set.
  auto* stopEvent = const_cast<platform::Event*>(stop);
  for (;;) {
    // Index 1 is the ready event; any other result ends the call as stopped.
    if (platform::WaitAny({stopEvent, ready}, platform::kInfinite) != 1) return kStopped;
    DatagramRecord record;
    Shared::MemPtr<uint8_t> block;
    const int received = m_pTransport->ReceiveRecord(record, block, stop);
    if (received < 0) return m_ErrorText.Format("GetFrame. Can't get datagram frame."), kTransportFailed;
    // Nothing waiting, or a damaged record: wait again. This comes before TakeFormats and
    // MakeFrameItem, so a bad record neither uses up the formats nor moves the sequence.
    if (received == 0 || DatagramChecksum(record) != record.checksum) continue;

    std::unique_ptr<CFrameItem> items[3];
    TakeFormats(items);
    items[2].reset(MakeFrameItem(record));
    // record.data points into this block, so it may be released only after MakeFrameItem has used
    // it.
    block.reset();
    auto made = std::unique_ptr<CFramePacket>(new (std::nothrow) CFramePacket(kNetworkVersion));
    if (!made) return m_ErrorText.Format("GetFrame. Out of memory."), kNoMemory;
    for (auto& item : items) {
      // Slots stay null for formats already announced and for dropped records; with all three null
      // the packet is empty but still returned with 0.
      if (!item) continue;
      if (made->AddItem(item) != 1) return kItemNotAdded;
    }
    packet = std::move(made);
    return 0;
  }
}

void CDatagramSession::TakeFormats(std::unique_ptr<CFrameItem>* items) {
  if (!m_bFormatsPending) return;
  // Cleared on the first call, so a session announces its formats once.
  m_bFormatsPending = 0;
  if (m_Info.videoType != 0)
    items[0].reset(new (std::nothrow)
                       CVideoFormatItem(static_cast<uint16_t>(m_Info.videoType), m_Info.width, m_Info.height,
                                        nullptr, 0, kVideoStreamId, m_Info.extra));
  if (m_Info.audioType != 0)
    items[1].reset(new (std::nothrow)
                       CAudioFormatItem(static_cast<uint16_t>(m_Info.audioType), kAudioStreamId));
}

// With 2 accepted last, a non-key video record numbered 5 is dropped because 3 is expected. A key
// record numbered 5 is taken and sets m_nSequence to 5, after which a non-key 6 passes. Audio
// neither checks nor changes the number. The caller owns the returned item.
CFrameItem* CDatagramSession::MakeFrameItem(const DatagramRecord& record) {
  const int key = (record.flags & DatagramRecord::kKeyFlag) != 0 ? 1 : 0;
  const int sequence = record.sequence & DatagramRecord::kSequenceMask;
  const int length = static_cast<int>(record.length);
  if (record.type == kItemVideoFrame) {
    if (!key && sequence != (m_nSequence + 1) % kSequenceModulus) return nullptr;
    m_nSequence = sequence;
    return new (std::nothrow) CVideoFrameItem(record.data, length, key, kVideoStreamId);
  }
  if (record.type == kItemAudioFrame)
    return new (std::nothrow) CAudioFrameItem(record.data, length, key, kAudioStreamId);
  return nullptr;
}

}  // namespace Transport
