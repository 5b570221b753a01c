#pragma once
// The comma lists of a skin file's values ("p1.jpg,p2.jpg,p3.jpg,p4.jpg,10,20"), read token by
// token. A missing trailing field repeats the last one, so "a,b,c,d,5" reads 5 for both x and y.
#include <cstddef>
#include <string>

namespace ZPRLite {

// The longest token kept; a longer one is cut to this many characters.
inline constexpr size_t kSkinTokenMax = 259;

class SkinTokenReader {
 public:
  explicit SkinTokenReader(std::string value) : m_strRest(std::move(value)) {}

  // The text before the next comma (the whole rest when none is left, which then stays the
  // rest); the text after the comma, blanks removed at both ends, becomes the rest.
  std::string Next();
  // A decimal integer token; text that is no number reads as 0.
  int NextInt();
  // Two tokens as a point; (0, 0) unless both are non-empty.
  void NextPair(int* x, int* y);

 private:
  std::string m_strRest;
};

}  // namespace ZPRLite
