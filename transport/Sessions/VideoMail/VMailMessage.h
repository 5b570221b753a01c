#pragma once
// One video mail: the recorded message that the video-mail service keeps, fetched whole and
// walked frame by frame. Little-endian, offsets from the start of the message:
//   0  u16  magic 0x4156 (bytes 56 41)
//   2  u8   version (not interpreted)
//   3  u8   offset of the first frame
//   4  u32  description: bits 0-7 frame header length, 8 has audio, 9 has video, 10-19 height,
//           20-29 width, 30 video codec choice (1: video type 2, 0: type 1), 31 audio codec
//           choice (1: audio type 1, 0: type 5)
// Frames follow each other from the first-frame offset:
//   0  u32  frame word: bits 0-15 payload length, 16-29 time delta (ms, added to the running
//           time of the frame's kind), 30 key frame, 31 video (else audio)
//   frame header length: the payload
// A message is checked whole before use: its size, magic, first-frame offset, header length and
// that every frame lies inside it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sync/Event.h"
#include "transport/Sessions/VideoMail/VMailClient.h"

namespace Transport {

inline constexpr uint16_t kVMailMagic = 0x4156;
inline constexpr uint32_t kVMailHeaderSize = 8;
inline constexpr uint32_t kVMailFrameWordSize = 4;

struct VMailFrame {
  const uint8_t* payload = nullptr;  // null at the end of the message
  uint16_t length = 0;
  uint32_t time = 0;  // the running time of the frame's kind, its delta added
  uint32_t video = 0;
  uint32_t key = 0;
};

struct VMailInfo {
  uint8_t version = 0;
  uint32_t hasAudio = 0;
  uint32_t hasVideo = 0;
  uint16_t height = 0;
  uint16_t width = 0;
  uint32_t videoChoice = 0;
  uint32_t audioChoice = 0;
};

class CVMailMessage {
 public:
  virtual ~CVMailMessage() = default;

  // Fetches the message from the service unless one is loaded (or reload is asked): 1 loaded,
  // 0 failed. The client's last error code and text are kept either way.
  int Load(const char* serverUrl, const char* uin, const char* uid, VMailProgress callback, void* userData,
           int reload, const platform::Event* stop = nullptr);
  // Takes the bytes of a message after checking them: 1, or 0 (the message held stays) with an
  // error text.
  int Assign(std::vector<uint8_t> bytes);
  // Back to the first frame with both running times 0: 1, or 0 without message.
  int Rewind();
  // 1, or 0 without message or when the magic is wrong.
  int GetInfo(VMailInfo& info) const;
  // The next frame, or the end (null payload): 1; 0 without message.
  int GetNextFrame(VMailFrame& frame);

  int GetLastErrorCode() const { return m_nLastError; }
  const std::string& GetLastErrorText() const { return m_LastErrorText; }

 private:
  std::vector<uint8_t> m_Bytes;
  size_t m_nCursor = 0;  // the next frame's offset; kNoFrame at the end
  int m_nLastError = 0;
  std::string m_LastErrorText;
  uint32_t m_nVideoTime = 0;
  uint32_t m_nAudioTime = 0;
};

}  // namespace Transport
