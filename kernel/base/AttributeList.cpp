/*
 * Keeps name and value pairs as heap copies owned by a fixed array and converts them to and from
 * one line of text. Parsing reads one pair at a time into work buffers and appends copies; lookups
 * scan from the front, so the first of several equal names wins. Writing the text also refreshes a
 * cached copy, even on a const list, so concurrent readers need a lock.
 */
#include "kernel/base/AttributeList.h"

#include <cstdlib>
#include <cstring>

namespace ZPRKernel {

AttributeList::AttributeList() = default;

AttributeList::AttributeList(const char* text) { Parse(text); }

AttributeList::~AttributeList() { Clear(); }

bool AttributeList::IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%' ||
         c == '\\' || c == '_';
}

void AttributeList::Clear() {
  for (uint32_t i = 0; i < m_nCount; ++i) {
    free(m_Pairs[i].name);
    free(m_Pairs[i].value);
    m_Pairs[i] = Pair{};
  }
  m_nCount = 0;
}

// Moves the caller's cursor past one pair and writes both parts without bounds checks, so each
// buffer must be as large as the whole text. A blank before the equals sign gives kBadNameChar.
int AttributeList::ParsePair(const char*& cursor, char* name, char* value) {
  while (*cursor == ' ') ++cursor;
  if (*cursor == '\0') return kEndOfText;
  while (IsNameChar(*cursor)) *name++ = *cursor++;
  if (*cursor != '=') return kBadNameChar;
  *name = '\0';
  if (*++cursor != '"') return kNoOpeningQuote;
  ++cursor;
  while (*cursor != '"') {
    if (*cursor == '\0') return kNoClosingQuote;
    *value++ = *cursor++;
  }
  *value = '\0';
  // No blank is required after the closing quote: a="1"b="2" reads as two pairs.
  ++cursor;
  return kPairRead;
}

int AttributeList::Parse(const char* text) {
  Clear();
  if (text == nullptr) return kParseNoText;
  if (*text == '\0') return kParsedAll;
  // Neither part can be longer than the text, so this size is enough for any pair.
  const size_t size = strlen(text) + 1;
  char* name = static_cast<char*>(malloc(size));
  if (name == nullptr) return kParseNoNameBuffer;
  char* value = static_cast<char*>(malloc(size));
  if (value == nullptr) {
    free(name);
    return kParseNoValueBuffer;
  }
  int result = kParsedAll;
  for (const char* cursor = text;;) {
    int step = ParsePair(cursor, name, value);
    if (step < 0) {
      result = kParseMalformed;
      break;
    }
    if (step == kEndOfText) break;
    // Tested only once a further pair has been read, so exactly 256 pairs still end in kParsedAll.
    if (m_nCount >= kMaxPairs) {
      result = kParsedTooMany;
      break;
    }
    // Duplicate names in the text are all kept, since Append does not look for an existing one.
    if (Append(name, value) != 0) {
      result = kParseNoMemoryForPair;
      break;
    }
  }
  free(name);
  free(value);
  return result;
}

int AttributeList::Append(const char* name, const char* value) {
  char* n = DuplicateString(name);
  char* v = DuplicateString(value);
  if (n == nullptr || v == nullptr) {
    free(n);
    free(v);
    return kSetNoMemory;
  }
  m_Pairs[m_nCount++] = Pair{n, v};
  return 0;
}

int AttributeList::FindIndex(const char* name) const {
  if (name == nullptr) return kNotFound;
  for (uint32_t i = 0; i < m_nCount; ++i)
    if (strcmp(m_Pairs[i].name, name) == 0) return static_cast<int>(i);
  return kNotFound;
}

void AttributeList::Find(String& value, const char* name, int& missing) const {
  int i = FindIndex(name);
  missing = i < 0 ? 1 : 0;
  value.Assign(i < 0 ? "" : m_Pairs[i].value);
}

String AttributeList::Get(const char* name, const char* defaultValue) const {
  int i = FindIndex(name);
  return String(i < 0 ? defaultValue : m_Pairs[i].value);
}

int AttributeList::GetInt(const char* name, int defaultValue) const {
  int i = FindIndex(name);
  return i < 0 ? defaultValue : DecimalToInt(m_Pairs[i].value);
}

int AttributeList::Set(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return kSetBadText;
  for (const char* c = name; *c; ++c)
    if (!IsNameChar(*c)) return kSetBadText;
  if (strchr(value, '"') != nullptr) return kSetBadText;
  int i = FindIndex(name);
  if (i < 0) {
    if (m_nCount >= kMaxPairs) return kSetListFull;
    return Append(name, value);
  }
  // Copied before the old value is freed, so a failed allocation leaves the pair intact and
  // `value` may point at the text being replaced.
  char* copy = DuplicateString(value);
  if (copy == nullptr) return kSetNoMemory;
  free(m_Pairs[i].value);
  m_Pairs[i].value = copy;
  return 0;
}

int AttributeList::SetInt(const char* name, int value) {
  String text;
  text.Format("%d", value);
  return Set(name, text.GetBuffer());
}

String AttributeList::Serialize() const {
  String text;
  for (uint32_t i = 0; i < m_nCount; ++i) {
    text.Append(m_Pairs[i].name);
    text.Append("=\"");
    text.Append(m_Pairs[i].value);
    text.Append("\" ");
  }
  // The member keeps the text alive for the pointer GetText returns.
  m_Text = text;
  return text;
}

const char* AttributeList::GetText() const {
  Serialize();
  return m_Text.GetBuffer();
}

const char* AttributeList::GetName(uint32_t index) const {
  return index < m_nCount ? m_Pairs[index].name : nullptr;
}

const char* AttributeList::GetValue(uint32_t index) const {
  return index < m_nCount ? m_Pairs[index].value : nullptr;
}

int DecimalToInt(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Clamping at every digit keeps the next multiplication within 64 bits. The limit is one above
    // INT32_MAX so that "-2147483648" survives negation, while "2147483648" is lowered to
    // 2147483647 below.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int>(value);
}

}  // namespace ZPRKernel
