#pragma once
// The capture window's site as the uploader's threads and sessions call it: every call passes the
// gate that the uploader closes as it goes, so that a send or poll thread left running past the
// uploader's bound never calls into a capture window that is gone. Calls through a closed gate do
// nothing and answer -1 or none.
#include "platform/sync/CallGate.h"
#include "transport/CaptureSite/UploaderSite.h"

namespace Transport {

class CGatedUploaderSite : public IUploaderSite {
 public:
  // site is the capture window's (not owned; may be null, then every call does nothing).
  explicit CGatedUploaderSite(IUploaderSite* site) : m_site(site) {}

  // No call enters from now on; one inside (on another thread) is waited for up to timeoutMs.
  bool Close(uint32_t timeoutMs) { return m_gate.Close(timeoutMs); }
  platform::CallGate& Gate() { return m_gate; }

  int StartCapture() override {
    int result = -1;
    Run([&] { result = m_site->StartCapture(); });
    return result;
  }
  void OnUploaded(int code) override {
    Run([&] { m_site->OnUploaded(code); });
  }
  CDatagramTransport* GetDatagramTransport() override {
    CDatagramTransport* transport = nullptr;
    Run([&] { transport = m_site->GetDatagramTransport(); });
    return transport;
  }
  void OnServerPacket(CFramePacket* packet) override {
    Run([&] { m_site->OnServerPacket(packet); });
  }

 private:
  template <class Call>
  void Run(Call&& call) {
    if (m_site != nullptr) m_gate.Run(call);
  }

  IUploaderSite* m_site;
  platform::CallGate m_gate;
};

}  // namespace Transport
