#include "platform/http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/core/UrlScheme.h"

namespace platform {
namespace {

// How long one wait for network activity lasts before the transfer state is looked at again.
// The stop event wakes the wait at once; this only bounds it.
constexpr int kPollSliceMs = 250;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The state one transfer's callbacks share.
struct Transfer {
  const HttpRequest* request;
  HttpResponse* response;
  const HttpCallbacks* callbacks;
  size_t bodyLimit;
  uint64_t bodySent = 0;
  uint64_t bodyReceived = 0;
  bool tooLarge = false;
  bool refused = false;
  bool sourceFailed = false;
  // The reply being read is a redirect the library follows: not reported, body ignored.
  bool redirecting = false;
  // The head of the final reply arrived.
  bool finalHead = false;
  // The next header line is the first of a reply's head: its status line.
  bool atHeadStart = true;
  // A reply's head was not HTTP: the transfer fails, whatever the library made of it.
  bool malformed = false;
};

// The status of a status line ("HTTP/1.1 200 OK", "HTTP/1.0 404", "HTTP/2 200"), or -1 when the
// line is not one. The library reads some lines more loosely (any line starting "HTTP/"); an
// answer whose head this does not read is not taken as a reply at all.
long ParseStatusLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (line.substr(0, 5) != "HTTP/" || line.size() < 6 || !digit(line[5])) return -1;
  size_t at = 6;
  if (at + 1 < line.size() && line[at] == '.' && digit(line[at + 1])) at += 2;
  if (line.size() < at + 4 || line[at] != ' ') return -1;
  long status = 0;
  for (size_t i = at + 1; i < at + 4; ++i) {
    if (!digit(line[i])) return -1;
    status = status * 10 + (line[i] - '0');
  }
  return line.size() == at + 4 || line[at + 4] == ' ' ? status : -1;
}

bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* context) {
  auto* t = static_cast<Transfer*>(context);
  const size_t length = size * count;
  const std::string_view line(data, length);
  HttpResponse& r = *t->response;
  if (t->atHeadStart) {
    // A new reply (after an interim or redirect reply) starts over.
    t->atHeadStart = false;
    r.headers.clear();
    r.contentLength = -1;
    t->redirecting = false;
    r.status = ParseStatusLine(line);
    if (r.status < 0) {
      r.status = 0;
      t->malformed = true;
      return 0;
    }
    return length;
  }
  if (line == "\r\n" || line == "\n") {
    // End of this reply's head (or of the trailers after the final reply's body).
    if (t->finalHead) return length;
    t->atHeadStart = true;
    if (r.status >= 100 && r.status < 200) return length;
    if (IsFollowedRedirect(r.status) && r.Header("Location")) {
      t->redirecting = true;
      return length;
    }
    t->atHeadStart = false;
    t->finalHead = true;
    if (t->callbacks->onHeaders && !t->callbacks->onHeaders(r)) {
      t->refused = true;
      return 0;
    }
    return length;
  }
  if (line.substr(0, 5) == "HTTP/" || line.front() == '\r') {
    // A second status line, or a broken blank line, inside a head.
    t->malformed = true;
    return 0;
  }
  const std::string_view trimmed = Trim(line);
  const size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return length;
  std::string name(Trim(trimmed.substr(0, colon)));
  std::string value(Trim(trimmed.substr(colon + 1)));
  if (EqualsIgnoreCase(name, "Content-Length")) {
    char* end = nullptr;
    const long long n = std::strtoll(value.c_str(), &end, 10);
    if (end != value.c_str() && *end == '\0' && n >= 0) r.contentLength = n;
  }
  r.headers.emplace_back(std::move(name), std::move(value));
  return length;
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* context) {
  auto* t = static_cast<Transfer*>(context);
  const size_t length = size * count;
  if (t->redirecting) return length;
  if (length > t->bodyLimit - t->bodyReceived) {
    t->tooLarge = true;
    return 0;  // makes the library end the transfer
  }
  t->bodyReceived += length;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  if (t->callbacks->onBody) {
    if (!t->callbacks->onBody(bytes, length)) {
      t->refused = true;
      return 0;
    }
    return length;
  }
  t->response->body.insert(t->response->body.end(), bytes, bytes + length);
  return length;
}

size_t OnBodyRequested(char* buffer, size_t size, size_t count, void* context) {
  auto* t = static_cast<Transfer*>(context);
  const HttpRequest& request = *t->request;
  const uint64_t total = request.bodySource ? request.bodyLength : request.body.size();
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size * count, total - t->bodySent));
  if (wanted == 0) return 0;
  if (!request.bodySource) {
    std::copy_n(request.body.data() + t->bodySent, wanted, buffer);
    t->bodySent += wanted;
    return wanted;
  }
  const int64_t got = request.bodySource(reinterpret_cast<uint8_t*>(buffer), wanted);
  if (got <= 0 || static_cast<uint64_t>(got) > wanted) {
    // A source that ends early would leave the server waiting for the announced length.
    t->sourceFailed = true;
    return CURL_READFUNC_ABORT;
  }
  t->bodySent += static_cast<uint64_t>(got);
  return static_cast<size_t>(got);
}

