/*
 * Turns a printf-style call into a stored message and code: both format methods build the text in
 * a local buffer and pass it to Store, whose mutex CopyText and GetCode also take.
 */
#include "transport/Sessions/Base/SharedErrorText.h"

#include <cstdarg>
#include <cstdio>

namespace Transport {
namespace {

// Formats outside the lock; the holder then only copies the message.
void FormatMessage(char (&message)[Shared::CErrorText::kMaxMessage + 1], const char* format, va_list args) {
  // A null or empty format leaves this empty string, which Store takes as the order to clear the
  // text.
  message[0] = '\0';
  if (format != nullptr && format[0] != '\0') std::vsnprintf(message, sizeof message, format, args);
}

}  // namespace

int CSharedErrorText::Format(const char* format, ...) {
  char message[Shared::CErrorText::kMaxMessage + 1];
  va_list args;
  va_start(args, format);
  FormatMessage(message, format, args);
  va_end(args);
  Store(-1, message);
  return 1;
}

int CSharedErrorText::FormatWithCode(int code, const char* format, ...) {
  char message[Shared::CErrorText::kMaxMessage + 1];
  va_list args;
  va_start(args, format);
  FormatMessage(message, format, args);
  va_end(args);
  Store(code, message);
  return 1;
}

void CSharedErrorText::Store(int code, const char* message) {
  std::lock_guard<std::mutex> hold(m_lock);
  // A finished message goes through %s, since a percent sign in it would otherwise be parsed again
  // as a conversion.
  if (message[0] == '\0')
    m_text.FormatWithCode(code, nullptr);
  else
    m_text.FormatWithCode(code, "%s", message);
}

std::string CSharedErrorText::CopyText() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_text.GetText();
}

int CSharedErrorText::GetCode() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_text.GetCode();
}

}  // namespace Transport
