/*
 * Writes and removes desktop-entry files under the names of shell links. CreateShortcut and
 * DeleteShortcut both get the file's name from ShortcutFilePath, so the same link path leads both
 * to the same file. Text passes through up to two layers: QuoteArgument works on single arguments
 * of the command, then EscapeStringValue on a whole value.
 */
#include "platform/shell/Shortcut.h"

#include <unistd.h>

#include <cctype>
#include <cstring>

#include "platform/core/Paths.h"

namespace platform {
namespace {

constexpr const char* kLinkSuffix = ".lnk";
constexpr const char* kEntrySuffix = ".desktop";
constexpr unsigned kEntryMode = 0644;
// Characters that make an Exec argument need quotes.
constexpr const char* kReservedCharacters = " \t\n\"'\\><~|&;$*?#()`";

// Only the path's side is lowered, so kLinkSuffix itself must stay in lower case.
bool EndsWithLink(const std::string& path) {
  const size_t n = std::strlen(kLinkSuffix);
  if (path.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != kLinkSuffix[i]) return false;
  return true;
}

// A string value's escapes: backslash, line breaks and tabs.
std::string EscapeStringValue(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Quoting and '%' doubling are independent: "50%" becomes 50%% without quotes, while an empty
// argument becomes a pair of quotes, so that it still counts as an argument.
std::string QuoteArgument(const std::string& argument) {
  std::string quoted;
  const bool needsQuotes =
      argument.empty() || argument.find_first_of(kReservedCharacters) != std::string::npos;
  if (needsQuotes) quoted += '"';
  for (char c : argument) {
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  if (needsQuotes) quoted += '"';
  return quoted;
}

// The entry's name: the file name without its folder and suffix.
std::string EntryName(const std::string& linkPath) {
  // Without a '/', find_last_of gives npos, and adding 1 wraps to 0, so the whole string is kept.
  // "/menu/Editor.LNK" gives "Editor".
  std::string name = linkPath.substr(linkPath.find_last_of('/') + 1);
  if (EndsWithLink(name)) name.resize(name.size() - std::strlen(kLinkSuffix));
  return name;
}

}  // namespace

// "/menu/Editor.lnk" and "/menu/Editor" both lead to "/menu/Editor.desktop".
std::string ShortcutFilePath(const std::string& linkPath) {
  if (EndsWithLink(linkPath))
    return linkPath.substr(0, linkPath.size() - std::strlen(kLinkSuffix)) + kEntrySuffix;
  return linkPath + kEntrySuffix;
}

std::string DesktopExecValue(const std::vector<std::string>& command) {
  std::string line;
  for (const std::string& argument : command) {
    if (!line.empty()) line += ' ';
    line += QuoteArgument(argument);
  }
  // The string escape must come last, since a reader undoes it first. The argument a$b is quoted
  // as "a\$b" and then stored as "a\\$b", with the backslash doubled.
  return EscapeStringValue(line);
}

bool CreateShortcut(const std::string& linkPath, const std::string& target,
                    const std::vector<std::string>& arguments, const std::string& description) {
  // The target goes through the same quoting as the arguments, so a program path with spaces stays
  // one word.
  std::vector<std::string> command{target};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // Escaping the name and the description keeps each on its own line; a raw line break in them
  // would start a new key in the entry.
  const std::string entry =
      "[Desktop Entry]\nType=Application\nName=" + EscapeStringValue(EntryName(linkPath)) +
      "\nComment=" + EscapeStringValue(description) + "\nExec=" + DesktopExecValue(command) +
      "\nTerminal=false\n";
  return ReplaceFileContents(ShortcutFilePath(linkPath), entry, kEntryMode);
}

bool DeleteShortcut(const std::string& linkPath) { return unlink(ShortcutFilePath(linkPath).c_str()) == 0; }

}  // namespace platform
