#pragma once
// The server page's history of servers and proxies, kept in "NetHist.log" in a folder of the
// per-user data folder. The file is text with LF line ends:
//   [SERVER]
//   one server name a line, most recently used first
//   [PROXY]
//   one "host:port" a line, most recently used first
//   [END]
// A port is written as its signed 16-bit value, the form the channel records keep, so a port
// above 32767 is written negative (40000 as -25536); either form reads as the same port.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Capture {

inline constexpr const char* kHistoryFileName = "NetHist.log";
// The longest server name or proxy host kept; longer lines are left out.
inline constexpr size_t kMaxHistoryText = 255;

struct ProxyHistoryEntry {
  std::string Host;
  int16_t Port = 0;  // the 16-bit pattern, as the channel records keep it
  bool operator==(const ProxyHistoryEntry&) const = default;
};

struct ServerHistory {
  std::vector<std::string> Servers;
  std::vector<ProxyHistoryEntry> Proxies;
};

// The history a file's text holds: lines after "[SERVER]" are servers, after "[PROXY]" proxies,
// until "[END]" or the end of the text; lines before the first marker and repeated entries are
// left out. Lines end at LF only, so a CR LF file has no markers and gives no history.
ServerHistory ParseHistory(std::string_view text);
std::string FormatHistory(const ServerHistory& history);

// Moves the name (or the pair) to the front, removing an equal entry first.
void PutServerFirst(ServerHistory& history, const std::string& name);
void PutProxyFirst(ServerHistory& history, const ProxyHistoryEntry& proxy);

// The file's folder: folderName inside the per-user root folder (never a drive's root); "" when
// that folder is unknown or folderName is empty or not one plain folder name.
std::string HistoryFolder(const std::string& folderName);

// Reads the file in folder (created empty when missing; the folder is not made). An unreadable
// or empty file gives an empty history.
ServerHistory ReadHistoryFile(const std::string& folder);
// Writes the file, making the folder's last level when missing; false when it cannot.
bool WriteHistoryFile(const std::string& folder, const ServerHistory& history);

}  // namespace Capture
