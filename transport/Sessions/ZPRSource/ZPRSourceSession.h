#pragma once
// The session over a relay server's media connection: a viewer (view flag 1) turns each relay
// frame into a frame packet, a capture client (view flag 0) sends every frame item of a packet as
// a relay frame of its own. The first packet after an open also carries the stream formats the
// relay's frames always have: video type 9 at 160 x 120 and audio type 1.
#include <cstdint>
#include <memory>
#include <string>

#include "transport/Sessions/Base/Session.h"
#include "transport/Sessions/ZPRSource/ZPRSource.h"

namespace Transport {

class CZPRSourceSession : public CSession {
 public:
  // The formats announced by the first packet after an open.
  static constexpr uint16_t kVideoType = 9;
  static constexpr uint16_t kVideoWidth = 160;
  static constexpr uint16_t kVideoHeight = 120;
  static constexpr uint32_t kVideoExtra = 57600;
  static constexpr uint16_t kAudioType = 1;
  static constexpr int kSoundHeaderSize = 4;

  // Copies the texts, then opens the connection; IsConnected tells whether that worked.
  CZPRSourceSession(IUploaderLink* uploader, IPlayerSite* site, const char* address, const char* user,
                    const char* password, const char* channel, const platform::Event* stop,
                    CFramePacket* connectPacket, int viewFlag, const RelayLimits& limits = RelayLimits());
  ~CZPRSourceSession() override;

  // 1 or 0.
  int Open();
  // Sends each video and audio frame item of the packet, in order, as a relay frame: true when
  // all went out (also for a packet without any), false at the first that did not.
  bool SendFrame(CFramePacket* packet, const platform::Event* stop) override;
  // 0 with a packet, or one of these.
  static constexpr int kNotOpen = -2;
  static constexpr int kNoFrame = -3;  // the relay connection failed or sent a bad length
  static constexpr int kNoMemory = -6;
  static constexpr int kVideoFormatNotAdded = -8;
  static constexpr int kAudioFormatNotAdded = -9;
  static constexpr int kFrameNotAdded = -11;
  // Frames with nothing to show are skipped.
  int GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) override;
  // Forwards an input command on a connection of its own; kNoConnection without one.
  static constexpr int kNoConnection = -1;
  int SendInput(const char* text);

 private:
  int SendSound(const CFrameItem* item);

  std::string m_Address;
  std::string m_User;
  std::string m_Password;
  std::string m_Channel;
  std::unique_ptr<CZPRSource> m_pZPRSource;
  // One receive record for every GetFrame: 64 KiB, too large for a thread's stack.
  std::unique_ptr<ReceivedFrame> m_pFrame;
  const platform::Event* m_pStop;
  int m_bFormatsPending = 1;
  int m_bView;
  RelayLimits m_Limits;
};

}  // namespace Transport
