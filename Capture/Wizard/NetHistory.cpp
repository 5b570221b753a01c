/*
 * Converts the server page's history between text and lists, and moves that text to and from a
 * file in a per-user folder. Reading passes the file's text through ParseHistory, and writing
 * sends the output of FormatHistory. An empty folder string, HistoryFolder's answer for an
 * unusable name, gives an empty history on reading and false on writing. The functions that put an
 * entry first change only the lists in memory, so WriteHistoryFile must follow for the change to
 * last.
 */
#include "Capture/Wizard/NetHistory.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "Capture/Presets/PresetRecords.h"
#include "platform/core/Paths.h"

namespace Capture {
namespace {

enum class Section { kNone, kServers, kProxies };

}  // namespace

ServerHistory ParseHistory(std::string_view text) {
  ServerHistory history;
  Section section = Section::kNone;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // Steps over the LF. Without a final LF, end is text.size(), so start passes the end and the
    // loop stops after this line.
    start = end + 1;
    if (line == "[SERVER]") {
      section = Section::kServers;
    } else if (line == "[PROXY]") {
      section = Section::kProxies;
    } else if (line == "[END]") {
      break;
    } else if (section == Section::kServers) {
      if (line.size() > kMaxHistoryText) continue;
      const std::string name(line);
      // The first of several equal lines is kept, which preserves the most-recent-first order.
      if (std::find(history.Servers.begin(), history.Servers.end(), name) == history.Servers.end())
        history.Servers.push_back(name);
    } else if (section == Section::kProxies) {
      const size_t colon = line.find(':');
      ProxyHistoryEntry proxy;
      // Without a colon, substr takes the whole line as the host and the port stays 0.
      // "cache:-25536" gives host "cache" and port text "-25536".
      proxy.Host = std::string(line.substr(0, colon));
      if (proxy.Host.size() > kMaxHistoryText) continue;
      if (colon != std::string_view::npos)
        proxy.Port = ProxyPortFromText(std::string(line.substr(colon + 1)).c_str());
      // Host and port are compared together, so one host with two ports gives two entries.
      if (std::find(history.Proxies.begin(), history.Proxies.end(), proxy) == history.Proxies.end())
        history.Proxies.push_back(std::move(proxy));
    }
  }
  return history;
}

std::string FormatHistory(const ServerHistory& history) {
  std::string text = "[SERVER]\n";
  for (const std::string& server : history.Servers) text += server + "\n";
  text += "[PROXY]\n";
  for (const ProxyHistoryEntry& proxy : history.Proxies)
    text += proxy.Host + ":" + std::to_string(proxy.Port) + "\n";  // signed: 40000 is -25536
  text += "[END]\n";
  return text;
}

void PutServerFirst(ServerHistory& history, const std::string& name) {
  // name must not refer to an element of history.Servers, because the erase shifts and destroys
  // elements before the insert reads it.
  std::erase(history.Servers, name);
  history.Servers.insert(history.Servers.begin(), name);
}

void PutProxyFirst(ServerHistory& history, const ProxyHistoryEntry& proxy) {
  std::erase(history.Proxies, proxy);
  history.Proxies.insert(history.Proxies.begin(), proxy);
}

std::string HistoryFolder(const std::string& folderName) {
  if (folderName.empty() || folderName.size() > kMaxHistoryText || folderName == "." || folderName == ".." ||
      folderName.find_first_of("/\\") != std::string::npos)
    return "";
  const std::string data = platform::UserRoot();
  if (data.empty()) return "";
  return data + "/" + folderName;
}

ServerHistory ReadHistoryFile(const std::string& folder) {
  if (folder.empty()) return {};
  const std::string path = folder + "/" + kHistoryFileName;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::ofstream create(path, std::ios::binary);  // an empty history file, as a first run leaves it
    return {};
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseHistory(text);
}

bool WriteHistoryFile(const std::string& folder, const ServerHistory& history) {
  if (folder.empty()) return false;
  // The result is ignored because the folder usually exists already; if it could not be made,
  // opening the file fails and is reported.
  mkdir(folder.c_str(), 0700);
  std::ofstream out(folder + "/" + kHistoryFileName, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string text = FormatHistory(history);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

}  // namespace Capture