int OnProgress(void* context, curl_off_t receiveTotal, curl_off_t received, curl_off_t sendTotal,
               curl_off_t sent) {
  auto* t = static_cast<Transfer*>(context);
  if (!t->callbacks->onProgress) return 0;
  if (t->callbacks->onProgress(static_cast<uint64_t>(sent), static_cast<uint64_t>(sendTotal),
                               static_cast<uint64_t>(received), static_cast<uint64_t>(receiveTotal)))
    return 0;
  t->refused = true;
  return 1;
}

// The library's set-up leaves per-thread state of its TLS library on the thread that runs it,
// freed only when that thread ends. A caller's thread may be a detached one still ending when the
// process exits, after that library has been torn down, which leaks the state; so the set-up
// runs on a thread of its own that has ended, its state freed, before the first transfer.
void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      std::thread([] { curl_global_init(CURL_GLOBAL_DEFAULT); }).join();
    } catch (const std::system_error&) {
      curl_global_init(CURL_GLOBAL_DEFAULT);
    }
  });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

int MapResult(CURLcode code, const Transfer& t) {
  if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) return kHttpTooLarge;
  if (t.sourceFailed) return kHttpBodySourceFailed;
  if (t.refused) return kHttpRefused;
  if (t.malformed) return kHttpFailed;
  switch (code) {
    case CURLE_OK: return kHttpOk;
    case CURLE_OPERATION_TIMEDOUT: return kHttpTimedOut;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return kHttpBadUrl;
    default: return kHttpFailed;
  }
}

// A failed request's reason in words: the library's own message when it gave one.
std::string FailureText(int result, CURLcode code, const char* libraryText, const HttpLimits& limits) {
  switch (result) {
    case kHttpTooLarge: return "the answer is larger than " + std::to_string(limits.maxBodyBytes) + " bytes";
    case kHttpStopped: return "stopped";
    case kHttpRefused: return "ended by its receiver";
    case kHttpBodySourceFailed: return "the request's body could not be read";
    default: break;
  }
  if (libraryText[0] != '\0') return libraryText;
  return code != CURLE_OK ? curl_easy_strerror(code) : "the transfer could not be run";
}

void SetOptions(CURL* e, const HttpRequest& request, const HttpLimits& limits, Transfer* t,
                curl_slist* headers) {
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kHttpMaxRedirects);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeoutMs));
  if (limits.stallTimeoutMs > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>((limits.stallTimeoutMs + 999) / 1000));
  }
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBodyBytes);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t);
  if (request.http10) curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  if (!request.user.empty() || !request.password.empty()) {
    curl_easy_setopt(e, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, request.password.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  const bool hasBody = request.bodySource || !request.body.empty() || request.method == "POST";
  if (hasBody) {
    const uint64_t length = request.bodySource ? request.bodyLength : request.body.size();
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, OnBodyRequested);
    curl_easy_setopt(e, CURLOPT_READDATA, t);
  }
  if (request.method != (hasBody ? "POST" : "GET"))
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
}

}  // namespace

const std::string* HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualsIgnoreCase(key, name)) return &value;
  return nullptr;
}

int HttpSend(const HttpRequest& request, HttpResponse* response, const HttpCallbacks& callbacks,
             const HttpLimits& limits, const Event* stop) {
  *response = HttpResponse{};
  if (!IsWebUrl(request.url)) {
    response->failure = "not an http or https address";
    return kHttpBadUrl;
  }
  if (stop && stop->IsSet()) return kHttpStopped;
  InitLibraryOnce();
  // The library's words for a failure; it outlives the handle that writes into it.
  char libraryText[CURL_ERROR_SIZE] = {};
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return kHttpFailed;

  // "Expect:" keeps the library from waiting for a 100 Continue before a POST body.
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Expect:"));
  for (const std::string& line : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return kHttpFailed;
    headers.release();
    headers.reset(grown);
  }
  Transfer transfer{&request, response, &callbacks, limits.maxBodyBytes};
  CURL* e = easy.get();
  SetOptions(e, request, limits, &transfer, headers.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, libraryText);
  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return kHttpFailed;

  // The stop event's descriptor joins the library's own, so a stop ends the wait at once.
  curl_waitfd stopFd{};
  if (stop) {
    stopFd.fd = stop->Fd();
    stopFd.events = CURL_WAIT_POLLIN;
  }
  int result = kHttpFailed;
  CURLcode code = CURLE_OK;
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
      if (message && message->msg == CURLMSG_DONE) {
        code = message->data.result;
        result = MapResult(code, transfer);
      }
      break;
    }
    if (curl_multi_poll(multi.get(), stop ? &stopFd : nullptr, stop ? 1 : 0, kPollSliceMs, nullptr) !=
        CURLM_OK)
      break;
  }
  curl_multi_remove_handle(multi.get(), e);
  if (!transfer.finalHead) {
    response->status = 0;
    response->headers.clear();
    response->contentLength = -1;
  }
  if (result != kHttpOk) {
    response->body.clear();
    response->failure = FailureText(result, code, libraryText, limits);
  }
  return result;
}

int HttpGet(const std::string& url, HttpResponse* response, const HttpLimits& limits, const Event* stop) {
  HttpRequest request;
  request.url = url;
  return HttpSend(request, response, {}, limits, stop);
}

std::string PercentEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace platform
