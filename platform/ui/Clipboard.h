#pragma once
// Text handed between programs through the desktop: the clipboard (what Copy and Cut put and
// Paste takes) and the primary selection (the text a person selected last, which a middle click
// pastes on X displays). The backend in use keeps both (Backend.h): a display's own selections
// through the SDL backend, an in-process store headless, so that copy and paste work the same
// without a display. Text is UTF-8 with "\n" line ends, as X programs exchange it.
#include <mutex>
#include <string>

namespace platform {

enum class SelectionKind { Clipboard, Primary };

// Offers text as the selection's content; false when the backend could not take it. It may take
// effect a moment later (on the display's thread), but before a later read of the same process.
// Any thread.
bool PutSelectionText(SelectionKind which, std::string text);

// The selection's text now; false (text left empty) when it holds none or its owner did not
// answer within the backend's bound. Any window thread.
bool ReadSelectionText(SelectionKind which, std::string* text);

// Both selections kept in memory, for a backend without a display's.
class InProcessSelections {
 public:
  bool Put(SelectionKind which, std::string text);
  bool Read(SelectionKind which, std::string* text) const;

 private:
  mutable std::mutex m_lock;
  std::string m_texts[2];
};

}  // namespace platform
