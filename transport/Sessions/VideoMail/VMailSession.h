#pragma once
// Plays one video mail: the whole message is fetched from the video-mail service when the
// session is made, then handed out frame by frame, paced by the frames' times. At the end the
// session reports "End of message." (code 1) once and starts over from the first frame with
// new format items. Playback can pause, resume and restart.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "transport/Sessions/Base/Session.h"
#include "transport/Sessions/VideoMail/VMailMessage.h"

namespace Transport {

// The bit rate announced in the video format item of a message.
inline constexpr uint32_t kVMailVideoBitRate = 56600;

// Fetches a message some other way than from the video-mail service (the handheld player asks
// a translator): 1 with the message in `message`, else 0 with the reason (may stay empty).
// progress and userData are the session's own progress report.
using VMailFetch = std::function<int(CVMailMessage& message, VMailProgress progress, void* userData,
                                     const platform::Event* stop, std::string& reason)>;

class CVMailSession : public CSession {
 public:
  // Fetches the message of uin and uid from the service at serverUrl (or through fetch when
  // given); IsConnected tells whether that worked, GetError why not. The stop event ends the
  // fetch and every pacing wait.
  CVMailSession(IUploaderLink* uploader, IPlayerSite* site, const char* serverUrl, const char* uin,
                const char* uid, const platform::Event* stop, CFramePacket* connectPacket,
                VMailFetch fetch = nullptr);
  ~CVMailSession() override;

  // Not offered: false with "SendFrame. VMail not implemented.".
  bool SendFrame(CFramePacket* packet, const platform::Event* stop) override;
  // 0 with the next frame's packet (format items first after a start), or one of these.
  static constexpr int kNoMessage = -2;
  static constexpr int kMessageFailed = -3;
  static constexpr int kEndOfMessage = -4;  // "End of message.", code 1
  static constexpr int kStopped = -5;
  static constexpr int kNoMessageInfo = -6;
  // No memory for an item, the packet, or adding an item to it.
  static constexpr int kNoItem = -7;
  static constexpr int kNoPacket = -8;
  static constexpr int kVideoFormatNotAdded = -9;
  static constexpr int kAudioFormatNotAdded = -10;
  static constexpr int kFrameNotAdded = -11;
  int GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) override;

  // Starts over from the first frame: the message's Rewind result, or 0 without message.
  int Restart();
  // 1 holds the message clock, 0 lets it run on: a pause delays the schedule by its length.
  void Pause(int flag);

 private:
  int Open();
  static int OnProgress(int kind, uint32_t done, uint32_t total, void* session);

  std::string m_ServerUrl;
  std::string m_Uin;
  std::string m_Uid;
  bool m_bHasServerUrl;
  bool m_bHasUin;
  bool m_bHasUid;
  int m_bRestart = 1;
  std::unique_ptr<CVMailMessage> m_pMessage;
  const platform::Event* m_pStop;
  uint32_t m_nStartTick;
  uint32_t m_nPauseTick;
  VMailFetch m_Fetch;
};

}  // namespace Transport
