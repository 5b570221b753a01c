#pragma once
// An opt-in door for test drivers into a running program: a Unix socket in the per-user runtime
// folder (mode 0600, answered only for the same user) through which another process finds
// windows, clicks controls, sets texts, chooses commands, reads texts and tree items, answers
// message boxes and takes screenshots. It exists only when the environment variable
// TARVO_AUTOMATION is set; its value names the socket, so that several programs of one root
// folder each have their own.
//
// Protocol: one request per connection, one line of fields separated by tabs:
//   find TITLE            -> the handle of a top-level window with that title (decimal), a shown
//                            one before a hidden one; an empty TITLE finds an untitled window
//   click HWND ID         -> posts a click to the control ID below HWND (at any depth); a
//                            control a person cannot click (hidden or disabled) is refused
//   command HWND ID       -> posts WM_COMMAND ID to HWND, as a menu choice gives
//   settext HWND ID TEXT  -> sets the control's text (ID 0: the window's own)
//   text HWND ID          -> the control's text (ID 0: the window's own)
//   tree HWND ID          -> the tree control's items, one a line, two blanks per level
//   select HWND ID LABEL  -> selects the tree control's first item with that label
//   windows               -> every window as text (Inspect.h)
//   screenshot            -> the whole screen as PNG bytes
//   answer BUTTON         -> the button (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7) for the next box
//   boxes                 -> every message box shown so far, "caption|text" a line
// The answer is "ok N\n" and N bytes, or "error TEXT\n". Clicks and commands are posted, so a
// modal loop they start (a dialog, a box) never holds the answer back.
//
// Window requests run on the thread that made the endpoint (the program's window thread).
// Message boxes may come from any thread: each waits for its answer (at most
// kMessageBoxAnswerWaitMs, then its default button) and blocks only the thread that raised it.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

inline constexpr const char* kAutomationVariable = "TARVO_AUTOMATION";
// How long a window request may wait for the window thread, and a box for its answer.
inline constexpr uint32_t kAutomationAnswerWaitMs = 10000;
inline constexpr uint32_t kMessageBoxAnswerWaitMs = 30000;
// How long a connected driver may take to send its request line.
inline constexpr uint32_t kAutomationRequestWaitMs = 2000;

class AutomationEndpoint {
 public:
  // The endpoint named by TARVO_AUTOMATION, or null when the variable is unset or empty or the
  // socket cannot be made. Call it on the window thread. A program that another automated
  // program starts (and so inherits the variable) gives a suffix: its endpoint is then
  // "NAME-SUFFIX" and leaves its starter's socket alone.
  static std::unique_ptr<AutomationEndpoint> StartFromEnvironment(const std::string& suffix = "");
  // Stops answering (bounded), removes the socket and gives boxes back to their default answer.
  ~AutomationEndpoint();
  AutomationEndpoint(const AutomationEndpoint&) = delete;
  AutomationEndpoint& operator=(const AutomationEndpoint&) = delete;

  const std::string& SocketPath() const;

  struct State;

 private:
  AutomationEndpoint() = default;
  std::shared_ptr<State> m_pState;
};

// The socket path of an endpoint name in this root folder's runtime folder; "" when there is none.
std::string AutomationSocketPath(const std::string& name);

// The driver's side: sends one request (fields joined by tabs) and reads the answer within ms.
// True for "ok" with `answer` the payload; false with `answer` the error text or why it failed.
bool AskAutomation(const std::string& socketPath, const std::string& request, std::string& answer,
                   uint32_t ms = kAutomationAnswerWaitMs + 2000);

}  // namespace platform
