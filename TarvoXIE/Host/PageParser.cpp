/*
 * Turns page text into a flat list of PageObject records in one forward pass, and class text into
 * a CLSID. ParsePage looks for the next '<', lets ReadTag split the tag into a name and decoded
 * attributes, and resumes at the offset ReadTag reports, so markup characters inside a quoted
 * value do not start a tag. A stack of open OBJECTs decides which object a PARAM joins. A tag,
 * comment or script that the page ends inside stops the scan, and the objects gathered up to there
 * are still returned. Nothing is kept between calls.
 */
#include "TarvoXIE/Host/PageParser.h"

#include <cstdlib>

#include "platform/com/Runtime.h"

namespace TarvoXIE {
namespace {

// Folds ASCII letters alone, whatever the locale, so the bytes of UTF-8 sequences pass through
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool StartsWithName(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Zero, surrogates and values above 0x10FFFF are written as U+FFFD, so a numeric reference cannot
// put a NUL or an invalid sequence into a value. For example 0xA9 takes the two-byte branch: 0xC0
// | 2 and 0x80 | 0x29 give C2 A9.
void AppendUtf8(std::string* out, unsigned long code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

struct Tag {
  std::string name;                                             // lower case; "/name" for an end tag
  std::vector<std::pair<std::string, std::string>> attributes;  // names in lower case
  size_t end = 0;                                               // just past '>'
};

// The tag starting at text[at] == '<'; false when the page ends inside it.
bool ReadTag(std::string_view text, size_t at, Tag* tag) {
  size_t i = at + 1;
  // A slash directly after '<' stays in the name, which is how "</object>" becomes "/object"; a
  // later slash ends the name, so "<param/>" still reads as "param".
  while (i < text.size() && !IsSpace(text[i]) && text[i] != '>' && !(text[i] == '/' && i > at + 1))
    tag->name.push_back(Lower(text[i++]));
  while (i < text.size()) {
    while (i < text.size() && (IsSpace(text[i]) || text[i] == '/')) ++i;
    if (i >= text.size()) return false;
    if (text[i] == '>') {
      tag->end = i + 1;
      return true;
    }
    std::string name;
    // The character here is neither a blank, '/' nor '>', so it is either part of a name or a '='.
    // Both are consumed below, so each pass moves forward and the loop ends.
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '=' && text[i] != '>' && text[i] != '/')
      name.push_back(Lower(text[i++]));
    while (i < text.size() && IsSpace(text[i])) ++i;
    std::string value;
    if (i < text.size() && text[i] == '=') {
      ++i;
      while (i < text.size() && IsSpace(text[i])) ++i;
      // A quoted value runs to the same quote character and may hold blanks and '>'. Without a
      // closing quote the tag counts as unfinished.
      if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        const char quote = text[i++];
        const size_t close = text.find(quote, i);
        if (close == std::string_view::npos) return false;
        value = DecodeEntities(text.substr(i, close - i));
        i = close + 1;
      } else {
        // A slash does not end a bare value, so codebase=a/b is read whole.
        const size_t start = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != '>') ++i;
        value = DecodeEntities(text.substr(start, i - start));
      }
    }
    // An attribute without '=' is kept with an empty value; a value with no name before its '=' is
    // dropped.
    if (!name.empty()) tag->attributes.emplace_back(std::move(name), std::move(value));
  }
  return false;
}

// The first of several equal names wins. The comparison is exact, so name must be passed in lower
// case, and a missing attribute looks the same as an empty one.
std::string Attribute(const Tag& tag, std::string_view name) {
  for (const auto& [key, value] : tag.attributes)
    if (key == name) return value;
  return {};
}

// Reads the leading number, so "100px" gives 100. Text without a number, a negative value or one
// of 100000 and more gives 0, the same as no size at all.
int Dimension(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return value > 0 && value < 100000 ? static_cast<int>(value) : 0;
}

}  // namespace

