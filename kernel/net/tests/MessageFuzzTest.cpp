// Random and mutated bytes fed to the message reader, both to the body reader of every class
// and to a socket pipe's frame reader. The body reader must accept exactly the bodies whose
// fields are all there, as an independent walk of the field layout tells; under the sanitizers
// this also shows that no input reads out of bounds, leaks or hangs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "LoopbackPeer.h"
#include "kernel/net/SocketPipe.h"

using namespace ZPRKernel;
using namespace ZPRKernel::Testing;

namespace {

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  const Message* samples[] = {new AttributesMessage(0), new CallMessage("Login", "u=\"a\" p=\"b\" "),
                              new PropertyMessage("Settings", "fps=\"5\" "), new AsyncMessage(0)};
  const int types[] = {1, 7, 6, 10};
  for (int i = 0; i < 4; ++i) {
    auto body = Message::WriteBody(*samples[i]);
    std::string frame;
    frame += static_cast<char>(0);
    frame += static_cast<char>(types[i]);
    const uint32_t n = body->GetLength();
    frame += static_cast<char>(n >> 24);
    frame += static_cast<char>(n >> 16);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n);
    frame.append(reinterpret_cast<const char*>(body->GetBytes()), n);
    seeds.push_back(frame);
    delete samples[i];
  }
  return seeds;
}

std::string Mutate(std::string s, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    const size_t at = rng() % s.size();
    switch (rng() % 4) {
      case 0: s[at] = static_cast<char>(rng()); break;
      case 1: s.erase(at, 1 + rng() % 4); break;
      case 2: s.insert(at, 1 + rng() % 3, static_cast<char>(rng())); break;
      case 3: s.resize(at); break;
    }
  }
  return s;
}

}  // namespace

// What a body reader must make of `bytes` for a message whose fields are `counted` (a 4-byte
// length and that many bytes) or single bytes, in order: true when every field is there.
bool FieldsFit(const std::string& bytes, const std::vector<bool>& counted) {
  size_t at = 0;
  for (bool isCounted : counted) {
    if (!isCounted) {
      if (at + 1 > bytes.size()) return false;
      at += 1;
      continue;
    }
    if (at + 4 > bytes.size()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    const uint64_t length = (uint64_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    if (at + 4 + length > bytes.size()) return false;
    at += 4 + static_cast<size_t>(length);
  }
  return true;
}

// The field layout of each message type's class.
std::vector<bool> LayoutOf(int type) {
  switch (type) {
    case pmGetActionSuccess:
    case pmBind:
    case pmGetProperty:
    case pmPutProperty:
    case pmCall: return {true, true};
    case pmAsyncMessage:
    case pmEvent: return {false, true};
    default: return {true};
  }
}

TEST(MessageFuzz, BodyReaderTakesAnyBytes) {
  std::mt19937 rng(1234);
  const std::vector<std::string> seeds = Seeds();
  int accepted = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string bytes;
    if (i % 2) {
      bytes = Mutate(seeds[rng() % seeds.size()].substr(6), rng);
    } else {
      bytes.resize(rng() % 64);
      for (char& c : bytes) c = static_cast<char>(rng() % 8 == 0 ? 0 : rng());
    }
    Buffer body;
    body.Append(static_cast<uint32_t>(bytes.size()), bytes.data());
    for (int type = 1; type <= 14; ++type) {
      auto message = CreateMessageForType(type);
      const bool fits = FieldsFit(bytes, LayoutOf(type));
      ASSERT_EQ(Message::ReadBody(*message, body), fits ? 0 : -2) << "type " << type << " case " << i;
      if (!fits) continue;
      ++accepted;
      // Byte and block fields come back exactly as they were read.
      if (auto* async = dynamic_cast<AsyncMessage*>(message.get())) {
        auto again = Message::WriteBody(*async);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(again->GetBytes()), again->GetLength()),
                  bytes.substr(0, again->GetLength()));
      }
    }
  }
  EXPECT_GT(accepted, 1000);  // the mutations leave many bodies whole
}

TEST(MessageFuzz, FrameReaderTakesAnyStream) {
  std::mt19937 rng(99);
  const std::vector<std::string> seeds = Seeds();
  ManualEvent stop(false);
  for (int i = 0; i < 400; ++i) {
    std::string stream;
    for (int f = 0; f < 3; ++f) stream += Mutate(seeds[rng() % seeds.size()], rng);
    int other = -1;
    auto pipe = SocketPipe::CreateInstance("fuzz", SocketOverPair(other));
    ASSERT_TRUE(pipe);
    WriteAll(other, stream);
    ::close(other);  // the reader sees the end instead of waiting for more
    for (int frames = 0; frames < 10; ++frames) {
      int type = 0;
      std::unique_ptr<Message> message;
      const int r = pipe->ReceiveMessage(type, message, stop);
      EXPECT_EQ(r == 0, message != nullptr);
      if (r != 0) break;
    }
  }
}
