#pragma once
// The control host's session: the objects it hosts in one window (from the command line or from
// a page's OBJECT and PARAM elements), the page's chat component, and the script-like commands
// that drive them. Everything here runs on the window's thread (the UI thread); commands from
// another thread (standard input) come through a CommandFeed, which posts them to the window.
//
// Commands, one a line (blank lines and lines starting with '#' are skipped; a value is an
// integer when it reads as one, text otherwise; "double quotes" keep blanks in one argument):
//   set NAME VALUE       put a property            get NAME        read one
//   call NAME [ARG...]   call a method             wait EVENT [MS] wait for an event (10 s)
//   on EVENT COMMAND     run COMMAND after each EVENT
//   chat NAME TEXT       deliver a chat line from NAME to the object (AddMessage, code 1)
//   screenshot FILE      save the window as PNG    menu ID         WM_COMMAND ID to the object
//   key KEY              a key press to the object (a letter or digit, Escape, Return, Space, F1-F12)
//   type TEXT            the characters of TEXT typed into the object
//   quit
// NAME may be "OBJECTID.NAME" to address another object than the first. While a window an object
// opened has the keyboard focus (its full screen, say), keys and characters go to it, and a
// screenshot shows it. Each command prints one
// line; each event prints "event NAME ARG..." in the order they come. A wait is met by an event
// that came since the previous wait ended.
//
// A page is untrusted unless the host was told to trust it: its objects are asked for the
// safe-for-untrusted options and refused without them.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comhost/ControlHost.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Types.h"

namespace TarvoXIE {

class ChatComponent;

enum class ChatMode { Print, Echo };

// Why an object could not be hosted, in a person's words: a ProgID that names nothing, a class
// that is not registered (with how to register it), one refused to an untrusted page, or the
// result code.
std::string NotHostedReason(platform::HRESULT result);

class HostSession {
 public:
  using Output = std::function<void(const std::string& line)>;
  static constexpr uint32_t kDefaultWaitMs = 10000;
  // Posted to the window when commands wait in the feed (the window procedure calls
  // RunFeedCommands); the wait's timer id.
  static constexpr platform::UINT kCommandsMessage = platform::WM_APP + 34;
  static constexpr platform::UINT_PTR kWaitTimer = 34;
  // How deep "on" handlers may nest (a handler whose command fires its own event).
  static constexpr int kMaxHandlerDepth = 8;
  // The space a page leaves around and between its objects, as a browser's margins.
  static constexpr int kPageMargin = 4;

  HostSession(platform::HWND window, Output output, ChatMode chat, bool trustPages);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Hosts an object named on the command line (trusted) at rect, with params as its PARAMs.
  platform::HRESULT HostClass(std::string_view classText, const std::string& id, const platform::RECT& rect,
                              const std::vector<std::pair<std::string, std::string>>& params);
  // Hosts the page's objects one below the other: the number hosted. Each refusal prints a line
  // and is kept in NotHosted().
  int HostPage(std::string_view html);
  // Each page object that could not be hosted: its id (its class when it has none) and why.
  struct NotHostedObject {
    std::string name;
    platform::HRESULT result;
  };
  const std::vector<NotHostedObject>& NotHosted() const { return m_notHosted; }
  // The client area the hosted page takes, as a browser lays it out: as wide as its widest
  // object and as tall as its objects one below the other, with the margins. Zero before a page.
  platform::SIZE PageSize() const { return m_pageSize; }
  size_t ObjectCount() const { return m_objects.size(); }
  // The client area the hosted objects take: the page's size for a page, else the control hosted
  // by class, from the client's top left to its far corner. Zero while nothing is hosted.
  platform::SIZE ContentSize() const;
  // The control hosted by class grows to the size it reports to its container on each side where
  // that is larger than its rectangle, as a container that was given no size places it.
  void GrowToReportedSize();
  // The window's client area changed size: the control hosted by class fills it (it lays itself
  // out); a page's objects keep the places the page gives them, as a browser lays out a page.
  void LayOut();

  // Queues a command line and runs what may run now (not while a wait is open).
  void Submit(std::string line);
  // Takes the feed's lines and runs them (the window procedure calls this for kCommandsMessage).
  void RunFeedCommands();
  // The window's WM_TIMER for kWaitTimer: the wait timed out.
  void OnWaitTimer();
  bool QuitRequested() const { return m_bQuit; }
  bool Waiting() const { return !m_waitFor.empty(); }

  // Lines from another thread; the session takes them on its thread.
  class CommandFeed {
   public:
    void Push(std::string line);
    // No more lines will come.
    void Close();
    std::deque<std::string> Take(bool* closed);

   private:
    friend class HostSession;
    std::mutex m_lock;
    std::deque<std::string> m_lines;
    bool m_bClosed = false;
    platform::HWND m_hWnd = nullptr;
  };
  std::shared_ptr<CommandFeed> Feed() const { return m_feed; }
  // Set once the feed was closed and every line ran.
  bool FeedDone() const { return m_bFeedClosed && m_pending.empty() && !Waiting(); }

  // The chat component hands the page's chat lines back to the first object (echo mode).
  void EchoChat(const std::string& text);
  void Print(const std::string& line) { m_output(line); }

 private:
  struct Hosted {
    std::string id;
    std::unique_ptr<platform::ControlHost> host;
  };

  platform::HRESULT Host(const platform::CLSID& clsid, const std::string& id, const platform::RECT& rect,
                         platform::IPropertyBag* bag, bool untrusted);
  void RunPending();
  void Run(const std::string& line);
  void OnEvent(size_t object, platform::DISPID id, const platform::DispatchArguments& args);
  // The object a NAME addresses and the member name left; null when none.
  platform::IDispatch* Target(const std::string& name, std::string* member, Hosted** hosted = nullptr);
  void DeliverChat(const std::string& from, const std::string& text);
  // The top-level window outside the host's own that has the keyboard focus, or null.
  platform::HWND WindowInFront() const;

  platform::HWND m_hWnd;
  platform::SIZE m_pageSize{0, 0};
  Output m_output;
  bool m_bTrustPages;
  platform::ControlEventTable m_events;
  std::vector<Hosted> m_objects;
  std::vector<NotHostedObject> m_notHosted;
  platform::ComPtr<ChatComponent> m_chat;
  std::shared_ptr<CommandFeed> m_feed = std::make_shared<CommandFeed>();
  std::deque<std::string> m_pending;
  std::map<std::string, int> m_unwaitedEvents;  // lower-case name -> count since the last wait
  std::vector<std::pair<std::string, std::string>> m_handlers;  // lower-case event name, command
  std::string m_waitFor;                                        // lower case; empty while no wait is open
  int m_nDepth = 0;
  int m_nNextId = 1;
  bool m_bQuit = false;
  bool m_bFeedClosed = false;
  bool m_bHostedByClass = false;  // one control, named on the command line
};

// Sizes window so that its client area is client: its frame, caption and menu bar are added as
// its style has them.
void FitWindowToClient(platform::HWND window, platform::SIZE client);

}  // namespace TarvoXIE
