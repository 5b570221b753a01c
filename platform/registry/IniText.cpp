/*
 * Looks up, lists and changes entries in the text of an INI file, working on strings and not on
 * files. Each call splits the text into classified lines, finds the section's range of lines and
 * then searches for the key inside it. Names are compared folded and trimmed, and the first match
 * wins for sections and keys alike. An update edits a list of the raw lines, so comments and lines
 * it does not understand survive.
 */
#include "platform/registry/IniText.h"

#include <vector>

#include "platform/registry/RegistryStore.h"

namespace platform {
namespace {

// The carriage return counts as a blank, so lines ending in "\r\n" need no handling of their own.
// A blank line gives an empty view.
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool SameName(std::string_view a, std::string_view b) { return FoldName(a) == FoldName(b); }

// One line of the file, without its '\n', and what the rules see in it.
struct Line {
  // The views point into the caller's text and are valid as long as that text is; what the public
  // functions return is copied out.
  std::string_view raw;
  bool isSection = false;
  bool isKey = false;
  std::string_view name;  // the section's or the key's name, trimmed
  std::string_view value;
};

Line Classify(std::string_view raw) {
  Line line;
  line.raw = raw;
  std::string_view text = Trim(raw);
  if (!text.empty() && text.front() == '[') {
    line.isSection = true;
    const size_t close = text.find(']');
    // The name starts at index 1, hence close - 1 characters: in "[ab]" the bracket is at 3 and
    // the name has 2. Without a closing bracket the rest of the line is the name, and text after
    // the bracket is ignored.
    line.name = Trim(text.substr(1, close == std::string_view::npos ? text.npos : close - 1));
  } else if (!text.empty() && text.front() != ';') {
    // The first '=' divides the line, so "a=b=c" is key a with value "b=c". A ';' starts a comment
    // at the front of a line only; later on it belongs to the value.
    const size_t equals = text.find('=');
    if (equals != std::string_view::npos) {
      line.isKey = true;
      line.name = Trim(text.substr(0, equals));
      line.value = Trim(text.substr(equals + 1));
    }
  }
  return line;
}

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  // A final '\n' adds no empty line: "a\n" is one line, "a\n\nb" is three.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(Classify(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

// The first line of the section and one past its last line; npos when the section is missing.
std::pair<size_t, size_t> FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].isSection || !SameName(lines[i].name, section)) continue;
    size_t end = i + 1;
    while (end < lines.size() && !lines[end].isSection) ++end;
    return {i, end};
  }
  return {std::string::npos, std::string::npos};
}

// The range must be one that was found, since its bounds are used as indexes. The search starts
// after the section's header.
size_t FindKey(const std::vector<Line>& lines, std::pair<size_t, size_t> range, std::string_view key) {
  for (size_t i = range.first + 1; i < range.second; ++i)
    if (lines[i].isKey && SameName(lines[i].name, key)) return i;
  return std::string::npos;
}

}  // namespace

std::optional<std::string> IniLookup(std::string_view text, std::string_view section, std::string_view key) {
  const std::vector<Line> lines = SplitLines(text);
  const auto range = FindSection(lines, Trim(section));
  if (range.first == std::string::npos) return std::nullopt;
  const size_t at = FindKey(lines, range, Trim(key));
  if (at == std::string::npos) return std::nullopt;
  std::string_view value = lines[at].value;
  // One pair of matching quotes is taken off, which is how a value keeps blanks at its ends. A
  // single quote character alone stays, thanks to the length check.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

std::vector<std::string> IniKeys(std::string_view text, std::string_view section) {
  const std::vector<Line> lines = SplitLines(text);
  const auto range = FindSection(lines, Trim(section));
  std::vector<std::string> keys;
  if (range.first == std::string::npos) return keys;
  for (size_t i = range.first + 1; i < range.second; ++i) {
    // FindKey gives the first line with this name, so a repeated key is listed once, at its first
    // place and in that spelling.
    if (!lines[i].isKey || FindKey(lines, range, lines[i].name) != i) continue;
    keys.emplace_back(lines[i].name);
  }
  return keys;
}

// A null key removes the whole section, a null value removes the key, and with both given the
// entry is set. Removing what is not there changes no entry.
std::string IniUpdate(std::string_view text, std::string_view section, const char* key, const char* value) {
  std::vector<Line> lines = SplitLines(text);
  const std::string newline =
      !lines.empty() && !lines[0].raw.empty() && lines[0].raw.back() == '\r' ? "\r\n" : "\n";
  section = Trim(section);
  std::vector<std::string> out;
  // out matches lines index for index, so positions found in lines hold for out as long as a
  // single edit follows.
  for (const Line& line : lines) out.emplace_back(line.raw);

  const auto range = FindSection(lines, section);
  if (range.first == std::string::npos) {
    if (key && value) {
      out.push_back("[" + std::string(section) + "]");
      out.push_back(std::string(Trim(key)) + "=" + value);
    }
  } else if (!key) {
    out.erase(out.begin() + static_cast<long>(range.first), out.begin() + static_cast<long>(range.second));
  } else {
    const size_t at = FindKey(lines, range, Trim(key));
    if (at != std::string::npos && !value) {
      out.erase(out.begin() + static_cast<long>(at));
    } else if (at != std::string::npos) {
      // The whole line is rebuilt, so blanks around the '=' go: "Rate = 5" set to 7 becomes
      // "Rate=7".
      out[at] = std::string(lines[at].name) + "=" + value;  // the key keeps its spelling
    } else if (value) {
      // The new entry goes before the blank lines that separate this section from the next. With
      // the header at 0, a key at 1 and blanks at 2 and 3, it is inserted at 2; the bound keeps it
      // below the header.
      size_t last = range.second;
      while (last > range.first + 1 && Trim(lines[last - 1].raw).empty()) --last;
      out.insert(out.begin() + static_cast<long>(last), std::string(Trim(key)) + "=" + value);
    }
  }

  // Every line ends the one way; a line that ended in several carriage returns loses them all,
  // so that writing the same value again leaves the text as it is.
  std::string result;
  // The last line gets an ending too, even if the text had none.
  for (std::string& line : out) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    result += line + newline;
  }
  return result;
}

}  // namespace platform
