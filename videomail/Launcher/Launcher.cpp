/*
 * Reads a message descriptor from a web address or a local file, writes the registry keys that tie
 * files and links to a program, runs a library's own registration and starts the browser on the
 * mail page. These four jobs share no state. FetchDescriptor and OpenMailPage give their reason in
 * words through why, while the two registration functions return only a number. The port helpers
 * serve FetchDescriptor and run before a request is made.
 */
#include "videomail/Launcher/Launcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/com/Runtime.h"
#include "platform/core/UrlScheme.h"
#include "platform/http/HttpClient.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Library.h"
#include "platform/shell/Process.h"

namespace VideoMail {

using namespace platform;

namespace {

// The icon the shell shows for video mail.
constexpr const char* kIcon = "\\windows\\wmplayer.exe, -2001";

// One row of the table in WriteLauncherRegistrations. An empty name, unlike a null one, writes the
// key's default value.
struct RegistryValue {
  HKEY root;
  const char* key;
  const char* name;  // null: the key alone
  std::string data;
};

// Finds the port written in an http or https address (perhaps empty, as in "host:/"): false when
// none is written. It stands in the authority, after any user name and password, and after the
// brackets of an IPv6 address.
bool FindWrittenPort(const std::string& url, std::string& port) {
  const size_t start = url.find("://") + 3;
  std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
  // The user part goes first, since the colon in "u:p@" would otherwise be taken for the port's.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  // In "[::1]:8080" the search starts at the closing bracket, index 4, and finds the colon at 5,
  // so the port is "8080". An unclosed bracket counts as no port.
  const size_t from = !authority.empty() && authority.front() == '[' ? authority.find(']') : 0;
  const size_t colon = from == std::string::npos ? from : authority.find(':', from);
  if (colon == std::string::npos) return false;
  port = authority.substr(colon + 1);
  return true;
}

// A written port that the HTTP library would refuse without a word on what was wrong: it must be
// from 1 to 65535, or not written at all.
bool PortWrittenWell(const std::string& url, std::string* why) {
  std::string port;
  if (!FindWrittenPort(url, port)) return true;
  // The length and digit tests must come before std::stoul, which throws on an empty text and on a
  // number too large for it. Five digits reach 99999 at most, so "65536" is left to the range test
  // below.
  const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
  if (digits && std::stoul(port) >= 1 && std::stoul(port) <= 65535) return true;
  *why = "cannot fetch " + url + ": \"" + port + "\" is no port from 1 to 65535";
  return false;
}

}  // namespace

int FetchDescriptor(const std::string& argument, std::string& text, size_t size, std::string* why) {
  text.clear();
  std::string ignored;
  if (why == nullptr) why = &ignored;
  std::string address = argument;
  if (platform::StartsWithScheme(address, "htzt:")) address.replace(2, 2, "tp");
  std::vector<uint8_t> bytes;
  if (platform::IsWebUrl(address)) {
    if (!PortWrittenWell(address, why)) return kDescriptorNotOpened;
    // The body is taken up to the limit and the transfer ended there: the rest is never read.
    HttpRequest request;
    request.url = address;
    long status = 0;
    HttpCallbacks callbacks;
    callbacks.onHeaders = [&](const HttpResponse& head) {
      status = head.status;
      return status >= 200 && status <= 299;
    };
    callbacks.onBody = [&](const uint8_t* data, size_t length) {
      // bytes never exceeds size, so the subtraction cannot wrap. With size 2048 and 2000 bytes
      // held, a block of 100 adds 48, and the return value then ends the transfer.
      bytes.insert(bytes.end(), data, data + std::min(length, size - bytes.size()));
      return bytes.size() < size;
    };
    HttpResponse response;
    const int fetched = HttpSend(request, &response, callbacks);
    // Tested before fetched, so that a 404 is reported by its number and not as a failed fetch. A
    // status of 0 means that no headers came.
    if (status != 0 && (status < 200 || status > 299)) {
      *why = address + " answered " + std::to_string(status);
      return kDescriptorNoStream;
    }
    // kHttpRefused with a full buffer is the body callback's own stop at the limit, so it counts
    // as success.
    if (fetched != kHttpOk && !(fetched == kHttpRefused && bytes.size() == size)) {
      *why = "cannot fetch " + address + ": " + response.failure;
      return kDescriptorNotOpened;
    }
  } else {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(address.c_str(), "rb"), std::fclose);
    if (!file) {
      *why = "cannot read " + address + ": " + std::strerror(errno);
      return kDescriptorNotOpened;
    }
    bytes.resize(size);
    bytes.resize(std::fread(bytes.data(), 1, size, file.get()));
    if (std::ferror(file.get())) {  // a folder opens, and fails its first read
      *why = "cannot read " + address + ": " + std::strerror(errno);
      return kDescriptorNotOpened;
    }
  }
  if (bytes.size() > size) bytes.resize(size);
  text.assign(bytes.begin(), bytes.end());
  // Both cuts apply, so the earlier of the two characters ends the text: "a\0b\rc" becomes "a\0b",
  // then "a".
  const size_t cr = text.find('\r');
  if (cr != std::string::npos) text.resize(cr);
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return kDescriptorOk;
}

