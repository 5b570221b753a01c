/*
 * Lets another process of the same user drive this program's windows over a local socket, one
 * request line and one answer per connection. The answering thread reads a request and either
 * handles it itself (message box answers and the list of boxes) or queues a job and posts a
 * message to a hidden relay window, whose procedure runs the job on the window thread. Both
 * threads and the message box responder share one State, with one mutex and one condition variable
 * for jobs, boxes and ending. The endpoint must be started and destroyed on the window thread,
 * which has to dispatch messages for jobs to run. AskAutomation is the client's side of the same
 * exchange.
 */
#include "platform/ui/automation/AutomationEndpoint.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/RuntimeFolder.h"
#include "platform/sync/Worker.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/Controls.h"
#include "platform/win32/TreeView.h"
#include "platform/win32/WindowStyles.h"

namespace platform {

namespace {

constexpr const char* kSocketKind = "automation";
constexpr const char* kRelayClass = "TarvoAutomationRelay";
constexpr size_t kMaxRequestBytes = 64 * 1024;

// One window request waiting for the window thread.
struct Job {
  // The request split at its tabs, the verb first; never empty, since an empty line is answered
  // before a job is made.
  std::vector<std::string> fields;
  // Set under the state's lock after ok and answer are written, so a waiter that sees it may read
  // both.
  bool done = false;
  bool ok = false;
  std::string answer;
};

}  // namespace

// What the answering thread, the window thread and the box responder share.
struct AutomationEndpoint::State {
  std::string socketPath;
  std::string screenshotPath;
  int listenFd = -1;
  // Belongs to the thread that started the endpoint; jobs run there because its procedure does.
  HWND relay = nullptr;
  UINT relayMessage = 0;
  Worker worker;
  MessageBoxResponder previousResponder;

