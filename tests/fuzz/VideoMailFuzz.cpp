// Video-mail messages as the video-mail service hands them over: a little-endian header (magic,
// version, first-frame offset, picture description) and frames, each a word of length, time
// step and flags, a header of the message's length and the payload. The input is one message.
//
// Checks: a message that is taken yields frames that lie inside it, each at least a frame word
// further on, with running times that never go back per kind, until the end; the end stays the
// end; and after a rewind the same frames come again.
#include <string>
#include <vector>

#include "tests/fakes/http/VideoMailBuilder.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/SampleMail.h"
#include "transport/Sessions/VideoMail/VMailMessage.h"

namespace {

using namespace Transport;

struct Seen {
  const uint8_t* payload;
  uint16_t length;
  uint32_t time;
  uint32_t video;
  uint32_t key;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> Walk(CVMailMessage& message, const uint8_t* begin, const uint8_t* end) {
  std::vector<Seen> frames;
  uint32_t lastTime[2] = {0, 0};
  const uint8_t* nextWord = begin + kVMailHeaderSize;
  for (;;) {
    VMailFrame frame;
    FUZZ_CHECK(message.GetNextFrame(frame) == 1);
    if (frame.payload == nullptr) break;
    FUZZ_CHECK(frame.payload >= nextWord + kVMailFrameWordSize && frame.payload <= end);
    FUZZ_CHECK(frame.length <= end - frame.payload);
    nextWord = frame.payload + frame.length;
    FUZZ_CHECK(frame.time >= lastTime[frame.video]);
    lastTime[frame.video] = frame.time;
    frames.push_back(Seen{frame.payload, frame.length, frame.time, frame.video, frame.key});
  }
  VMailFrame after;
  FUZZ_CHECK(message.GetNextFrame(after) == 1 && after.payload == nullptr);
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CVMailMessage message;
  if (!message.Assign(std::vector<uint8_t>(data, data + size))) return 0;
  VMailInfo info;
  FUZZ_CHECK(message.GetInfo(info) == 1);
  // The message keeps its own copy; where it lies follows from the first frame, which starts at
  // the first-frame offset (byte 3) and has a header of the length in byte 4.
  VMailFrame first;
  message.GetNextFrame(first);
  message.Rewind();
  if (first.payload == nullptr) return 0;
  const uint8_t* begin = first.payload - data[3] - data[4];
  const std::vector<Seen> frames = Walk(message, begin, begin + size);
  FUZZ_CHECK(message.Rewind() == 1);
  FUZZ_CHECK(Walk(message, begin, begin + size) == frames);
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  const std::vector<Fakes::MailFrame> frames = Testing::SampleMailFrames();
  Fakes::MailLayout wide;
  wide.firstFrame = 16;
  wide.frameHeader = 8;
  wide.audio = false;
  wide.videoChoice = false;
  wide.audioChoice = true;
  return {Fakes::BuildMail(frames), Fakes::BuildMail(frames, wide), Fakes::BuildMail({})};
}
