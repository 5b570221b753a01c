#pragma once
// The session of loader mode 5: plays the frames a camera station sends over a telephone line.
// The link dials the station and fetches one frame per request; the session turns each frame
// into a frame packet (a video format item of type 9 first, then the frame).
//
// The session also hears the driver's call states. They arrive on the driver's threads and are
// queued; GetFrame, on the loader's thread, acts on them: an established call reaches the player
// as OnConnected and sends the rate, and a call that ends (hung up, dropped, or a failed line or
// ring) ends the session the way a dropped connection ends any session: GetFrame fails with
// "Call ended." and the loader tells the player.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/sync/Event.h"
#include "shared/Memory.h"
#include "transport/Modem/ModemLink.h"
#include "transport/Modem/ModemTimings.h"
#include "transport/Sessions/Base/Session.h"

namespace Transport {

class CModemSession : public CSession, public ITransportListener {
 public:
  // The format announced before the first frame.
  static constexpr uint16_t kVideoType = 9;
  static constexpr uint16_t kWidth = 128;
  static constexpr uint16_t kHeight = 128;
  static constexpr uint32_t kBitRate = 56600;
  // Call states kept until the loader's thread takes them; older ones give way.
  static constexpr size_t kMaxQueuedStates = 16;

  // Connects at once: params is the link's parameter text, stop the owner's disconnect event
  // (not owned), connectPacket owned from here on. IsConnected tells whether dialling began.
  CModemSession(IUploaderLink* uploader, IPlayerSite* site, const char* params, platform::Event* stop,
                CFramePacket* connectPacket, const ModemTimings& timings = {});
  ~CModemSession() override;

  // Sending is not offered: "SendFrame. ZPR not implemented." and false.
  bool SendFrame(CFramePacket* packet, const platform::Event* stop) override;
  // Waits for the next frame: 0 with a packet, or one of these.
  static constexpr int kNotOpened = -2;
  static constexpr int kLinkFailed = -3;
  static constexpr int kStopped = -4;
  static constexpr int kCallEnded = -5;
  static constexpr int kNoFrameItem = -7;  // no memory for the frame item
  static constexpr int kNoPacket = -8;
  static constexpr int kFormatNotAdded = -9;
  static constexpr int kFrameNotAdded = -11;
  int GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) override;

  // Makes the link and dials: 1, or 0 with the error text set.
  int Open();
  // Passes user input to the station: 0, kNoLink.
  static constexpr int kNoLink = -1;
  int SendInput(const char* text);

  // The driver's reports. OnCallState may come from any thread and only queues the state.
  int OnTransportOpen(CDatagramTransport*, const platform::Event*) override { return 1; }
  void OnCallState(int state) override;
  void OnCallerId(const char*) override {}
  void OnBlockReceived(int) override {}

 private:
  // Acts on the queued call states, on the loader's thread: false once the call has ended.
  bool TakeCallStates();

  Shared::MemPtr<char> m_params;
  platform::Event* m_stop;
  int m_formatPending = 1;
  ModemTimings m_timings;
  std::unique_ptr<ModemFrame> m_frame;

  std::mutex m_stateLock;
  std::deque<int> m_states;  // guarded by m_stateLock
  bool m_callBegun = false;  // loader's thread only
  bool m_callEnded = false;

  // Last, so that it goes first: its driver reports to the members above until it is gone.
  std::unique_ptr<CModemLink> m_link;
};

}  // namespace Transport
