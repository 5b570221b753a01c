#pragma once
// An uploader site for tests: records every call; StartCapture answers a chosen result.
#include <mutex>
#include <vector>

#include "transport/CaptureSite/UploaderSite.h"

namespace Transport::Testing {

class FakeUploaderSite : public IUploaderSite {
 public:
  explicit FakeUploaderSite(int startResult = 0) : m_startResult(startResult) {}

  int StartCapture() override;
  void OnUploaded(int code) override;
  CDatagramTransport* GetDatagramTransport() override { return nullptr; }
  // Records the item types of the packet (the packet stays the caller's).
  void OnServerPacket(CFramePacket* packet) override;

  int StartCaptureCount() const;
  std::vector<int> UploadedCodes() const;
  // One list of item types per packet received.
  std::vector<std::vector<int>> ServerPacketTypes() const;

 private:
  mutable std::mutex m_lock;
  int m_startResult;
  int m_starts = 0;
  std::vector<int> m_uploaded;
  std::vector<std::vector<int>> m_packets;
};

}  // namespace Transport::Testing
