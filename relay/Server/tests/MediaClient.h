#pragma once
// A raw media client for the wire tests: a plain blocking socket on loopback whose every read is
// bounded, so a broken relay makes a test fail, never hang.
#include <cstdint>
#include <memory>
#include <string>

namespace ZPRRelay::Testing {

class MediaClient {
 public:
  // Connects to 127.0.0.1:port, from the loopback address `from` when one is given; a receive
  // buffer size above 0 is set before connecting.
  explicit MediaClient(uint16_t port, const char* from = nullptr, int receiveBuffer = 0);
  ~MediaClient();
  MediaClient(const MediaClient&) = delete;
  MediaClient& operator=(const MediaClient&) = delete;

  bool Connected() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }

  // Sends "GET <resource> HTTP/1.0", a User-Agent line, "ZPRParameters: <parameters>" when
  // given, and the empty line.
  void Request(const std::string& resource, const std::string& parameters);
  void Send(const std::string& bytes);
  void SendInt(uint32_t value);
  // One big-endian integer within `ms`; false when it did not come.
  bool ReadInt(uint32_t& value, uint32_t ms = 3000);
  std::string ReadBytes(size_t n, uint32_t ms = 3000);
  // True when the relay closed the connection within `ms` without sending anything more.
  bool ClosedWithoutBytes(uint32_t ms = 3000);
  // Reads keep-alives (zero lengths) until a frame comes; its body, or "" on time-out.
  std::string ReadFrame(uint32_t ms = 3000);
  // Makes a frame length already read the start of the next ReadFrame.
  void KeepFrameLength(uint32_t length) { m_nKeptLength = length; }
  // Sends a capturer's frame: length, waits for the acknowledgement, body. False when the
  // acknowledgement did not come within `ms`.
  bool SendFrame(const std::string& body, uint32_t ms = 3000);

 private:
  int m_fd = -1;
  uint32_t m_nKeptLength = 0;
};

// Parameters text of a request.
std::string Parameters(const std::string& user, const std::string& password, const std::string& channel);

// A raw viewer of the channel once the channel serves viewers, or null when it did not within
// `ms`. A channel refuses viewers until its capturer's session has bound, which shows only as a
// keep-alive or a frame coming, so viewers are connected again until one gets either; a frame's
// length is kept for the viewer's first ReadFrame.
std::unique_ptr<MediaClient> ServedViewer(uint16_t port, const std::string& channel, uint32_t ms = 3000,
                                          const char* from = nullptr);

}  // namespace ZPRRelay::Testing
