#pragma once
// The parameter list: name="value" pairs separated by blanks, as the controls' option strings and
// many other texts carry them. Names are letters and digits; a value is everything up to the next
// double quote (no escapes). Parsing stops quietly at the first text that does not fit, keeping
// the pairs before it, and after 256 pairs.
#include <memory>

#include "shared/Memory.h"

namespace Transport {

class CParamList {
 public:
  static constexpr int kMaxPairs = 256;

  CParamList() = default;
  ~CParamList() { Clear(); }
  CParamList(const CParamList&) = delete;
  CParamList& operator=(const CParamList&) = delete;

  // A new list filled from text; null for a null text or when memory runs out.
  static std::unique_ptr<CParamList> Create(const char* text);

  // Replaces the pairs with those of text: 1 (also for an empty text or one that stops early);
  // 0 for a null text or when memory runs out.
  int Parse(const char* text);
  // The value of the first pair whose name equals name exactly (case-sensitive); null if absent.
  const char* Find(const char* name) const;
  // The value, or def when the name is absent.
  const char* GetString(const char* name, const char* def) const;
  const char* Get(const char* name, const char* def) const { return GetString(name, def); }
  // The value read as a decimal integer the way atoi does (leading blanks, a sign, digits up to
  // the first other character; out-of-range values are clamped), or def when absent.
  int GetInt(const char* name, int def) const;
  void Clear();

  int GetCount() const { return m_count; }
  // The name and value of pair index (in text order); null outside the list.
  const char* GetName(int index) const;
  const char* GetValue(int index) const;

 private:
  struct Pair {
    Shared::MemPtr<char> name;
    Shared::MemPtr<char> value;
  };

  int m_count = 0;
  Pair m_pairs[kMaxPairs];
};

}  // namespace Transport
