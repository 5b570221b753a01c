#pragma once
// The camera station behind the fake modem: the peer of the modem link. Each block it receives is
// one text command ("rt=...", "get", "br=...", "stop" or user input). It answers each "get" with
// the next frame block the test queued; a frame is
//   frame number (0..31), two bytes, flags (bit 7: key frame), picture bytes, 4 trailing bytes.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/modem/FakeModem.h"

namespace Fakes {

class FakeCamera {
 public:
  static constexpr size_t kTrailerBytes = 4;

  // Takes over the modem's block handler until destroyed.
  explicit FakeCamera(FakeModem& modem);
  ~FakeCamera();
  FakeCamera(const FakeCamera&) = delete;
  FakeCamera& operator=(const FakeCamera&) = delete;

  // A frame block's payload with pictureBytes bytes of picture after the 4-byte head.
  static Bytes MakeFrame(uint8_t number, bool key, size_t pictureBytes);
  // The part of a frame the player gets: everything but the trailing 4 bytes.
  static Bytes Picture(const Bytes& frame) { return Bytes(frame.begin(), frame.end() - kTrailerBytes); }

  // Payloads sent, one per "get", in queue order.
  void Queue(const Bytes& payload);
  // While off, "get" is noted but not answered.
  void SetAnswering(bool on);

  std::vector<std::string> Texts();
  int Count(const std::string& text);
  // Waits until `text` has been received `count` times.
  bool WaitForText(const std::string& text, int count, int timeoutMs);

 private:
  void OnBlock(const Bytes& payload);

  FakeModem& modem_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Bytes> queue_;
  bool answering_ = true;
  std::vector<std::string> texts_;
};

}  // namespace Fakes
