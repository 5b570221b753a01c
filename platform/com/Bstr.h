#pragma once
// BSTR: UTF-16 text whose byte length lies in the four bytes before its first character, with
// two zero bytes after its last one. A null BSTR is the empty text. The length, not a zero,
// ends the text, so a BSTR also carries byte buffers with zeros inside and of odd length (chat
// messages travel that way).
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using BSTR = char16_t*;
using OLECHAR = char16_t;

// A new BSTR with a copy of the zero-terminated text; null for a null text or no memory.
BSTR SysAllocString(const char16_t* text);
// A new BSTR of length characters copied from text (left as zeros when text is null).
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
// A new BSTR of length bytes copied from bytes (zeros when bytes is null).
BSTR SysAllocStringByteLen(const char* bytes, uint32_t length);
void SysFreeString(BSTR text);
// The length in characters (a trailing odd byte not counted) and in bytes; 0 for null.
uint32_t SysStringLen(BSTR text);
uint32_t SysStringByteLen(BSTR text);

// Conversions with the UTF-8 text used inside the programs; a null BSTR reads as "". Null from
// BstrFromUtf8 only when memory runs out.
BSTR BstrFromUtf8(std::string_view text);
std::string Utf8FromBstr(BSTR text);

// Owns one BSTR and frees it.
class OwnedBstr {
 public:
  OwnedBstr() = default;
  explicit OwnedBstr(BSTR text) : m_text(text) {}
  explicit OwnedBstr(std::string_view utf8) : m_text(BstrFromUtf8(utf8)) {}
  ~OwnedBstr() { SysFreeString(m_text); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  OwnedBstr(OwnedBstr&& other) noexcept : m_text(other.Detach()) {}

  BSTR Get() const { return m_text; }
  // For out arguments: frees what is held and lends the slot.
  BSTR* Out() {
    Reset();
    return &m_text;
  }
  BSTR Detach() {
    BSTR text = m_text;
    m_text = nullptr;
    return text;
  }
  void Reset() {
    SysFreeString(m_text);
    m_text = nullptr;
  }
  std::string Utf8() const { return Utf8FromBstr(m_text); }

 private:
  BSTR m_text = nullptr;
};

}  // namespace platform
