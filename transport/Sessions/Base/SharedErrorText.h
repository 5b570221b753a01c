#pragma once
// The last-error holder of a session or a loader, written by one thread while another reads it:
// a session formats its failures on the thread that reads or sends through it (and a modem
// session on the driver's thread), while the owner's threads show the text. Every write and
// every copy takes the holder's own lock.
#include <mutex>
#include <string>

#include "shared/ErrorText.h"

namespace Transport {

class CSharedErrorText {
 public:
  // As CErrorText::Format: the message (cut at CErrorText::kMaxMessage characters), code -1; a
  // null or empty format empties the text. Returns 1.
  int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // As Format, with the given code.
  int FormatWithCode(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // A copy of the text; safe from any thread.
  std::string CopyText() const;
  // The text itself, for the thread that writes it: another thread may replace it meanwhile.
  const char* GetText() const { return m_text.GetText(); }
  int GetCode() const;

 private:
  void Store(int code, const char* message);

  mutable std::mutex m_lock;
  Shared::CErrorText m_text;
};

}  // namespace Transport
