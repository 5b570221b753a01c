// Framing on a socket pipe: type, big-endian length, body; the refusals a reader must make
// before it trusts a frame; and the raw transfers the handshake and media sessions use.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "LoopbackPeer.h"
#include "kernel/net/SocketPipe.h"

using namespace ZPRKernel;
using namespace ZPRKernel::Testing;

namespace {

// Runs a SocketPipe against the far end of a socket pair in the same process, so tests see exact
// bytes on the wire and exact result codes. Tests write to or read from `other` directly,
// bypassing the pipe, and call the pipe on the near end. SetUp counts descriptors before the pair
// exists and TearDown compares after both ends are released, so the order of those steps is what
// makes a leak visible.
class SocketPipeTest : public testing::Test {
 protected:
  void SetUp() override {
    m_fds = CountOpenFds();
    pipe = SocketPipe::CreateInstance("protocol=\"tcp\" ", SocketOverPair(other));
    ASSERT_TRUE(pipe);
  }
  void TearDown() override {
    pipe.Reset();
    if (other >= 0) ::close(other);
    // Keeps a second TearDown from closing the number again, when it may already belong to another
    // descriptor.
    other = -1;
    EXPECT_EQ(CountOpenFds(), m_fds) << "descriptors leaked";
  }
  void Feed(const std::string& bytes) { WriteAll(other, bytes); }
  // Ends one direction only: the pipe reads what was fed and then the end of the stream, instead
  // of blocking for more.
  void EndFeed() { ::shutdown(other, SHUT_WR); }

  RefPtr<SocketPipe> pipe;
  int other = -1;
  ManualEvent stop{false};

 private:
  int m_fds = 0;
};

}  // namespace

TEST_F(SocketPipeTest, SendWritesTypeLengthAndBody) {
  PropertyMessage settings("Settings", "");
  ASSERT_EQ(pipe->SendMessage(pmGetProperty, &settings, stop), 0);
  // The length 0x10 is 16: a 4-byte 8, the eight letters of the name, and a 4-byte 0 for the empty
  // second string. With the 6-byte header that makes 22.
  EXPECT_EQ(ReadExactly(other, 22), std::string("\0\x05"
                                                "\0\0\0\x10"
                                                "\0\0\0\x08"
                                                "Settings"
                                                "\0\0\0\0",
                                                22));
  EXPECT_EQ(pipe->SendMessage(pmGetProperty, nullptr, stop), -1);
  EXPECT_STREQ(pipe->GetAddress().GetBuffer(), "protocol=\"tcp\" ");
}

TEST_F(SocketPipeTest, NonMessageTypesAreRefusedWithoutReadingFurther) {
  for (const char* type : {"\x00\x00", "\x00\x0f", "\xff\xff"}) {
    // The explicit 2 keeps the NUL bytes, at which a plain C-string conversion would stop.
    Feed(std::string(type, 2) + "\x7e");
    int received = 0;
    std::unique_ptr<Message> message;
    EXPECT_EQ(pipe->ReceiveMessage(received, message, stop), -21);
    EXPECT_EQ(message, nullptr);
    uint8_t next = 0;
    ASSERT_EQ(pipe->ReadByte(next, stop), 0);
    EXPECT_EQ(next, 0x7e);  // the byte after the type is still there
  }
}

TEST_F(SocketPipeTest, FramesThatDoNotHoldTheirMessage) {
  struct Case {
    const char* what;
    std::string frame;
    int result;
  };
  // Literals are split after an escape such as \x0a because a following "abcde" would be taken as
  // more hex digits. The results tell where reading ended: -2 in the type, -3 in the length, -5 in
  // the body, -6 when a whole body lacks a field.
  const Case cases[] = {
      {"body cut after 5 of 10 bytes",
       std::string("\0\x06\0\0\0\x0a"
                   "abcde",
                   11),
       -5},
      {"empty body", std::string("\0\x07\0\0\0\0", 6), -5},
      {"call with only the method name", std::string("\0\x07\0\0\0\x05\0\0\0\x01m", 11), -6},
      {"no length", std::string("\0\x07\0\0", 4), -3},
      {"no type", std::string("\0", 1), -2},
      {"body longer than the limit", std::string("\0\x0a\0\x10\0\x01", 6), -5},
  };
  for (const Case& c : cases) {
    // EndFeed cannot be undone on a socket, hence the new pair. Going through TearDown also checks
    // descriptors after every refused frame.
    if (&c != &cases[0]) {  // a fresh connection for each frame
      TearDown();
      SetUp();
    }
    Feed(c.frame);
    EndFeed();
    int type = 0;
    std::unique_ptr<Message> message;
    EXPECT_EQ(pipe->ReceiveMessage(type, message, stop), c.result) << c.what;
    EXPECT_EQ(message, nullptr) << c.what;
  }
}

