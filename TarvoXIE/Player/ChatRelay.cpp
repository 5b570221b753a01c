/*
 * Decodes the byte messages that the control's AddMessage receives and picks a chat line's
 * colours. The parsers share one check of the declared length, then test each length field against
 * that size before touching the bytes behind it, and write their result only once everything fits.
 * The control shows a parsed line, then adds it to the history, which it replays when the
 * full-screen window opens.
 */
#include "TarvoXIE/Player/ChatRelay.h"

namespace TarvoXIE {
namespace {

using platform::COLORREF;
using platform::RGB;

constexpr COLORREF kNameColours[10] = {
    RGB(100, 255, 100), RGB(200, 255, 100), RGB(100, 255, 200), RGB(100, 100, 255), RGB(200, 100, 255),
    RGB(100, 200, 255), RGB(255, 255, 100), RGB(255, 255, 200), RGB(255, 100, 255), RGB(255, 200, 255),
};
constexpr COLORREF kLineTextColour = RGB(255, 255, 255);
constexpr COLORREF kSystemColour = RGB(255, 100, 100);
constexpr COLORREF kNoticeColour = RGB(120, 255, 255);

// Big-endian, unlike the UTF-16 text, whose low byte comes first: bytes 01 02 give 258. The caller
// must have checked that two bytes are there.
size_t ReadLength(const uint8_t* at) { return (static_cast<size_t>(at[0]) << 8) | at[1]; }

// The declared length as a byte count, when it is not negative and the message really holds it.
std::optional<size_t> Usable(const uint8_t* message, size_t available, int length) {
  if (message == nullptr && length > 0) return std::nullopt;
  if (length < 0 || static_cast<size_t>(length) > available) return std::nullopt;
  return static_cast<size_t>(length);
}

}  // namespace

bool IsChatLineCode(int16_t code) {
  switch (code) {
    case kChatCodeLine:
    case kChatCodeSystem:
    case kChatCodeNotice:
    case kChatCodeNotice2:
    case kChatCodeNotice3:
    case kChatCodeSystem2: return true;
    default: return false;
  }
}

COLORREF NameColour(const std::string& name) {
  uint32_t sum = 0;
  // The sign matters because the sum wraps at 32 bits: two 0xFF bytes give 4294967294 and index 4,
  // where unsigned bytes would give 510 and index 0. An empty name takes the first colour.
  for (char c : name) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  return kNameColours[sum % 10];
}

platform::HRESULT ParseChatLine(int16_t code, const uint8_t* message, size_t available, int length,
                                ChatLine* line) {
  const std::optional<size_t> size = Usable(message, available, length);
  if (!size || *size < 2) return platform::E_INVALIDARG;
  const size_t nameLength = ReadLength(message);
  // Both length fields and the name must fit, which also keeps the subtraction below from
  // wrapping. Size 12 with a 3-byte name leaves room for 5 bytes of text.
  if (*size < nameLength + 4) return platform::E_INVALIDARG;
  const size_t textLength = ReadLength(message + nameLength + 2);
  if (textLength > *size - nameLength - 4) return platform::E_INVALIDARG;

  ChatLine read;
  read.name.assign(reinterpret_cast<const char*>(message + 2), nameLength);
  const uint8_t* text = message + nameLength + 4;
  // An odd last byte is dropped: 5 bytes give 2 characters.
  for (size_t i = 0; i + 1 < textLength; i += 2)
    read.text.push_back(static_cast<char16_t>(text[i] | (text[i + 1] << 8)));
  if (code == kChatCodeLine) {
    read.nameColour = NameColour(read.name);
    read.textColour = kLineTextColour;
  } else if (code == kChatCodeSystem || code == kChatCodeSystem2) {
    read.nameColour = read.textColour = kSystemColour;
  } else {
    read.nameColour = read.textColour = kNoticeColour;
  }
  *line = std::move(read);
  return platform::S_OK;
}

platform::HRESULT ParsePrivateChannel(const uint8_t* message, size_t available, int length,
                                      std::string* parameters) {
  const std::optional<size_t> size = Usable(message, available, length);
  if (!size || *size <= 2) return platform::E_INVALIDARG;
  const size_t skipped = ReadLength(message);
  // The first field's content is only stepped over, but must still fit.
  if (skipped + 4 > *size) return platform::E_INVALIDARG;
  const size_t textLength = ReadLength(message + skipped + 2);
  if (textLength > *size - skipped - 4) return platform::E_INVALIDARG;
  parameters->assign(reinterpret_cast<const char*>(message + skipped + 4), textLength);
  // The text is read as a C string: anything after an embedded NUL does not count.
  parameters->resize(parameters->find('\0') == std::string::npos ? textLength : parameters->find('\0'));
  return platform::S_OK;
}

platform::HRESULT CheckPublicChannel(const uint8_t* message, size_t available, int length) {
  const std::optional<size_t> size = Usable(message, available, length);
  if (!size || *size <= 2) return platform::E_INVALIDARG;
  // The field must cover exactly the bytes after it: size 7 needs a field of 5.
  return ReadLength(message) + 2 == *size ? platform::S_OK : platform::E_INVALIDARG;
}

size_t ChatSendLength(const std::u16string& text) {
  const size_t n = text.size();
  // Only one closing pair goes. The count is in UTF-16 units, which FireMessage doubles into
  // bytes.
  if (n >= 2 && text[n - 2] == u'\r' && text[n - 1] == u'\n') return n - 2;
  return n;
}

void ChatHistory::Add(ChatLine line) {
  if (m_lines.size() >= kChatHistoryLimit) m_lines.pop_front();
  m_lines.push_back(std::move(line));
}

}  // namespace TarvoXIE
