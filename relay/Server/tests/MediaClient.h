#pragma once
// A raw media client for the wire tests: a plain blocking socket on loopback whose every read is
// bounded, so a broken relay makes a test fail, never hang.
#include <cstdint>
#include <string>

namespace ZPRRelay::testing_support {

class MediaClient {
 public:
  explicit MediaClient(uint16_t port);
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
  // Sends a capturer's frame: length, waits for the acknowledgement, body. False when the
  // acknowledgement did not come within `ms`.
  bool SendFrame(const std::string& body, uint32_t ms = 3000);

 private:
  int m_fd = -1;
};

// Parameters text of a request.
std::string Parameters(const std::string& user, const std::string& password, const std::string& channel);

}  // namespace ZPRRelay::testing_support
