#pragma once
// The player site as the loader's thread and its sessions call it: every call passes the gate
// that the loader closes as it goes, so that a loader thread or session thread left running past
// the loader's bound never calls into an owner that is gone. Calls through a closed gate do
// nothing and answer 0 or none.
#include "platform/sync/CallGate.h"
#include "transport/Sessions/Base/PlayerSite.h"

namespace Transport {

class CGatedPlayerSite : public IPlayerSite {
 public:
  // site is the owner's (not owned; may be null, then every call does nothing).
  explicit CGatedPlayerSite(IPlayerSite* site) : m_site(site) {}

  // No call enters from now on; one inside (on another thread) is waited for up to timeoutMs.
  bool Close(uint32_t timeoutMs) { return m_gate.Close(timeoutMs); }
  platform::CallGate& Gate() { return m_gate; }

  void OnLoadedVideo(int width, int height) override {
    Run([&] { m_site->OnLoadedVideo(width, height); });
  }
  void OnLoadedAudio(const uint8_t* pcm, int length) override {
    Run([&] { m_site->OnLoadedAudio(pcm, length); });
  }
  void OnStats(int frameRateMilli, int videoBitRate, int audioBitRate) override {
    Run([&] { m_site->OnStats(frameRateMilli, videoBitRate, audioBitRate); });
  }
  void OnConnected() override {
    Run([&] { m_site->OnConnected(); });
  }
  void OnDisconnected() override {
    Run([&] { m_site->OnDisconnected(); });
  }
  void OnNoAccess(int code) override {
    Run([&] { m_site->OnNoAccess(code); });
  }
  void OnEndOfStream() override {
    Run([&] { m_site->OnEndOfStream(); });
  }
  void OnBuffering(int percent) override {
    Run([&] { m_site->OnBuffering(percent); });
  }
  int GetPlayOnConnect() override {
    int play = 0;
    Run([&] { play = m_site->GetPlayOnConnect(); });
    return play;
  }
  void* GetWindow() override {
    void* window = nullptr;
    Run([&] { window = m_site->GetWindow(); });
    return window;
  }
  CDatagramTransport* GetDatagramTransport() override {
    CDatagramTransport* transport = nullptr;
    Run([&] { transport = m_site->GetDatagramTransport(); });
    return transport;
  }
  const DatagramStreamInfo* GetDatagramSettings() override {
    const DatagramStreamInfo* settings = nullptr;
    Run([&] { settings = m_site->GetDatagramSettings(); });
    return settings;
  }

 private:
  template <class Call>
  void Run(Call&& call) {
    if (m_site != nullptr) m_gate.Run(call);
  }

  IPlayerSite* m_site;
  platform::CallGate m_gate;
};

}  // namespace Transport
