/*
 * Records what the uploader reports, under one mutex, and hands tests copies of the record.
 */
#include "transport/CaptureSite/testing/FakeUploaderSite.h"

#include "transport/Packet/FramePacket.h"

namespace Transport::Testing {

int FakeUploaderSite::StartCapture() {
  std::lock_guard<std::mutex> hold(m_lock);
  ++m_starts;
  return m_startResult;
}

void FakeUploaderSite::OnUploaded(int code) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_uploaded.push_back(code);
}

void FakeUploaderSite::OnServerPacket(CFramePacket* packet) {
  std::vector<int> types;
  // Only the item types are kept, as the packet stays the caller's and may be gone when a test
  // looks. A null packet still adds an entry, an empty list.
  for (int i = 0; packet != nullptr && i < packet->GetCount(); ++i)
    types.push_back(packet->GetItem(i)->GetType());
  std::lock_guard<std::mutex> hold(m_lock);
  m_packets.push_back(std::move(types));
}

int FakeUploaderSite::StartCaptureCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_starts;
}

std::vector<int> FakeUploaderSite::UploadedCodes() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_uploaded;
}

std::vector<std::vector<int>> FakeUploaderSite::ServerPacketTypes() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_packets;
}

}  // namespace Transport::Testing
