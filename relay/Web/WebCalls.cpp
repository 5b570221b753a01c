#include "relay/Web/WebCalls.h"

#include "kernel/base/Addresses.h"
#include "kernel/base/AttributeList.h"
#include "kernel/base/Log.h"
#include "kernel/net/Socket.h"
#include "platform/http/HttpClient.h"
#include "platform/registry/AppProfile.h"
#include "platform/registry/SettingNames.h"

namespace ZPRRelay {
namespace {

// The "result" of an answer as an integer; a missing one counts as 0.
int AnswerResult(const ZPRKernel::AttributeList& answer) { return answer.GetInt("result", 0); }

}  // namespace

// Nothing is encoded here, so callers must percent-encode each value before joining it into
// pathAndQuery.
std::string WebService::Url(const std::string& pathAndQuery) const {
  return "http://" + host + ":" + std::to_string(port) + pathAndQuery;
}

WebService LoadWebService() {
  const platform::AppProfile profile = platform::GetAppProfile();
  WebService service;
  service.host = profile.GetString(platform::kSettingsSection, "WebHost", platform::kMakerWebHost);
  const int port = profile.GetInt(platform::kSettingsSection, "WebPort", static_cast<int>(kDefaultWebPort));
  // The port is checked while still signed: -5, 0 and 70000 all become 80, and 8080 stays. The
  // cast comes after the check, so a negative number cannot wrap into a large one.
  service.port = port > 0 && port <= 65535 ? static_cast<uint32_t>(port) : kDefaultWebPort;
  return service;
}

int FetchPage(const WebService& service, const std::string& pathAndQuery, std::string& answer,
              const platform::Event* stop) {
  // Emptied first, so a failed fetch does not leave the text of an earlier page behind.
  answer.clear();
  platform::HttpLimits limits;
  limits.connectTimeoutMs = service.connectTimeoutMs;
  limits.totalTimeoutMs = service.totalTimeoutMs;
  limits.maxBodyBytes = kWebMaxAnswerBytes;
  platform::HttpResponse response;
  if (platform::HttpGet(service.Url(pathAndQuery), &response, limits, stop) != platform::kHttpOk)
    return kPageNotOpened;
  if (response.status < 200 || response.status > 299) return kPageNotOpened;
  answer.assign(response.body.begin(), response.body.end());
  return 0;
}

// Call it with a failure code: anything other than kResultNotOne, even 0, gets the second text.
std::string WebLoginFailure(int result) {
  if (result == kResultNotOne) return "the web pages refused the user name or password";
  return "the web pages cannot be reached";
}

int WebLogin(const WebService& service, const std::string& user, const std::string& password,
             std::string& sessionId, const platform::Event* stop) {
  // Cleared before the request, so the caller holds no old session id after either failure.
  sessionId.clear();
  std::string text;
  // Encoding keeps a '&' or '=' inside a name or password from starting another query field: "a&b"
  // travels as "a%26b".
  if (FetchPage(service, "/event.aspx?UN=" + PercentEncode(user) + "&PWD=" + PercentEncode(password), text,
                stop) != 0)
    return kPageNotOpened;
  ZPRKernel::AttributeList answer(text.c_str());
  // A missing "result" reads as 0, so an empty answer counts as a refusal and not as a login.
  if (AnswerResult(answer) != 1) return kResultNotOne;
  sessionId = answer.Get("sessionid", "").GetBuffer();
  return 0;
}

int WebLogout(const WebService& service, const std::string& sessionId, const platform::Event* stop) {
  std::string text;
  return FetchPage(service, "/event.aspx?sessionid=" + PercentEncode(sessionId), text, stop) == 0
             ? 0
             : kPageNotOpened;
}

// The octets are taken from the top byte down: 0xC0A80105 gives 192, 168, 1 and 5. The address is
// written only when an entry fits, and the first fit wins, so the table's order decides.
int SelectLocalAddress(const std::vector<uint32_t>& table, uint32_t port, std::string& address) {
  for (uint32_t ip : table) {
    const uint32_t first = ip >> 24;
    if (first == 127 || first == 10) continue;
    address = std::to_string(first) + "." + std::to_string((ip >> 16) & 255) + "." +
              std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255) + ":" + std::to_string(port);
    return 0;
  }
  return kNoAddressFits;
}

int GetLocalAddress(uint32_t port, std::string& address) {
  std::vector<uint32_t> table;
  if (ZPRKernel::GetIpAddressTable(table) != 0) return kAddressTableUnread;
  return SelectLocalAddress(table, port, address);
}

int RegisterChannelAddress(const WebService& service, const std::string& channelName,
                           const std::string& address, const platform::Event* stop) {
  ZPRKernel::LogScope log("ZPRServer::_GlobalRegisterChannel");
  const std::string page = "/asp/address.asp?action=put&channel=" + PercentEncode(channelName) +
                           "&address=" + PercentEncode(address);
  // The URL is passed as an argument and not as the format, because its encoded bytes, such as
  // %20, would be read as conversions.
  log.Printf("%s\n", service.Url(page).c_str());
  std::string text;
  if (FetchPage(service, page, text, stop) != 0) {
    ZPR_LOG_FAILURE(log, "Unable to put ID address into database.");
    return kPageNotOpened;
  }
  ZPRKernel::AttributeList answer(text.c_str());
  const int result = AnswerResult(answer);
  if (result != 1) {
    log.Printf("unable to register channel: %i.\n", result);
    return kResultNotOne;
  }
  ZPR_LOG_STEP(log, "done.");
  return 0;
}

// A null table stands for this machine's own address table.
int GlobalRegisterChannel(const WebService& service, const std::string& channelName, std::string& address,
                          const platform::Event* stop) {
  return GlobalRegisterChannel(service, channelName, address, nullptr, stop);
}

int GlobalRegisterChannel(const WebService& service, const std::string& channelName, std::string& address,
                          const std::vector<uint32_t>* addressTable, const platform::Event* stop) {
  const ZPRKernel::NetAddress parsed(address.c_str());
  // A std::string cannot be built from a null pointer, so a null host buffer becomes "".
  const std::string host = parsed.GetHost().GetBuffer() ? parsed.GetHost().GetBuffer() : "";
  if (host.compare(0, 7, "0.0.0.0") == 0) {
    std::string local;
    const int found = addressTable ? SelectLocalAddress(*addressTable, parsed.GetPort(), local)
                                   : GetLocalAddress(parsed.GetPort(), local);
    // Both lookup failures end here as one code, with the caller's address unchanged and no
    // request sent.
    if (found != 0) return kNoLocalAddress;
    // Stored before the registration, so the caller keeps the local address even when the
    // registration then fails.
    address = local;
  }
  return RegisterChannelAddress(service, channelName, address, stop) == 0 ? 0 : kRegistrationFailed;
}

}  // namespace ZPRRelay
