/*
 * Cuts a text into name and value pairs and answers lookups from its own copies. Parse drops the
 * old pairs, then lets NextPair find each span and copies it into the next slot. The lookups scan
 * just the first m_count slots, so a pair counts only once both copies exist. Returned pointers
 * belong to the list and last until the next Parse or Clear, or until the list is destroyed.
 */
#include "transport/Utils/ParamList.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Transport {
namespace {

bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// One pair found in the text: where its name and value lie.
struct PairSpan {
  const char* name;
  size_t nameLength;
  const char* value;
  size_t valueLength;
};

// Parses the pair at *cursor and moves the cursor behind its closing quote; false when the text
// there is not a pair.
bool NextPair(const char** cursor, PairSpan* pair) {
  const char* p = *cursor;
  while (*p == ' ') ++p;
  pair->name = p;
  while (IsNameChar(*p)) ++p;
  pair->nameLength = static_cast<size_t>(p - pair->name);
  // p[1] is read only after an equals sign was seen, so the test never passes the terminating
  // zero.
  if (*p != '=' || p[1] != '"') return false;
  p += 2;
  pair->value = p;
  const char* close = std::strchr(p, '"');
  // Without a closing quote the cursor stays put and the pair is dropped: a="1" b="2 yields only
  // a.
  if (close == nullptr) return false;
  pair->valueLength = static_cast<size_t>(close - p);
  *cursor = close + 1;
  return true;
}

}  // namespace

std::unique_ptr<CParamList> CParamList::Create(const char* text) {
  std::unique_ptr<CParamList> list(new (std::nothrow) CParamList);
  if (!list || list->Parse(text) == 0) return nullptr;
  return list;
}

int CParamList::Parse(const char* text) {
  // Clearing comes first, so text must not point at a value held by this same list.
  Clear();
  if (text == nullptr) return 0;
  const char* cursor = text;
  PairSpan span{};
  // The count is tested first, so a full list stops before another slot is touched.
  while (m_count < kMaxPairs && NextPair(&cursor, &span)) {
    Pair& pair = m_pairs[m_count];
    pair.name.reset(Shared::DuplicateStringRange(span.name, span.nameLength));
    pair.value.reset(Shared::DuplicateStringRange(span.value, span.valueLength));
    if (!pair.name || !pair.value) {
      // This slot is not counted yet, so Clear would miss a half-made pair; it is emptied by hand.
      pair.name.reset();
      pair.value.reset();
      Clear();
      return 0;
    }
    ++m_count;
  }
  return 1;
}

const char* CParamList::Find(const char* name) const {
  if (name == nullptr) return nullptr;
  // Scanning in text order makes the first of two equal names win.
  for (int i = 0; i < m_count; ++i)
    if (std::strcmp(m_pairs[i].name.get(), name) == 0) return m_pairs[i].value.get();
  return nullptr;
}

const char* CParamList::GetString(const char* name, const char* def) const {
  const char* value = Find(name);
  return value != nullptr ? value : def;
}

int CParamList::GetInt(const char* name, int def) const {
  const char* value = Find(name);
  if (value == nullptr) return def;
  // A value without leading digits gives 0, not def. "12px" gives 12, and "99999999999" is clamped
  // to 2147483647.
  long long n = std::strtoll(value, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

void CParamList::Clear() {
  for (int i = 0; i < m_count; ++i) {
    m_pairs[i].name.reset();
    m_pairs[i].value.reset();
  }
  m_count = 0;
}

const char* CParamList::GetName(int index) const {
  return index >= 0 && index < m_count ? m_pairs[index].name.get() : nullptr;
}

const char* CParamList::GetValue(int index) const {
  return index >= 0 && index < m_count ? m_pairs[index].value.get() : nullptr;
}

}  // namespace Transport
