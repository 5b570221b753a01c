/*
 * Hides secret values in finished log lines and makes foreign text fit for quoting in them.
 * MaskSecrets tries the keys at each position, and on a match rewrites the value in place and
 * resumes behind the mask.
 */
#include <cctype>
#include <string>

#include "kernel/base/AttributeList.h"
#include "kernel/base/Log.h"

namespace ZPRKernel {
namespace {
// Passwords, and the login's session tokens, which act as one (names compared ignoring case).
constexpr const char* kSecretKeys[] = {"p",   "password",  "viewer_password", "admin_password",
                                       "pwd", "sessionid", "loginid"};
constexpr const char* kMask = "***";

bool MatchesKeyAt(const std::string& line, size_t pos, const std::string& key) {
  // Requiring '=' directly after the key keeps "p" from matching the start of "password=", so the
  // order of the keys does not matter.
  if (pos + key.size() >= line.size() || line[pos + key.size()] != '=') return false;
  if (pos > 0 && AttributeList::IsNameChar(line[pos - 1])) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[pos + i])) != key[i]) return false;
  return true;
}

// Replaces the value that starts at `pos` (just after '=') and returns where scanning goes on.
size_t MaskValueAt(std::string& line, size_t pos) {
  size_t begin = pos, end;
  if (pos < line.size() && line[pos] == '"') {
    begin = pos + 1;
    end = line.find('"', begin);
    if (end == std::string::npos) end = line.size();
  } else {
    end = line.find_first_of("& \t\r\n\"", begin);
    if (end == std::string::npos) end = line.size();
  }
  line.replace(begin, end - begin, kMask);
  return begin + 3;
}
}  // namespace

void MaskSecrets(std::string& line) {
  for (size_t pos = 0; pos < line.size(); ++pos) {
    for (const char* key : kSecretKeys) {
      const std::string k(key);
      if (MatchesKeyAt(line, pos, k)) {
        // The loop's ++pos undoes the -1. In "p=abc&x" the value starts at 2, the line becomes
        // "p=***&x", and scanning resumes at 5, the '&'.
        pos = MaskValueAt(line, pos + k.size() + 1) - 1;
        break;
      }
    }
  }
}

std::string QuotedForLog(const char* text, size_t maxChars) {
  std::string quoted;
  // The limit counts characters taken, not written: a"b with a limit of 2 yields a\", three
  // characters.
  for (size_t taken = 0; text != nullptr && text[taken] != '\0' && taken < maxChars; ++taken) {
    const char c = text[taken];
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return quoted;
}

}  // namespace ZPRKernel
