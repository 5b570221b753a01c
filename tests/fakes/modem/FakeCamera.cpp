/*
 * Answers text commands that arrive as modem blocks with frames a test has queued. The constructor
 * hooks OnBlock into the modem, whose thread then runs it while the test queues frames and reads
 * the recorded texts. One lock guards both, and each block received wakes WaitForText.
 */
#include "tests/fakes/modem/FakeCamera.h"

#include <algorithm>
#include <chrono>

namespace Fakes {

FakeCamera::FakeCamera(FakeModem& modem) : modem_(modem) {
  modem_.SetBlockHandler([this](const Bytes& payload) { OnBlock(payload); });
}

// Waits for an OnBlock in progress to return, so the modem no longer calls into this object when
// its members go.
FakeCamera::~FakeCamera() { modem_.SetBlockHandler(nullptr); }

Bytes FakeCamera::MakeFrame(uint8_t number, bool key, size_t pictureBytes) {
  Bytes frame{number, 0x00, 0x00, static_cast<uint8_t>(key ? 0x80 : 0x00)};
  // Picture bytes that include the framing and escape values, so the frames exercise escaping.
  const uint8_t pattern[] = {'+', 0xC0, 0xC1, 0xDB, '\r', 'p', 0x00};
  // With 9 picture bytes the seven values are followed by '+' and 0xC0, and the whole frame is 4 +
  // 9 + 4 = 17 bytes.
  for (size_t i = 0; i < pictureBytes; ++i) frame.push_back(pattern[i % sizeof pattern]);
  frame.insert(frame.end(), {'T', 'A', 'I', 'L'});
  return frame;
}

void FakeCamera::Queue(const Bytes& payload) {
  std::lock_guard<std::mutex> hold(lock_);
  queue_.push_back(payload);
}

void FakeCamera::SetAnswering(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  answering_ = on;
}

void FakeCamera::OnBlock(const Bytes& payload) {
  const std::string text(payload.begin(), payload.end());
  Bytes reply;
  bool send = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    texts_.push_back(text);
    // A "get" that finds the queue empty is not remembered: a frame queued later waits for the
    // next "get".
    if (text == "get" && answering_ && !queue_.empty()) {
      reply = queue_.front();
      queue_.pop_front();
      send = true;
    }
  }
  changed_.notify_all();
  if (send) modem_.SendBlock(reply);
}

std::vector<std::string> FakeCamera::Texts() {
  std::lock_guard<std::mutex> hold(lock_);
  return texts_;
}

int FakeCamera::Count(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(std::count(texts_.begin(), texts_.end(), text));
}

bool FakeCamera::WaitForText(const std::string& text, int count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                           [&] { return std::count(texts_.begin(), texts_.end(), text) >= count; });
}

}  // namespace Fakes
