#pragma once
// Calls to the maker's public web pages: login and logout of a user, and the registration of a
// channel's media address in the public directory. Each is one HTTP GET whose answer is an
// attribute-list text. Query values are percent-encoded, the answer is capped and every call is
// bounded in time, so a slow or hostile web host never holds a relay thread for long.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/sync/Event.h"

namespace ZPRRelay {

inline constexpr uint32_t kWebConnectTimeoutMs = 10000;
inline constexpr uint32_t kWebTotalTimeoutMs = 20000;
inline constexpr size_t kWebMaxAnswerBytes = 64 * 1024;
inline constexpr uint32_t kDefaultWebPort = 80;

// Where the pages are: the maker's web host by default, a local fake for tests and the main job.
struct WebService {
  std::string host;
  uint32_t port = kDefaultWebPort;
  uint32_t connectTimeoutMs = kWebConnectTimeoutMs;
  uint32_t totalTimeoutMs = kWebTotalTimeoutMs;

  // "http://host:port" followed by pathAndQuery.
  std::string Url(const std::string& pathAndQuery) const;
};

// The profile values "WebHost" and "WebPort" of section "Settings", with the maker's web host
// and port 80 as defaults.
WebService LoadWebService();

// Query values are encoded with platform::PercentEncode (every byte outside A-Z, a-z, 0-9, '-',
// '.', '_' and '~' becomes %XX).
using platform::PercentEncode;

// Fetches a page into `answer`: 0, or kPageNotOpened (no connection, time-out, an answer above
// the cap, a status other than 2xx, or `stop` set).
inline constexpr int kPageNotOpened = -1;
// The answer's "result" was not 1.
inline constexpr int kResultNotOne = -2;
int FetchPage(const WebService& service, const std::string& pathAndQuery, std::string& answer,
              const platform::Event* stop = nullptr);

// 0 ok (sessionId is the answer's "sessionid", "" when absent); kPageNotOpened; kResultNotOne.
// Each call below also ends early, as a failure, when `stop` is set.
int WebLogin(const WebService& service, const std::string& user, const std::string& password,
             std::string& sessionId, const platform::Event* stop = nullptr);
// WebLogin's failure in words; a relay's refused "Login" carries it in its result's
// kLoginErrorAttribute, so the program that asked can say why. It gives the cause only: where the
// relay's web pages are is no business of whoever asked (the relay's own log names them).
std::string WebLoginFailure(int result);
inline constexpr const char* kLoginErrorAttribute = "error";
// 0 when the logout page could be opened and read, else kPageNotOpened; the answer is not
// examined.
int WebLogout(const WebService& service, const std::string& sessionId, const platform::Event* stop = nullptr);

// The first address of `table` (host-order IPv4, ascending) whose first octet is neither 127 nor
// 10, as "a.b.c.d:port": 0, or kNoAddressFits.
inline constexpr int kNoAddressFits = -2;
int SelectLocalAddress(const std::vector<uint32_t>& table, uint32_t port, std::string& address);
// The same over this machine's address table: 0; kAddressTableUnread; kNoAddressFits.
inline constexpr int kAddressTableUnread = -1;
int GetLocalAddress(uint32_t port, std::string& address);

// Registers a channel under `address` ("host:port"). A host beginning with "0.0.0.0" is first
// replaced by this machine's local address (the caller keeps the replacement for later channels).
// 0 registered; kNoLocalAddress qualified; kRegistrationFailed.
inline constexpr int kNoLocalAddress = -1;
inline constexpr int kRegistrationFailed = -2;
int GlobalRegisterChannel(const WebService& service, const std::string& channelName, std::string& address,
                          const platform::Event* stop = nullptr);
// The same with a local-address lookup of the caller's choosing (tests give their own table).
int GlobalRegisterChannel(const WebService& service, const std::string& channelName, std::string& address,
                          const std::vector<uint32_t>* addressTable, const platform::Event* stop = nullptr);
// The registration page itself: 0 registered; kPageNotOpened; kResultNotOne.
int RegisterChannelAddress(const WebService& service, const std::string& channelName,
                           const std::string& address, const platform::Event* stop = nullptr);

}  // namespace ZPRRelay