  // Guards the members below. It is not held while a job runs, so boxes can be raised and answered
  // meanwhile.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Job>> jobs;
  // Button ids not yet taken. An answer may be sent before its box appears and then waits here for
  // it.
  std::deque<int> boxAnswers;
  std::deque<uint64_t> waitingBoxes;  // the boxes waiting for an answer, oldest first
  uint64_t lastBox = 0;
  // Every box raised so far, as caption|text; entries stay after the box is answered.
  std::vector<std::string> boxes;
  bool ending = false;
};

namespace {

// Lets the relay's procedure find the state without owning it, and shows whether an endpoint is
// already running. Used on the window thread.
std::weak_ptr<AutomationEndpoint::State>& CurrentState() {
  static std::weak_ptr<AutomationEndpoint::State> state;
  return state;
}

// Every field counts, an empty one too (a window with no title, a text set to nothing).
std::vector<std::string> SplitFields(const std::string& line) {
  // "settext\t123\t5\t" gives four fields, the last one empty, which is how a text is cleared. An
  // empty line gives no fields at all.
  std::vector<std::string> fields;
  if (line.empty()) return fields;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Reads the decimal handle that "find" answers. Text left over after the number refuses it, and so
// does a handle whose window has been destroyed.
HWND HandleField(const std::string& text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0') return nullptr;
  const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
  return IsWindow(window) ? window : nullptr;
}

// The first window below parent, at any depth, with that control id.
HWND FindControl(HWND parent, int id) {
  // Goes down the z-order and searches each child's descendants before its next sibling, so among
  // equal ids the first in that order wins. The parent's own id is not compared.
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id) return child;
    if (HWND below = FindControl(child, id)) return below;
  }
  return nullptr;
}

// A top-level window with that title, a shown one before a hidden one (a program keeps hidden
// helper windows, often untitled).
HWND TopLevelByTitle(const std::string& title) {
  struct Search {
    const std::string* title;
    HWND shown = nullptr;
    HWND hidden = nullptr;
  } search{&title};
  EnumChildWindows(
      nullptr,
      [](HWND w, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        // The enumeration reaches child windows as well, which are skipped here. Only the first
        // hidden match is kept, while a shown one ends the search at once.
        if ((GetWindowLongPtr(w, GWL_STYLE) & WS_CHILD) != 0 || GetWindowString(w) != *s->title) return TRUE;
        if (IsWindowVisible(w)) {
          s->shown = w;
          return FALSE;
        }
        if (s->hidden == nullptr) s->hidden = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.shown != nullptr ? search.shown : search.hidden;
}

std::string ItemLabel(HWND tree, HTREEITEM item) {
  // Starts empty, so an item whose text is not filled in reads as an empty label.
  char text[1024] = "";
  TVITEM tv;
  tv.mask = TVIF_TEXT | TVIF_HANDLE;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = sizeof text;
  SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

// The first item, depth first, whose label is `label`; null when none.
HTREEITEM FindTreeItem(HWND tree, HTREEITEM first, const std::string& label) {
  for (HTREEITEM item = first; item != nullptr;
       item = reinterpret_cast<HTREEITEM>(
           SendMessage(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    if (ItemLabel(tree, item) == label) return item;
    const auto child = reinterpret_cast<HTREEITEM>(
        SendMessage(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
    // An item without children passes null, and the loop below it ends at once.
    if (HTREEITEM found = FindTreeItem(tree, child, label)) return found;
  }
  return nullptr;
}

void TreeItems(HWND tree, HTREEITEM first, int depth, std::string& out) {
  for (HTREEITEM item = first; item != nullptr;
       item = reinterpret_cast<HTREEITEM>(
           SendMessage(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    // Two spaces for each level: an item at depth 2 starts with four.
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + ItemLabel(tree, item) + "\n";
    TreeItems(tree,
              reinterpret_cast<HTREEITEM>(
                  SendMessage(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))),
              depth + 1, out);
  }
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A window request, on the window thread.
void RunJob(AutomationEndpoint::State& state, Job& job) {
  const std::vector<std::string>& f = job.fields;
  // Needs at least one field. The first three verbs take no window; the rest carry a handle and a
  // control id in fields 1 and 2.
  const std::string& verb = f[0];
  job.ok = false;
  if (verb == "find" && f.size() == 2) {
    const HWND found = TopLevelByTitle(f[1]);
    job.ok = found != nullptr;
    job.answer = job.ok ? std::to_string(reinterpret_cast<uintptr_t>(found)) : "no such window";
    return;
  }
  if (verb == "windows" && f.size() == 1) {
    job.ok = true;
    job.answer = DumpWindowTree();
    return;
  }
  if (verb == "screenshot" && f.size() == 1) {
    // What is waiting to be painted is painted first, as a person would see it a moment later.
    EnumChildWindows(
        nullptr,
        [](HWND w, LPARAM) -> BOOL {
          if ((GetWindowLongPtr(w, GWL_STYLE) & WS_CHILD) == 0)
            RedrawWindow(w, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
          return TRUE;
        },
        0);
    // The picture passes through a file beside the socket, which is removed whether or not it
    // could be read, so no old picture can be taken for a new one.
    job.ok = SaveScreenScreenshot(state.screenshotPath) && ReadWholeFile(state.screenshotPath, job.answer);
    unlink(state.screenshotPath.c_str());
    if (!job.ok) job.answer = "no screenshot";
    return;
  }
  // With fewer than three fields the window stays null, so a mistaken verb or a short request is
  // refused just below.
  const HWND window = f.size() >= 3 ? HandleField(f[1]) : nullptr;
  const int id = f.size() >= 3 ? std::atoi(f[2].c_str()) : 0;
  if (window == nullptr) {
    job.answer = "no such window or request";
    return;
  }
  if (verb == "command" && f.size() == 3) {
    // Posted, not sent: a command may open a modal box, and the job would then not end until the
    // box was answered. The ok therefore means queued, not carried out.
    job.ok = PostMessage(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0) != FALSE;
    return;
  }
  // Id 0 names the window itself, so "text" with id 0 reads its title. Text that is no number also
  // gives 0.
  const HWND control = id == 0 ? window : FindControl(window, id);
  if (control == nullptr) {
    job.answer = "no such control";
    return;
  }
  if (verb == "click" && f.size() == 3) {
    // A driver clicks as a person does: a control that is hidden (or below a hidden window) or
    // disabled cannot be clicked yet, and the driver hears so instead of reaching a control its
    // window does not offer. Drivers ask again until the control is shown.
    if (!IsWindowVisible(control)) {
      job.answer = "control hidden";
    } else if (!IsWindowEnabled(control)) {
      job.answer = "control disabled";
    } else {
      // Posted for the same reason as a command: the driver gets its answer first and can then
      // deal with a box the click raises.
      job.ok = PostMessage(control, BM_CLICK, 0, 0) != FALSE;
    }
  } else if (verb == "settext" && f.size() == 4) {
    job.ok = SetWindowText(control, f[3].c_str()) != FALSE;
  } else if (verb == "text" && f.size() == 3) {
    job.ok = true;
    job.answer = GetWindowString(control);
  } else if (verb == "tree" && f.size() == 3) {
    job.ok = true;
    TreeItems(control, reinterpret_cast<HTREEITEM>(SendMessage(control, TVM_GETNEXTITEM, TVGN_ROOT, 0)), 0,
              job.answer);
  } else if (verb == "select" && f.size() == 4) {
    // Takes the first item with that label, depth first, so a later one with the same label cannot
    // be reached. A selection the control refuses gets the same answer as a missing label.
    const auto root = reinterpret_cast<HTREEITEM>(SendMessage(control, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    const HTREEITEM item = FindTreeItem(control, root, f[3]);
    job.ok = item != nullptr &&
             SendMessage(control, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
    if (!job.ok) job.answer = "no such item";
  } else {
    job.answer = "unknown request";
  }
}

LRESULT RelayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null while the relay is being created, as the state is published only later; creation messages
  // then go to DefWindowProc. The strong reference keeps the state alive for the whole drain.
  std::shared_ptr<AutomationEndpoint::State> state = CurrentState().lock();
  if (!state || message != state->relayMessage) return DefWindowProc(window, message, wParam, lParam);
  // Empties the queue rather than taking one job per message. A message whose job was already run
  // by an earlier one finds nothing and returns.
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::lock_guard<std::mutex> g(state->lock);
      if (state->jobs.empty()) break;
      job = state->jobs.front();
      state->jobs.pop_front();
    }
    // Run without the lock, which the answering thread and the box responder need meanwhile.
    RunJob(*state, *job);
    {
      std::lock_guard<std::mutex> g(state->lock);
      job->done = true;
    }
    // Wakes everyone, because boxes wait on the same condition; a single wake could reach a box
    // instead of the thread waiting for this job.
    state->changed.notify_all();
  }
  return 0;
}

// A request the answering thread handles itself (boxes need no window thread, which a box may
// be holding); false when it is a window request.
bool AnswerDirectly(AutomationEndpoint::State& state, const std::vector<std::string>& f, bool& ok,
                    std::string& answer) {
  if (f[0] == "answer" && f.size() == 2) {
    {
      std::lock_guard<std::mutex> g(state.lock);
      // Only queued here: ok does not tell that a box was waiting. The oldest waiting box takes
      // the oldest answer.
      state.boxAnswers.push_back(std::atoi(f[1].c_str()));
    }
    state.changed.notify_all();
    ok = true;
    return true;
  }
  if (f[0] == "boxes" && f.size() == 1) {
    std::lock_guard<std::mutex> g(state.lock);
    for (const std::string& box : state.boxes) answer += box + "\n";
    ok = true;
    return true;
  }
  return false;
}

bool RunOnWindowThread(AutomationEndpoint::State& state, std::vector<std::string> fields,
                       std::string& answer) {
  // Shared by the queue and this call, so if the wait runs out the window thread can still finish
  // the job without touching freed memory.
  auto job = std::make_shared<Job>();
  job->fields = std::move(fields);
  std::unique_lock<std::mutex> g(state.lock);
  state.jobs.push_back(job);
  g.unlock();
  if (!PostMessage(state.relay, state.relayMessage, 0, 0)) {
    answer = "the window thread is gone";
    return false;
  }
  g.lock();
  // Ends when the job is done, the endpoint is closing or the time is up. The second test of done
  // separates a finished job from a wake caused by closing.
  if (!state.changed.wait_for(g, std::chrono::milliseconds(kAutomationAnswerWaitMs),
                              [&] { return job->done || state.ending; }) ||
      !job->done) {
    answer = "the window thread did not answer";
    return false;
  }
  answer = job->answer;
  return job->ok;
}

// Compares the user the kernel recorded for the connected peer with our effective user; a failed
// query counts as a stranger.
bool PeerIsOurUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // The wait starts anew for each piece, so it limits a stalled peer and not the whole transfer.
    if (WaitFd(fd, POLLOUT, {}, kAutomationRequestWaitMs) != kFdReady) return false;
    // MSG_NOSIGNAL turns a closed peer into an error; without it SIGPIPE would by default end the
    // process.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0 && errno != EAGAIN) return false;
    if (n > 0) done += static_cast<size_t>(n);
  }
  return true;
}

// Reads until `done` holds for what was read or the wait ends; false when it never held.
template <class Done>
bool ReadUntil(int fd, std::string& line, const Event* stop, uint32_t ms, size_t limit, Done done) {
  const uint64_t end = NowMs() + ms;
  char buffer[4096];
  for (;;) {
    // Tested before any waiting, because the text passed in may already hold enough, as when a
    // payload arrived together with its header.
    if (done(line)) return true;
    const uint64_t now = NowMs();
    // The time limit covers all the reads together, and this test keeps end - now above zero. Size
    // is tested before each read, so the text can pass the limit by up to one buffer.
    if (now >= end || line.size() > limit) return false;
    if (WaitFd(fd, POLLIN, {stop}, static_cast<uint32_t>(end - now)) != kFdReady) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EAGAIN) continue;
    // Zero means the peer closed before the condition held.
    if (n <= 0) return false;
    line.append(buffer, static_cast<size_t>(n));
  }
}

// Reads up to the first line feed within the wait: `line` holds it, `rest` what came after it.
bool ReadLine(int fd, std::string& line, std::string& rest, const Event* stop, uint32_t ms, size_t limit) {
  line.clear();
  if (!ReadUntil(fd, line, stop, ms, limit,
                 [](const std::string& read) { return read.find('\n') != std::string::npos; }))
    return false;
  const size_t feed = line.find('\n');
  // Taken before the line is cut, which would drop it: "ok 5\nhel" gives the line "ok 5" and the
  // rest "hel".
  rest = line.substr(feed + 1);
  line.resize(feed);
  return true;
}

// Serves one connection on the answering thread, which accepts the next only after this returns. A
// stranger, or a request that is too slow or too long, gets no answer at all.
void ServeOne(AutomationEndpoint::State& state, int fd, const Event& stop) {
  if (!PeerIsOurUser(fd)) return;
  std::string line, rest;
  if (!ReadLine(fd, line, rest, &stop, kAutomationRequestWaitMs, kMaxRequestBytes)) return;
  std::vector<std::string> fields = SplitFields(line);
  bool ok = false;
  std::string answer;
  if (fields.empty()) {
    answer = "empty request";
  } else if (!AnswerDirectly(state, fields, ok, answer)) {
    ok = RunOnWindowThread(state, std::move(fields), answer);
  }
  // A good answer is preceded by its length in bytes, so it may hold line feeds or binary data
  // such as a screenshot: "hello" goes out as "ok 5\nhello". An error is a single line.
  SendAll(fd, ok ? "ok " + std::to_string(answer.size()) + "\n" + answer : "error " + answer + "\n");
}

bool SocketAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // A path that exactly fills sun_path is refused too, which keeps room for the ending zero left
  // by the memset.
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

}  // namespace

std::string AutomationSocketPath(const std::string& name) {
  const std::string folder = RuntimeFolder();
  const std::string file = RuntimeFileName(kSocketKind, name);
  if (folder.empty() || file.empty()) return "";
  return folder + "/" + file;
}

const std::string& AutomationEndpoint::SocketPath() const { return m_pState->socketPath; }

std::unique_ptr<AutomationEndpoint> AutomationEndpoint::StartFromEnvironment(const std::string& suffix) {
  const char* name = std::getenv(kAutomationVariable);
  // Without the variable nothing is started, and neither is a second endpoint while the first
  // one's state lives.
  if (name == nullptr || *name == '\0' || !CurrentState().expired()) return nullptr;
  auto state = std::make_shared<State>();
  // The name "demo" with the suffix "child" gives "demo-child", so programs that share the
  // variable can have sockets of their own.
  state->socketPath = AutomationSocketPath(suffix.empty() ? std::string(name) : name + ("-" + suffix));
  sockaddr_un address;
  if (!SocketAddress(state->socketPath, &address)) return nullptr;
  state->screenshotPath = state->socketPath + ".png";

  // Registered once per process. The class outlives the endpoint, and a second registration would
  // fail with ERROR_CLASS_ALREADY_EXISTS.
  static const bool registered = [] {
    WNDCLASS wc;
    wc.lpfnWndProc = RelayProc;
    wc.lpszClassName = kRelayClass;
    return RegisterClass(&wc) != 0;
  }();
  state->relayMessage = RegisterWindowMessage("TarvoAutomationRequest");
  if (!registered || state->relayMessage == 0) return nullptr;
  state->relay = CreateWindowEx(0, kRelayClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (state->relay == nullptr) return nullptr;

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    DestroyWindow(state->relay);
    return nullptr;
  }
  unlink(state->socketPath.c_str());  // left by an ended program of that name
  // Made with no access for others at all, then listened on; the runtime folder is ours alone.
  const mode_t previous = umask(0177);
  // The mask 0177 leaves the new socket file at most mode 0600. It applies to the whole process,
  // so it is put back right after bind.
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(previous);
  if (!bound || chmod(state->socketPath.c_str(), 0600) != 0 || listen(fd, kListenBacklog) != 0) {
    close(fd);
    unlink(state->socketPath.c_str());
    DestroyWindow(state->relay);
    return nullptr;
  }
  state->listenFd = fd;
  // Published before the answering thread starts; otherwise the relay could not find the state and
  // would leave the first job in the queue.
  CurrentState() = state;

  // The responder holds the state weakly so as not to keep it alive; once the state is gone, a box
  // gets its default button.
  std::weak_ptr<State> weak = state;
  state->previousResponder = SetMessageBoxResponder([weak](const MessageBoxRequest& box) {
    std::shared_ptr<State> s = weak.lock();
    if (!s) return MessageBoxDefaultButton(box.flags);
    std::unique_lock<std::mutex> g(s->lock);
    s->boxes.push_back(box.caption + "|" + box.text);
    // Answers go to the boxes in the order they were raised, whichever thread raised them.
    const uint64_t ticket = ++s->lastBox;
    s->waitingBoxes.push_back(ticket);
    // Waiting releases the lock, so other boxes can line up. If boxes 1 and 2 wait and one answer
    // comes, both wake, but only box 1 is at the front and takes it. After the time limit, or on
    // closing, the default button is used.
    const bool answered = s->changed.wait_for(g, std::chrono::milliseconds(kMessageBoxAnswerWaitMs), [&] {
      return s->ending || (!s->boxAnswers.empty() && s->waitingBoxes.front() == ticket);
    }) && !s->ending;
    // Removed however the wait ended, since a box that gave up would otherwise hold back all those
    // behind it.
    s->waitingBoxes.erase(std::find(s->waitingBoxes.begin(), s->waitingBoxes.end(), ticket));
    int answer = MessageBoxDefaultButton(box.flags);
    if (answered) {
      answer = s->boxAnswers.front();
      s->boxAnswers.pop_front();
    }
    g.unlock();
    // The next box is now at the front and may already have an answer queued, so it must look
    // again.
    s->changed.notify_all();
    return answer;
  });

  // The answering thread holds the state, so it may finish after the endpoint has gone.
  const bool started = state->worker.Start([state](RequestQueue& requests) {
    const Event& stop = requests.StopEvent();
    while (WaitFd(state->listenFd, POLLIN, {&stop}, kInfinite) == kFdReady) {
      const int peer = accept4(state->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      // The client may have gone between the wait and the accept, which is no reason to stop
      // serving.
      if (peer < 0) continue;
      ServeOne(*state, peer, stop);
      close(peer);
    }
  });
  // Built before the start is checked, so that on failure its destructor restores the responder
  // and removes the socket and the relay.
  std::unique_ptr<AutomationEndpoint> endpoint(new AutomationEndpoint);
  endpoint->m_pState = state;
  if (!started) return nullptr;  // the destructor cleans up
  return endpoint;
}

// Must run on the thread that started the endpoint, since another one cannot destroy the relay.
// The former responder comes back first, so new boxes no longer arrive here; then ending releases
// waiting boxes and a waiting job. That matters because this thread is not dispatching messages
// while it joins the worker.
AutomationEndpoint::~AutomationEndpoint() {
  if (!m_pState) return;
  State& state = *m_pState;
  SetMessageBoxResponder(std::move(state.previousResponder));
  {
    std::lock_guard<std::mutex> g(state.lock);
    state.ending = true;
  }
  state.changed.notify_all();
  unlink(state.socketPath.c_str());
  state.worker.Stop();
  // If the thread has not ended in time the descriptor stays open, because closing it would free
  // its number for another file while the thread may still use it.
  if (state.worker.Join(kAutomationAnswerWaitMs)) close(state.listenFd);
  if (state.relay != nullptr && IsWindow(state.relay)) DestroyWindow(state.relay);
  // Lets a later start succeed even if a late thread still holds the old state.
  CurrentState().reset();
}

// Sends one request over a new connection. The request must hold no line feed, as the endpoint
// reads only up to the first. ms limits the header and the payload separately, so the call can
// take about twice as long.
bool AskAutomation(const std::string& socketPath, const std::string& request, std::string& answer,
                   uint32_t ms) {
  answer.clear();
  sockaddr_un address;
  if (!SocketAddress(socketPath, &address)) {
    answer = "no socket path";
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    answer = "no socket";
    return false;
  }
  bool ok = false;
  std::string header, payload;
  size_t length = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    answer = "not listening";
  } else if (!SendAll(fd, request + "\n") || !ReadLine(fd, header, payload, nullptr, ms, kMaxRequestBytes)) {
    answer = "no answer";
  } else if (header.rfind("ok ", 0) != 0) {
    // Drops the six characters of "error "; a header of any other form is handed back whole.
    answer = header.rfind("error ", 0) == 0 ? header.substr(6) : header;
  } else if (length = std::strtoull(header.c_str() + 3, nullptr, 10);
             !ReadUntil(fd, payload, nullptr, ms, length,
                        [&](const std::string& read) { return read.size() >= length; })) {
    answer = "answer cut short";
  } else {
    ok = true;
    // Cut to the announced length, in case more bytes were read.
    answer = payload.substr(0, length);
  }
  close(fd);
  return ok;
}

}  // namespace platform
