/*
 * Plays a capturer or viewer against the relay over one blocking socket. A session starts with
 * Request; after that both directions carry four-byte big-endian lengths followed by bodies, and
 * SendFrame and ReadFrame are built on the integer and byte calls. ServedViewer may already have
 * consumed a frame's length, so it hands that to ReadFrame through m_nKeptLength.
 */
#include "relay/Server/tests/MediaClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kernel/net/tests/LoopbackPeer.h"
#include "platform/core/Clock.h"

namespace ZPRRelay::Testing {

using ZPRKernel::Testing::ReadExactly;
using ZPRKernel::Testing::ReadToEnd;
using ZPRKernel::Testing::WriteAll;

MediaClient::MediaClient(uint16_t port, const char* from, int receiveBuffer)
    : m_fd(ZPRKernel::Testing::ConnectFrom(port, from, receiveBuffer)) {}

MediaClient::~MediaClient() {
  if (m_fd >= 0) ::close(m_fd);
}

void MediaClient::Request(const std::string& resource, const std::string& parameters) {
  std::string request = "GET " + resource + " HTTP/1.0\r\nUser-Agent: test\r\n";
  if (!parameters.empty()) request += "ZPRParameters: " + parameters + "\r\n";
  Send(request + "\r\n");
}

void MediaClient::Send(const std::string& bytes) { WriteAll(m_fd, bytes); }

void MediaClient::SendInt(uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  Send(std::string(bytes, 4));
}

bool MediaClient::ReadInt(uint32_t& value, uint32_t ms) {
  const std::string bytes = ReadExactly(m_fd, 4, ms);
  if (bytes.size() != 4) return false;
  value = 0;
  // The cast keeps a byte of 0x80 or more from being sign-extended over the higher bytes. Bytes 00
  // 00 02 13 give 0, 0, 0x2, then 0x213.
  for (char c : bytes) value = value << 8 | static_cast<uint8_t>(c);
  return true;
}

std::string MediaClient::ReadBytes(size_t n, uint32_t ms) { return ReadExactly(m_fd, n, ms); }

bool MediaClient::ClosedWithoutBytes(uint32_t ms) {
  const uint64_t start = platform::NowMs();
  const std::string rest = ReadToEnd(m_fd, ms);
  // Silence until the time-out also leaves `rest` empty, so only the elapsed time tells a close
  // from a quiet connection.
  return rest.empty() && platform::NowMs() - start < ms;
}

std::string MediaClient::ReadFrame(uint32_t ms) {
  if (m_nKeptLength != 0) {
    const uint32_t kept = m_nKeptLength;
    // Cleared first, so the next call takes its length from the socket again.
    m_nKeptLength = 0;
    return ReadBytes(kept, ms);
  }
  // One deadline covers all the lengths, so a stream of keep-alives cannot prolong the wait for a
  // frame.
  const uint64_t end = platform::NowMs() + ms;
  uint32_t length = 0;
  while (platform::NowMs() < end) {
    if (!ReadInt(length, static_cast<uint32_t>(end - platform::NowMs()))) return "";
    if (length != 0) return ReadBytes(length, ms);
  }
  return "";
}

bool MediaClient::SendFrame(const std::string& body, uint32_t ms) {
  SendInt(static_cast<uint32_t>(body.size()));
  uint32_t ack = 0;
  // The body stays unsent unless this exact value arrives.
  if (!ReadInt(ack, ms) || ack != 0x213) return false;
  Send(body);
  return true;
}

std::string Parameters(const std::string& user, const std::string& password, const std::string& channel) {
  // Values are not escaped, so they must not contain a double quote.
  return "u=\"" + user + "\" p=\"" + password + "\" ch=\"" + channel + "\" ";
}

std::unique_ptr<MediaClient> ServedViewer(uint16_t port, const std::string& channel, uint32_t ms, const char* from) {
  const uint64_t end = platform::NowMs() + ms;
  while (platform::NowMs() < end) {
    auto viewer = from != nullptr ? std::make_unique<MediaClient>(port, from) : std::make_unique<MediaClient>(port);
    viewer->Request("/startv", Parameters("watcher", "", channel));
    uint32_t length = 0;
    if (viewer->ReadInt(length, 1000)) {
      // A keep-alive stores 0 here, which ReadFrame takes as nothing kept.
      viewer->KeepFrameLength(length);
      return viewer;
    }
    platform::SleepMs(20);
  }
  return nullptr;
}

}  // namespace ZPRRelay::Testing
