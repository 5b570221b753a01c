/*
 * Fetches a video-mail message over HTTP. Get encodes the two names into a query and hands it to
 * Request, which sends it with two callbacks: one decides from the status and the service's
 * headers whether the body is taken, the other gathers the bytes and reports progress. The
 * service's error number and text stay in the client until the next Request clears them. Init has
 * to come first, since Request returns 0 without an http server URL.
 */
#include "transport/Sessions/VideoMail/VMailClient.h"

#include <strings.h>

#include <cstdlib>

#include "platform/http/HttpClient.h"

namespace Transport {

int CVMailClient::Init(const char* serverUrl, VMailProgress callback, void* userData) {
  m_ServerUrl = serverUrl ? serverUrl : "";
  m_pCallback = callback;
  m_pUserData = userData;
  return 1;
}

int CVMailClient::Get(const char* uin, const char* uid, std::vector<uint8_t>& data) {
  const std::string to = uin ? uin : "";
  const std::string id = uid ? uid : "";
  std::string query;
  if (!to.empty() || !id.empty())
    query = "Get?uinTo=" + platform::PercentEncode(to) + "&uid=" + platform::PercentEncode(id);
  // Refused before Request runs, so the last error code and text stay as the previous request left
  // them. The limit applies to the encoded query.
  if (query.size() >= kVMailMaxQuery) {
    data.clear();
    return 0;
  }
  if (!Request(query, {}, data)) return 0;
  // Request returns 1 even when the service reports an error, as its header callback only stores
  // the code; the body of such a reply is dropped here.
  if (m_nLastError != 0) {
    data.clear();
    return 0;
  }
  return 1;
}

int CVMailClient::Request(const std::string& query, const std::vector<uint8_t>& body,
                          std::vector<uint8_t>& data) {
  m_nLastError = 0;
  m_LastErrorText.clear();
  data.clear();
  if (strncasecmp(m_ServerUrl.c_str(), "http://", 7) != 0) return 0;
  // The service's own path takes the query; a query or fragment in the server URL is dropped.
  const std::string path = m_ServerUrl.substr(0, m_ServerUrl.find_first_of("?#"));

  platform::HttpRequest request;
  request.url = query.empty() ? path : path + "?" + query;
  request.body = body;
  request.headers = {"User-Agent: TarvoVMail"};
  uint32_t contentLength = 0;
  platform::HttpCallbacks callbacks;
  callbacks.onHeaders = [&](const platform::HttpResponse& head) {
    if (head.status != 200) return false;
    if (!query.empty()) {
      // Answers to queries carry the service's verdict; without it the answer is not trusted.
      const std::string* code = head.Header("errCode");
      const std::string* text = head.Header("errText");
      if (!code || !text) return false;
      m_nLastError = static_cast<int>(std::strtol(code->c_str(), nullptr, 10));
      m_LastErrorText = text->substr(0, kVMailMaxErrorText);
    }
    contentLength = head.contentLength > 0 ? static_cast<uint32_t>(head.contentLength) : 0;
    if (m_pCallback) m_pCallback(2, 0, contentLength, m_pUserData);
    return true;
  };
  callbacks.onBody = [&](const uint8_t* bytes, size_t length) {
    data.insert(data.end(), bytes, bytes + length);
    if (m_pCallback) m_pCallback(2, static_cast<uint32_t>(data.size()), contentLength, m_pUserData);
    return true;
  };
  platform::HttpLimits limits;
  limits.connectTimeoutMs = kVMailConnectMs;
  limits.totalTimeoutMs = 0;
  limits.stallTimeoutMs = kVMailStallMs;
  limits.maxBodyBytes = kVMailMaxMessageBytes;
  platform::HttpResponse response;
  if (platform::HttpSend(request, &response, callbacks, limits, m_pStop) != platform::kHttpOk) {
    data.clear();
    return 0;
  }
  // Without a content length the bytes received serve as the total, so the closing report still
  // shows done equal to total.
  const uint32_t total = contentLength ? contentLength : static_cast<uint32_t>(data.size());
  if (m_pCallback) m_pCallback(2, total, total, m_pUserData);
  return 1;
}

}  // namespace Transport
