/*
 * Reads a comma list from the front: Next uses up m_strRest, and the number readers convert what
 * Next returns, so the order of calls decides which field each one gets.
 */
#include "zprlite/Skin/SkinTokens.h"

#include <cstdlib>

namespace ZPRLite {
namespace {

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int ReadInt(const std::string& token) {
  // strtol saturates where the platform's reader wraps; both keep a skin's small numbers.
  const long value = std::strtol(token.c_str(), nullptr, 10);
  if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (value < -0x7FFFFFFF) return -0x7FFFFFFF;
  return static_cast<int>(value);
}

}  // namespace

std::string SkinTokenReader::Next() {
  const size_t comma = m_strRest.find(',');
  std::string token = comma == std::string::npos ? m_strRest : m_strRest.substr(0, comma);
  // After "3," the rest is empty and stays so, whereas a last field without a comma is never used
  // up.
  if (comma != std::string::npos) m_strRest = TrimBlanks(m_strRest.substr(comma + 1));
  if (token.size() > kSkinTokenMax) token.resize(kSkinTokenMax);
  return token;
}

int SkinTokenReader::NextInt() { return ReadInt(Next()); }

void SkinTokenReader::NextPair(int* x, int* y) {
  const std::string first = Next();
  const std::string second = Next();
  // Only emptiness counts: "abc,7" gives (0, 7), but ",4" gives (0, 0).
  const bool both = !first.empty() && !second.empty();
  *x = both ? ReadInt(first) : 0;
  *y = both ? ReadInt(second) : 0;
}

}  // namespace ZPRLite
