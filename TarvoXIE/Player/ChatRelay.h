#pragma once
// The player's chat relay without the control around it: reading the coded messages a page's
// chat component hands the control (chat lines, the switch to a private channel and back), the
// colours of a line, the history the control keeps for its full-screen window, and the length of
// a line typed there.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/com/HResult.h"
#include "platform/win32/Types.h"

namespace TarvoXIE {

// Codes of AddMessage.
inline constexpr int16_t kChatCodeLine = 1;
inline constexpr int16_t kChatCodeSystem = 2;
inline constexpr int16_t kChatCodeNotice = 3;
inline constexpr int16_t kChatCodeNotice2 = 5;
inline constexpr int16_t kChatCodeNotice3 = 6;
inline constexpr int16_t kChatCodePrivate = 12;
inline constexpr int16_t kChatCodePublic = 13;
inline constexpr int16_t kChatCodeSystem2 = 15;

// The history keeps at most this many lines; the oldest go first.
inline constexpr size_t kChatHistoryLimit = 1000;

struct ChatLine {
  std::string name;     // 8-bit, as sent
  std::u16string text;  // UTF-16
  platform::COLORREF nameColour = 0;
  platform::COLORREF textColour = 0;
};

// Whether the code shows a chat line.
bool IsChatLineCode(int16_t code);

// The name colour of a code-1 line: the name's bytes summed as signed 8-bit values, taken as an
// unsigned 32-bit number, modulo 10 indexes the name colour table.
platform::COLORREF NameColour(const std::string& name);

// Reads a chat line (codes 1, 2, 3, 5, 6, 15) from the first `length` bytes of message, which
// holds `available` bytes in all. E_INVALIDARG when a length field does not fit in `length` or
// `length` is more than the bytes there are.
platform::HRESULT ParseChatLine(int16_t code, const uint8_t* message, size_t available, int length,
                                ChatLine* line);

// The parameter text of a private-channel message (code 12): E_INVALIDARG when its lengths do
// not fit.
platform::HRESULT ParsePrivateChannel(const uint8_t* message, size_t available, int length,
                                      std::string* parameters);

// Checks a public-channel message (code 13): S_OK or E_INVALIDARG.
platform::HRESULT CheckPublicChannel(const uint8_t* message, size_t available, int length);

// The characters of a typed line that are sent: its length, less a closing CR LF.
size_t ChatSendLength(const std::u16string& text);

// The lines received, oldest first, at most kChatHistoryLimit.
class ChatHistory {
 public:
  void Add(ChatLine line);
  void Clear() { m_lines.clear(); }
  const std::deque<ChatLine>& Lines() const { return m_lines; }

 private:
  std::deque<ChatLine> m_lines;
};

}  // namespace TarvoXIE
