#pragma once
// Talks to the video-mail service, an outside web service: a GET of
//   <server path>?Get?uinTo=<uin>&uid=<uid>
// (values percent-encoded) answers 200 with the message as body and the headers "errCode" (a
// number, 0 when all is well) and "errText" (a text for the user, at most 256 bytes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sync/Event.h"

namespace Transport {

// Progress of a fetch: kind 2 with the bytes so far and the content length (0 when unknown).
using VMailProgress = int (*)(int kind, uint32_t done, uint32_t total, void* userData);

// A message larger than this is refused.
inline constexpr size_t kVMailMaxMessageBytes = size_t{16} << 20;
inline constexpr size_t kVMailMaxErrorText = 256;
inline constexpr size_t kVMailMaxQuery = 4096;
inline constexpr uint32_t kVMailConnectMs = 15000;
// A fetch fails when nothing moves this long.
inline constexpr uint32_t kVMailStallMs = 30000;

class CVMailClient {
 public:
  virtual ~CVMailClient() = default;

  // 1.
  int Init(const char* serverUrl, VMailProgress callback, void* userData);
  // Ends a running fetch when set.
  void SetStop(const platform::Event* stop) { m_pStop = stop; }
  // The message of uin and uid: 1 with its bytes, else 0. A reply with a non-zero "errCode"
  // fails and keeps the service's "errText".
  int Get(const char* uin, const char* uid, std::vector<uint8_t>& data);
  // One request of the service with an already encoded query (empty: the server path alone) and
  // an optional body: 1 with the reply body, else 0.
  int Request(const std::string& query, const std::vector<uint8_t>& body, std::vector<uint8_t>& data);

  int GetLastErrorCode() const { return m_nLastError; }
  const std::string& GetLastErrorText() const { return m_LastErrorText; }

 private:
  std::string m_ServerUrl;
  int m_nLastError = 0;
  std::string m_LastErrorText;
  VMailProgress m_pCallback = nullptr;
  void* m_pUserData = nullptr;
  const platform::Event* m_pStop = nullptr;
};

}  // namespace Transport
