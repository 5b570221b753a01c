#include "platform/http/HttpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

namespace platform {
namespace {

// How long one wait for network activity lasts before the transfer state is looked at again.
// The stop event wakes the wait at once; this only bounds it.
constexpr int kPollSliceMs = 250;

struct Body {
  std::vector<uint8_t>* bytes;
  size_t limit;
  bool tooLarge = false;
};

size_t AppendBody(char* data, size_t size, size_t count, void* context) {
  auto* body = static_cast<Body*>(context);
  const size_t length = size * count;
  if (length > body->limit - body->bytes->size()) {
    body->tooLarge = true;
    return 0;  // makes the library end the transfer
  }
  body->bytes->insert(body->bytes->end(), data, data + length);
  return length;
}

bool IsHttpUrl(std::string_view url) {
  auto startsWith = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

int MapResult(CURLcode code, const Body& body) {
  if (body.tooLarge || code == CURLE_FILESIZE_EXCEEDED) return kHttpTooLarge;
  switch (code) {
    case CURLE_OK:
      return kHttpOk;
    case CURLE_OPERATION_TIMEDOUT:
      return kHttpTimedOut;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return kHttpBadUrl;
    default:
      return kHttpFailed;
  }
}

}  // namespace

int HttpGet(const std::string& url, HttpResponse* response, const HttpLimits& limits,
            const Event* stop) {
  *response = HttpResponse{};
  if (!IsHttpUrl(url)) return kHttpBadUrl;
  InitLibraryOnce();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return kHttpFailed;

  Body body{&response->body, limits.maxBodyBytes};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kHttpMaxRedirects);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeoutMs));
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return kHttpFailed;

  // The stop event's descriptor joins the library's own, so a stop ends the wait at once.
  curl_waitfd stopFd{};
  if (stop) {
    stopFd.fd = stop->Fd();
    stopFd.events = CURL_WAIT_POLLIN;
  }
  int result = kHttpFailed;
  int running = 1;
  while (true) {
    if (stop && stop->IsSet()) {
      result = kHttpStopped;
      break;
    }
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (running == 0) {
      int left = 0;
      CURLMsg* message = curl_multi_info_read(multi.get(), &left);
      if (message && message->msg == CURLMSG_DONE) result = MapResult(message->data.result, body);
      break;
    }
    if (curl_multi_poll(multi.get(), stop ? &stopFd : nullptr, stop ? 1 : 0, kPollSliceMs,
                        nullptr) != CURLM_OK)
      break;
  }
  if (result == kHttpOk) curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response->status);
  curl_multi_remove_handle(multi.get(), e);
  if (result != kHttpOk) response->body.clear();
  return result;
}

}  // namespace platform
