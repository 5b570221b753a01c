/*
 * Collects modem output byte by byte and cuts out the text between two CR LF pairs, clearing the
 * buffer after each result.
 */
#include "transport/Modem/ResultLines.h"

namespace Transport {

bool ResultLines::Feed(uint8_t byte) {
  m_buffer.push_back(static_cast<char>(byte));
  // Without a CR in the buffer the new byte is dropped at once; the 257th byte drops the whole
  // buffer.
  if (m_buffer.find('\r') == std::string::npos || m_buffer.size() > kMaxBuffer) {
    m_buffer.clear();
    return false;
  }
  for (;;) {
    const size_t first = m_buffer.find("\r\n");
    if (first == std::string::npos) return false;
    const size_t second = m_buffer.find("\r\n", first + 2);
    if (second == std::string::npos) return false;
    if (second == first + 2) {
      // A blank line: the second pair may open the next result.
      m_buffer.erase(0, second);
      continue;
    }
    m_line = m_buffer.substr(first + 2, second - first - 2);
    m_buffer.clear();
    return true;
  }
}

}  // namespace Transport
