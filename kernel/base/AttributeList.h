#pragma once
// The attribute list: up to 256 ordered pairs of a name and a quoted value, with the one-line
// text form  name="value" name2="value2"  (every pair, the last too, followed by one blank).
//
// There is no escape mechanism, so a value can hold any character but the double quote, and a
// name only A-Z, a-z, 0-9, '%', '\' and '_' (it may be empty). Set refuses anything else, so a
// list always serializes to a text that parses back to the same pairs.
#include <cstdint>

#include "kernel/base/String.h"

namespace ZPRKernel {

class AttributeList {
 public:
  static constexpr uint32_t kMaxPairs = 256;

  AttributeList();
  // Empty, then Parse(text).
  explicit AttributeList(const char* text);
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList();

  // Clears the list and reads the text. Never 0; callers treat only negative results as failure.
  static constexpr int kParsedAll = 1;      // the whole text was read (also for "")
  static constexpr int kParsedTooMany = 2;  // more than 256 pairs; the rest is ignored
  static constexpr int kParseNoText = -1;
  static constexpr int kParseNoNameBuffer = -2;  // no memory for the work buffers
  static constexpr int kParseNoValueBuffer = -3;
  static constexpr int kParseMalformed = -4;  // the pairs before the fault stay
  static constexpr int kParseNoMemoryForPair = -5;
  int Parse(const char* text);

  // Copies the value of the first pair named `name` into `value`; when there is none the value
  // is "" and `missing` becomes 1 (else 0).
  void Find(String& value, const char* name, int& missing) const;
  // The value of the first pair named `name`, or a copy of `defaultValue`.
  String Get(const char* name, const char* defaultValue) const;
  // The value read as a decimal integer like atoi (leading blanks, sign, digits; 0 when there
  // are none; saturated to the 32-bit range), or `defaultValue` when the name is missing.
  int GetInt(const char* name, int defaultValue) const;

  // Replaces the value of the first pair named `name`, or appends a pair: 0 done, or one of these
  // (nothing stored).
  static constexpr int kSetBadText = -1;  // a name character outside the set, or a quote in the value
  static constexpr int kSetNoMemory = -2;
  static constexpr int kSetListFull = -3;  // 256 pairs and the name is new
  int Set(const char* name, const char* value);
  int SetInt(const char* name, int value);

  // The text form; the same text is also kept in the list (see GetText).
  String Serialize() const;
  // Writes the list out as text and returns it; the pointer lives until the next change or the
  // next call.
  const char* GetText() const;
  // Frees every pair.
  void Clear();

  uint32_t GetCount() const { return m_nCount; }
  // Name and value of pair `index` (null past the count).
  const char* GetName(uint32_t index) const;
  const char* GetValue(uint32_t index) const;

  // The characters a name may hold.
  static bool IsNameChar(char c);

 private:
  // The index of the first pair named `name`, or kNotFound.
  static constexpr int kNotFound = -1;
  int FindIndex(const char* name) const;
  // 0, or kSetNoMemory (nothing added).
  int Append(const char* name, const char* value);
  // One step of Parse.
  static constexpr int kPairRead = 0;
  static constexpr int kEndOfText = 1;
  static constexpr int kBadNameChar = -1;
  static constexpr int kNoOpeningQuote = -2;
  static constexpr int kNoClosingQuote = -3;
  static int ParsePair(const char*& cursor, char* name, char* value);

  struct Pair {
    char* name;
    char* value;
  };
  uint32_t m_nCount = 0;
  Pair m_Pairs[kMaxPairs] = {};
  mutable String m_Text;
};

// Decimal conversion as atoi does it, but saturated instead of undefined on overflow.
int DecimalToInt(const char* text);

}  // namespace ZPRKernel
