#pragma once
// Reading and editing the text of an INI file by the profile rules: "[section]" lines open a
// section, "key=value" lines inside it hold values; section and key names compare without regard
// to ASCII case and surrounding blanks; the first matching section and key win; lines the rules
// do not recognise (comments, blank lines) are kept as they are.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The value of key in section, blanks trimmed and one pair of enclosing quotes (double or
// single) removed; nullopt when the section or the key is missing.
std::optional<std::string> IniLookup(std::string_view text, std::string_view section, std::string_view key);

// The key names of section in the order the file lists them, each once (the first spelling of
// a repeated name); empty when the section is missing.
std::vector<std::string> IniKeys(std::string_view text, std::string_view section);

// The text after a profile write: with key null the whole section goes; with value null the key
// goes; else the key's line becomes key=value, a missing key is added after the section's last
// line that is not blank, and a missing section is appended at the end. New lines use the
// text's own line ending ("\r\n" when its first line has one, else "\n").
std::string IniUpdate(std::string_view text, std::string_view section, const char* key, const char* value);

}  // namespace platform
