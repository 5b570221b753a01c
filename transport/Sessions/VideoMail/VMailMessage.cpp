/*
 * Checks a fetched video message and hands out its frames in order. Load gets the bytes through a
 * client and passes them to Assign, which has the whole chain of frames walked before it keeps
 * them; GetNextFrame relies on that and reads at its cursor without bounds checks. Rewind puts the
 * cursor on the first frame and sets both running times to 0, since frame times are sums of steps.
 */
#include "transport/Sessions/VideoMail/VMailMessage.h"

#include <utility>

#include "transport/Packet/ByteOrder.h"

namespace Transport {
namespace {

constexpr size_t kNoFrame = static_cast<size_t>(-1);

uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t FrameHeaderLength(const std::vector<uint8_t>& bytes) { return LoadLE32(bytes.data() + 4) & 0xFF; }

// The reason a message cannot be used, or null.
const char* CheckMessage(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kVMailHeaderSize || bytes.size() > kVMailMaxMessageBytes) return "Bad message size";
  if (LoadLE16(bytes.data()) != kVMailMagic) return "Not a video message";
  const size_t first = bytes[3];
  if (first < kVMailHeaderSize || first > bytes.size()) return "Bad first frame offset";
  const uint32_t header = FrameHeaderLength(bytes);
  if (header < kVMailFrameWordSize) return "Bad frame header length";
  // A step is at least kVMailFrameWordSize bytes, as the header length was checked above, so the
  // walk ends. An offset equal to the size passes as a message without frames.
  for (size_t at = first; at < bytes.size();) {
    if (bytes.size() - at < kVMailFrameWordSize) return "Frame outside the message";
    const size_t frameSize = header + (LoadLE32(bytes.data() + at) & 0xFFFF);
    if (frameSize > bytes.size() - at) return "Frame outside the message";
    at += frameSize;
  }
  return nullptr;
}

}  // namespace

int CVMailMessage::Load(const char* serverUrl, const char* uin, const char* uid, VMailProgress callback,
                        void* userData, int reload, const platform::Event* stop) {
  if (!m_Bytes.empty() && !reload) return 1;
  CVMailClient client;
  client.Init(serverUrl, callback, userData);
  client.SetStop(stop);
  std::vector<uint8_t> bytes;
  const int fetched = client.Get(uin, uid, bytes);
  m_nLastError = client.GetLastErrorCode();
  m_LastErrorText = client.GetLastErrorText();
  return fetched ? Assign(std::move(bytes)) : 0;
}

int CVMailMessage::Assign(std::vector<uint8_t> bytes) {
  // A message that fails the check leaves the one already held, and its cursor, untouched.
  if (const char* reason = CheckMessage(bytes)) {
    m_LastErrorText = reason;
    return 0;
  }
  m_Bytes = std::move(bytes);
  return Rewind();
}

int CVMailMessage::Rewind() {
  if (m_Bytes.empty()) return 0;
  m_nVideoTime = m_nAudioTime = 0;
  const size_t first = m_Bytes[3];
  m_nCursor = first < m_Bytes.size() ? first : kNoFrame;
  return 1;
}

int CVMailMessage::GetInfo(VMailInfo& info) const {
  if (m_Bytes.empty() || LoadLE16(m_Bytes.data()) != kVMailMagic) return 0;
  const uint32_t description = LoadLE32(m_Bytes.data() + 4);
  info.version = m_Bytes[2];
  info.hasAudio = (description >> 8) & 1;
  info.hasVideo = (description >> 9) & 1;
  info.height = static_cast<uint16_t>((description >> 10) & 0x3FF);
  info.width = static_cast<uint16_t>((description >> 20) & 0x3FF);
  info.videoChoice = (description >> 30) & 1;
  info.audioChoice = description >> 31;
  return 1;
}

int CVMailMessage::GetNextFrame(VMailFrame& frame) {
  frame = VMailFrame{};
  if (m_Bytes.empty()) return 0;
  // Past the last frame the result is still 1, with an empty frame; 0 means that no message is
  // loaded.
  if (m_nCursor == kNoFrame) return 1;
  // For example, 0xC0280010 is a video key frame of 16 bytes, 40 after the video frame before it.
  // The payload points into the message's own bytes, so it must not be used after another message
  // is assigned.
  const uint32_t word = LoadLE32(m_Bytes.data() + m_nCursor);
  const size_t payload = m_nCursor + FrameHeaderLength(m_Bytes);
  frame.payload = m_Bytes.data() + payload;
  frame.length = static_cast<uint16_t>(word & 0xFFFF);
  frame.key = (word >> 30) & 1;
  frame.video = word >> 31;
  const size_t next = payload + frame.length;
  m_nCursor = next < m_Bytes.size() ? next : kNoFrame;
  uint32_t& running = frame.video ? m_nVideoTime : m_nAudioTime;
  running += (word >> 16) & 0x3FFF;
  frame.time = running;
  return 1;
}

}  // namespace Transport
