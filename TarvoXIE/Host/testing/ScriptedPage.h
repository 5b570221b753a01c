#pragma once
// A page hosted as xiehost hosts it, for tests: a top-level window of its own with a HostSession
// in it, the page's objects made from their OBJECT and PARAM elements, and the script's lines run
// on the window's thread while the test pumps its messages. What the session prints (results and
// "event NAME ARG..." lines) is kept in order.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "TarvoXIE/Host/HostSession.h"
#include "platform/win32/Types.h"

namespace TarvoXIE::Testing {

class ScriptedPage {
 public:
  // trusted: the page's objects are not asked for the safety options.
  explicit ScriptedPage(bool trusted = true, platform::RECT place = platform::RECT{0, 0, 400, 600});
  ~ScriptedPage();
  ScriptedPage(const ScriptedPage&) = delete;
  ScriptedPage& operator=(const ScriptedPage&) = delete;

  // Hosts the page's objects: how many were hosted.
  int Host(const std::string& html);
  // Queues script lines; they run as the messages are pumped (a wait holds the lines after it).
  void Run(std::initializer_list<const char*> lines);
  // Pumps the window's messages until done() or ms have passed (on the real clock).
  bool PumpUntil(const std::function<bool()>& done, uint32_t ms);
  // Pumps until the session printed this line.
  bool PumpUntilPrinted(const std::string& line, uint32_t ms);
  bool Printed(const std::string& line) const;
  // The printed lines that start with prefix.
  std::vector<std::string> PrintedStartingWith(const std::string& prefix) const;
  // Every line printed, joined by new lines, for failure messages.
  std::string Transcript() const;

  HostSession& Session() { return *m_session; }
  platform::HWND Window() const { return m_hWnd; }

 private:
  platform::HWND m_hWnd = nullptr;
  std::unique_ptr<HostSession> m_session;
  std::vector<std::string> m_lines;
};

}  // namespace TarvoXIE::Testing
