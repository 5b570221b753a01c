// What a camera station's modem sends down the serial line: command-mode result lines, and in
// data mode framed, escaped blocks with their checksum byte. The input gives the receive ring's
// size (first byte, so that small rings overflow), when the blocks are taken (second byte, bit
// 0: as each completes, else all at the end, as a slow reader would) and the line's bytes.
// Blocks are taken as the modem driver takes them: a block whose framing is lost resets the
// receiver.
//
// Checks: result lines hold no CR LF and fit their buffer; while the receiver counts a
// complete block, the ring holds its start and its end (an overflow never cuts a held block);
// every payload read, framed again as a station frames it, reads back the same.
#include <string>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "transport/Modem/BlockReceiver.h"
#include "transport/Modem/ByteRing.h"
#include "transport/Modem/ModemBlock.h"
#include "transport/Modem/ResultLines.h"

namespace {

using namespace Transport;

std::vector<uint8_t> Payload(const std::string& bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A payload framed as the station frames it reads back unchanged from a ring of its own.
void CheckReframes(const std::vector<uint8_t>& payload) {
  const std::vector<uint8_t> block = MakeCheckedBlock(payload.data(), payload.size());
  ByteRing ring(block.size());
  BlockReceiver receiver(ring);
  BlockReceiver::Event last = BlockReceiver::Event::None;
  for (uint8_t byte : block) last = receiver.Feed(byte);
  FUZZ_CHECK(last == BlockReceiver::Event::BlockComplete);
  std::vector<uint8_t> back(payload.size() + 1);
  FUZZ_CHECK(ReadModemBlock(ring, back.data(), static_cast<int>(back.size())) ==
             static_cast<int>(payload.size()));
  back.resize(payload.size());
  FUZZ_CHECK(back == payload);
}

// Takes the oldest complete block the way the modem driver does.
void TakeBlock(ByteRing& ring, BlockReceiver& receiver) {
  std::vector<uint8_t> out(ring.Size());
  const int result = ReadModemBlock(ring, out.data(), static_cast<int>(out.size()));
  // The receiver counted a complete block: its start and end are in the ring.
  FUZZ_CHECK(result != kBlockNoBegin && result != kBlockNoEnd);
  receiver.BlockTaken();
  if (result == kBlockNoChecksum) receiver.Reset();
  if (result < 0) return;
  out.resize(static_cast<size_t>(result));
  CheckReframes(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::InputReader input(data, size);
  ByteRing ring(16 + size_t{input.Byte()} * 8);
  const bool takeAtOnce = (input.Byte() & 1) != 0;
  const std::string_view line = input.Rest();

  ResultLines lines;
  for (char c : line) {
    if (!lines.Feed(static_cast<uint8_t>(c))) continue;
    FUZZ_CHECK(lines.Line().find("\r\n") == std::string::npos);
    FUZZ_CHECK(lines.Line().size() < ResultLines::kMaxBuffer);
  }

  BlockReceiver receiver(ring);
  for (char c : line) {
    const BlockReceiver::Event event = receiver.Feed(static_cast<uint8_t>(c));
    FUZZ_CHECK(ring.Size() <= ring.Capacity());
    if (takeAtOnce && event == BlockReceiver::Event::BlockComplete) TakeBlock(ring, receiver);
  }
  while (receiver.Blocks() > 0) TakeBlock(ring, receiver);
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // A station's answer to a call and two frame blocks: a key frame and a datagram record.
  std::string line = "\r\nCONNECT 57600\r\n";
  std::string frame =
      std::string("\x05\x00\x00\x80", 4) + "+\xC0\xC1\xDB\r" + std::string("\x01\x02\x03\x04", 4);
  for (const std::string& payload :
       {frame, std::string("\x04\x00\x00\x00\x00\x01\x00\x00\x00\x02", 10) + "data"}) {
    const std::vector<uint8_t> block = MakeCheckedBlock(Payload(payload).data(), payload.size());
    line.append(block.begin(), block.end());
  }
  line += "+++\r\nNO CARRIER\r\n";
  return {SeedWriter().Byte(255).Byte(1).Bytes(line).Text(), SeedWriter().Byte(4).Byte(0).Bytes(line).Text()};
}
