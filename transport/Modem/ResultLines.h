#pragma once
// Splits the modem's command-mode output into result lines. The modem frames each result as
// CR LF, text, CR LF; everything else it sends (the echo of our commands, noise) is dropped: the
// buffer keeps bytes only from the first CR on. The buffer is bounded; a line that outgrows it is
// dropped and splitting starts again at the next CR.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Transport {

class ResultLines {
 public:
  static constexpr size_t kMaxBuffer = 256;

  // Takes one byte; true when it completed a result line, which Line() then holds.
  bool Feed(uint8_t byte);
  const std::string& Line() const { return m_line; }
  void Clear() { m_buffer.clear(); }

 private:
  std::string m_buffer;
  std::string m_line;
};

}  // namespace Transport
