#pragma once
// What presents the windows and delivers input: a backend waits on the message loops' behalf
// (so that it can take its own events meanwhile) and hears when a top-level window changed. It
// reads the windows' surfaces itself; drawing never depends on it. Without another one
// installed, the headless backend serves: nothing is shown, input comes only from InjectInput.
#include <poll.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "platform/ui/Clipboard.h"
#include "platform/win32/Types.h"

namespace platform {

class Backend {
 public:
  virtual ~Backend() = default;
  // Waits as poll() does on fds for up to timeoutMs (-1: no limit), delivering input it receives
  // meanwhile through InjectInput; poll()'s result.
  virtual int Wait(pollfd* fds, size_t count, int timeoutMs) = 0;
  // A top-level window was shown, hidden, moved, resized, repainted or destroyed (IsWindow
  // then answers FALSE). Called on the window's thread without any lock of the layer held.
  virtual void WindowChanged(HWND topLevel) = 0;
  // Whether a person can see the windows (message boxes then show as dialogs instead of
  // answering their default button at once).
  virtual bool Presents() const { return false; }
  // The desktop's clipboard and primary selection (Clipboard.h), from any window thread: Put
  // offers text, Read waits a bounded time for the selection's owner; false when there is no
  // such selection or it did not answer. A backend without selections of its own has none.
  virtual bool PutSelection(SelectionKind, std::string) { return false; }
  virtual bool ReadSelection(SelectionKind, std::string*) { return false; }
};

// The backend in use; the headless one unless another was installed.
Backend& CurrentBackend();
// Installs a backend for the process (null restores the headless one).
void SetBackend(std::shared_ptr<Backend> backend);

class HeadlessBackend final : public Backend {
 public:
  int Wait(pollfd* fds, size_t count, int timeoutMs) override;
  void WindowChanged(HWND) override {}
  // Selections in memory: the process copies and pastes among its own windows.
  bool PutSelection(SelectionKind which, std::string text) override {
    return m_selections.Put(which, std::move(text));
  }
  bool ReadSelection(SelectionKind which, std::string* text) override {
    return m_selections.Read(which, text);
  }

 private:
  InProcessSelections m_selections;
};

}  // namespace platform
