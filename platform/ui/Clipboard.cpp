/*
 * Passes clipboard and primary selection requests on to the current backend, and implements the
 * in-memory store that a backend without a display can use.
 */
#include "platform/ui/Clipboard.h"

#include <utility>

#include "platform/ui/Backend.h"

namespace platform {

bool PutSelectionText(SelectionKind which, std::string text) {
  return CurrentBackend().PutSelection(which, std::move(text));
}

bool ReadSelectionText(SelectionKind which, std::string* text) {
  text->clear();
  // An empty text counts as no text, even when the backend reports success.
  return CurrentBackend().ReadSelection(which, text) && !text->empty();
}

bool InProcessSelections::Put(SelectionKind which, std::string text) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_texts[static_cast<int>(which)] = std::move(text);
  return true;
}

bool InProcessSelections::Read(SelectionKind which, std::string* text) const {
  std::lock_guard<std::mutex> hold(m_lock);
  *text = m_texts[static_cast<int>(which)];
  return !text->empty();
}

}  // namespace platform
