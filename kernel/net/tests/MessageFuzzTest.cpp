// Random and mutated bytes fed to the message reader, both to the body reader of every class
// and to a socket pipe's frame reader. Under the sanitizers this shows that no input reads out
// of bounds, leaks or hangs; every outcome must be a result code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "LoopbackPeer.h"
#include "kernel/net/SocketPipe.h"

using namespace ZPRKernel;
using namespace ZPRKernel::testing_support;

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

TEST(MessageFuzz, BodyReaderTakesAnyBytes) {
  std::mt19937 rng(1234);
  const std::vector<std::string> seeds = Seeds();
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
      const int r = Message::ReadBody(*message, body);
      EXPECT_TRUE(r == 0 || r == -2);
    }
  }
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