// Decodes in one pass and does not look at its own output again: "&amp;lt;" becomes "&lt;", not
// "<".
std::string DecodeEntities(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    const size_t semicolon = text.find(';', i);
    // A semicolon more than ten characters on does not belong to this '&'. The longest code point,
    // "&#x10FFFF;", has it at offset 9 and fits.
    if (semicolon == std::string_view::npos || semicolon - i > 10) {
      out.push_back(text[i++]);
      continue;
    }
    const std::string_view name = text.substr(i + 1, semicolon - i - 1);
    struct Named {
      const char* name;
      const char* text;
    };
    static constexpr Named kNamed[] = {{"amp", "&"},   {"lt", "<"},   {"gt", ">"},
                                       {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
    bool decoded = false;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits(name.substr(hex ? 2 : 1));
      char* end = nullptr;
      const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      // The whole text must be digits of the base. strtoul by itself would accept a sign or a
      // leading space, so these are refused separately.
      if (!digits.empty() && end != nullptr && *end == '\0' &&
          digits.find_first_of("+- ") == std::string::npos) {
        AppendUtf8(&out, code);
        decoded = true;
      }
    } else {
      for (const Named& named : kNamed) {
        if (SameName(name, named.name)) {
          out += named.text;
          decoded = true;
          break;
        }
      }
    }
    if (decoded) {
      i = semicolon + 1;
    } else {
      // Copies just the '&' and goes on behind it, so a reference inside the skipped text is still
      // found: "&x&lt;" gives "&x<".
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::vector<PageObject> ParsePage(std::string_view html) {
  std::vector<PageObject> objects;
  // Indices rather than pointers, because objects may move its elements when a nested OBJECT is
  // added. Once the inner one closes, later PARAMs go to the outer one again.
  std::vector<size_t> open;  // indices of the OBJECTs open around the current point
  size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i, 4) == "<!--") {
      const size_t close = html.find("-->", i + 4);
      if (close == std::string_view::npos) break;
      i = close + 3;
      continue;
    }
    Tag tag;
    if (!ReadTag(html, i, &tag)) break;
    i = tag.end;
    if (tag.name == "script" || tag.name == "style") {
      // Their text is never markup: skip to the end tag.
      size_t close = i;
      const std::string endTag = "</" + tag.name;
      while ((close = html.find("</", close)) != std::string_view::npos &&
             !StartsWithName(html.substr(close), endTag))
        close += 2;
      if (close == std::string_view::npos) break;
      // Stops on the end tag, not behind it; the next round reads it as "/script" or "/style",
      // which no branch below handles.
      i = close;
      continue;
    }
    if (tag.name == "object") {
      PageObject object;
      object.classId = Attribute(tag, "classid");
      object.id = Attribute(tag, "id");
      object.width = Dimension(Attribute(tag, "width"));
      object.height = Dimension(Attribute(tag, "height"));
      object.codebase = Attribute(tag, "codebase");
      objects.push_back(std::move(object));
      open.push_back(objects.size() - 1);
    } else if (tag.name == "/object") {
      // An end tag with no open OBJECT is ignored.
      if (!open.empty()) open.pop_back();
    } else if (tag.name == "param" && !open.empty()) {
      objects[open.back()].params.emplace_back(Attribute(tag, "name"), Attribute(tag, "value"));
    }
  }
  return objects;
}

platform::HRESULT ClassIdFromText(std::string_view text, platform::CLSID* clsid) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (StartsWithName(text, "clsid:")) {
    // CLSIDFromString wants the braced form, so the braces that OBJECT leaves out are put around
    // what follows the six characters of "clsid:".
    return platform::CLSIDFromString("{" + std::string(text.substr(6)) + "}", clsid);
  }
  if (!text.empty() && text.front() == '{') return platform::CLSIDFromString(text, clsid);
  return platform::CLSIDFromProgID(text, clsid);
}

}  // namespace TarvoXIE