// The feed is left open on purpose: the announced 2147483647 bytes never come, so the refusal has
// to follow from the length alone.
TEST_F(SocketPipeTest, OversizedBodyClosesTheConnection) {
  Feed(std::string("\0\x0a\x7f\xff\xff\xff", 6));
  int type = 0;
  std::unique_ptr<Message> message;
  EXPECT_EQ(pipe->ReceiveMessage(type, message, stop), -5);
  EXPECT_TRUE(pipe->GetSocket()->IsClosed());
}

// A body longer than a read block arrives whole, read a block at a time as its bytes come; one
// whose bytes stop coming ends the read, having taken memory for what came, not for what its
// length announced.
TEST_F(SocketPipeTest, LongBodiesAreReadAsTheyArrive) {
  std::string body(3 * kReadBlockBytes + 123, '\0');
  // Seven is odd, so the pattern passes through all 256 byte values before repeating, and a lost
  // or doubled byte shifts the rest.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  // Feeding from a second thread lets the body exceed what the socket buffers hold; a single
  // thread could block in the write with nobody reading.
  std::thread feeder([&] {
    for (size_t at = 0; at < body.size(); at += 10000) Feed(body.substr(at, 10000));
  });
  // Waiting on it makes the stop event's descriptor: the test's own, gone before the count.
  ManualEvent waitStop{false};
  Buffer read;
  EXPECT_EQ(pipe->Read(read, static_cast<uint32_t>(body.size()), waitStop), 0);
  // Joined before the ASSERT, which returns on failure: destroying a joinable thread would
  // terminate the process.
  feeder.join();
  ASSERT_EQ(read.GetLength(), body.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.GetBytes()), read.GetLength()), body);

  Feed(std::string(kReadBlockBytes + 10, 'x'));
  EndFeed();
  Buffer partial;
  EXPECT_EQ(pipe->Read(partial, kMaxMessageBody, waitStop), SocketPipe::kNotAllReceived);
  EXPECT_LT(partial.GetCapacity(), 3 * kReadBlockBytes);
}

TEST_F(SocketPipeTest, MessagesRoundTripAndExtraBodyBytesAreDropped) {
  // A property frame with two bytes more than its fields need, then a call frame.
  Feed(
      std::string("\0\x03\0\0\0\x0b\0\0\0\x01"
                  "a"
                  "\0\0\0\0"
                  "zz",
                  17));
  CallMessage call("Login", "u=\"ann\" ");
  auto body = Message::WriteBody(call);
  // Only the lowest length byte is filled in, so this works for bodies under 256 bytes.
  Feed(std::string("\0\x07\0\0\0", 5) + static_cast<char>(body->GetLength()) +
       std::string(reinterpret_cast<const char*>(body->GetBytes()), body->GetLength()));
  int type = 0;
  std::unique_ptr<Message> message;
  ASSERT_EQ(pipe->ReceiveMessage(type, message, stop), 0);
  EXPECT_EQ(type, pmGetActionSuccess);
  EXPECT_STREQ(static_cast<PropertyMessage*>(message.get())->GetName().GetBuffer(), "a");
  // Were the "zz" of the first frame left in the stream, this call would take it for a type.
  ASSERT_EQ(pipe->ReceiveMessage(type, message, stop), 0);
  EXPECT_EQ(type, pmCall);
  EXPECT_STREQ(static_cast<CallMessage*>(message.get())->GetArguments().GetBuffer(), "u=\"ann\" ");
}

TEST_F(SocketPipeTest, RawTransfers) {
  EXPECT_EQ(pipe->WriteInt(531, stop), 0);
  EXPECT_EQ(pipe->WriteByte(7, stop), 0);
  EXPECT_EQ(pipe->Write("ab", 2, stop), 0);
  EXPECT_EQ(pipe->Write("", 0, stop), 0);
  Buffer block;
  block.Append(3, "xyz");
  EXPECT_EQ(pipe->Write(block, stop), 0);
  // 531 is 0x0213, sent as four bytes; the empty write succeeds and adds nothing, giving 4 + 1 + 2
  // + 0 + 3 = 10.
  EXPECT_EQ(ReadExactly(other, 10), std::string("\0\0\x02\x13\x07"
                                                "abxyz",
                                                10));

  Feed(
      std::string("\0\0\x01\x02\x09"
                  "hello",
                  10));
  uint32_t value = 0;
  uint8_t byte = 0;
  Buffer read;
  EXPECT_EQ(pipe->ReadInt(value, stop), 0);
  EXPECT_EQ(value, 258u);
  EXPECT_EQ(pipe->ReadByte(byte, stop), 0);
  EXPECT_EQ(byte, 9);
  EXPECT_EQ(pipe->Read(read, 5, stop), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read.GetBytes()), read.GetLength()), "hello");
  EndFeed();
  // At the end of the stream the two reads fail with different codes, -3 for a block and -2 for a
  // byte.
  EXPECT_EQ(pipe->Read(read, 5, stop), -3);
  EXPECT_EQ(pipe->ReadByte(byte, stop), -2);
  EXPECT_EQ(pipe->Close(), 0);
}