int WriteLauncherRegistrations(const std::string& programPath) {
  const std::string command = programPath + " %1";
  const RegistryValue values[] = {
      {HKEY_CLASSES_ROOT, ".zvt", "", "zvtfile"},
      {HKEY_CLASSES_ROOT, "zvtfile", "", "Tarvo Video"},
      {HKEY_CLASSES_ROOT, "zvtfile\\DefaultIcon", "", kIcon},
      {HKEY_CLASSES_ROOT, "zvtfile\\Shell", nullptr, ""},
      {HKEY_CLASSES_ROOT, "zvtfile\\Shell\\Open", nullptr, ""},
      {HKEY_CLASSES_ROOT, "zvtfile\\Shell\\Open\\Command", "", command},
      {HKEY_CLASSES_ROOT, "htzt", "", "URL:Tarvo Video Protocol"},
      {HKEY_CLASSES_ROOT, "htzt", "URL Protocol", ""},
      {HKEY_CLASSES_ROOT, "htzt\\DefaultIcon", "", kIcon},
      {HKEY_CLASSES_ROOT, "htzt\\Shell", nullptr, ""},
      {HKEY_CLASSES_ROOT, "htzt\\Shell\\Open", nullptr, ""},
      {HKEY_CLASSES_ROOT, "htzt\\Shell\\Open\\Command", "", command},
      {HKEY_CLASSES_ROOT, "MIME\\Database\\Content Type\\video/x-tarvo-zvt", "Extension", ".zvt"},
      {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Shell\\URLProtocols\\htzt", nullptr, ""},
  };
  int failed = 0;
  // A failed row does not stop the rest, and each row adds at most one to the count: without a
  // key, continue skips both the value and the close.
  for (const RegistryValue& v : values) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(v.root, v.key, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
      ++failed;
      continue;
    }
    if (v.name && RegSetString(key, v.name, v.data) != ERROR_SUCCESS) ++failed;
    RegCloseKey(key);
  }
  return failed;
}

int RegisterPlayerLibrary(const std::string& path) {
  DynamicLibrary library;
  if (library.Load(path) != DynamicLibrary::kLoaded) return 0;
  auto registerServer = reinterpret_cast<DllRegisterServerFunction>(library.Symbol(kDllRegisterServerName));
  // Only S_OK counts: another code, S_FALSE included, gives 0, as does a library without the
  // symbol.
  return registerServer != nullptr && registerServer() == S_OK ? 1 : 0;
}

bool OpenMailPage(std::string* why) {
  const char* page = std::getenv(kMailPageVariable);
  const std::string url = page && *page ? page : kDefaultMailPage;
  if (!platform::IsWebUrl(url)) {
    *why = "cannot open the video-mail page " + url + ": only http and https pages are opened, and " +
           kMailPageVariable + " names another scheme";
    return false;
  }
  ProcessStart how;
  how.searchPath = true;
  how.quiet = true;
  // True means that the opener was started, not that the page was shown.
  if (StartDetachedProcess({"xdg-open", url}, how)) return true;
  *why = "cannot open the video-mail page " + url + ": no page opener (xdg-open) could be started";
  return false;
}

}  // namespace VideoMail
