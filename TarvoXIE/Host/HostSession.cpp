/*
 * Hosts COM controls in a window and drives them with text commands, reporting each outcome as a
 * printed line. HostClass and HostPage both go through Host, which creates the control, hooks its
 * events to OnEvent, offers it the chat component and appends it to m_objects. Command lines come
 * in from Submit or from the lock-protected CommandFeed, queue in m_pending, and are run one by
 * one by RunPending until a wait or quit holds them back. OnEvent ends a matching wait and runs
 * the handlers registered with "on", so a command can raise an event that runs further commands.
 * Chat travels both ways: PutMessage prints what a control sends, and DeliverChat calls AddMessage
 * on the first object.
 */
#include "TarvoXIE/Host/HostSession.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "TarvoXIE/Host/ChatConnection.h"
#include "TarvoXIE/Host/PageParser.h"
#include "platform/com/PropertyBag.h"
#include "platform/comhost/UntypedDispatch.h"
#include "platform/core/Utf16.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/Ui.h"

namespace TarvoXIE {

using namespace platform;

namespace {

// Where objects go in the window, and their size when the page gives none.
constexpr int kMargin = HostSession::kPageMargin;
// HostPage falls back to these one dimension at a time, so an object that gives only a width of
// 500 becomes 500 by 240.
constexpr int kDefaultWidth = 320;
constexpr int kDefaultHeight = 240;
// An object's control id is this plus its index in m_objects: the first gets 1000, the second
// 1001.
constexpr int kFirstControlId = 1000;
// Used in both directions: DeliverChat passes it to AddMessage, and PutMessage echoes only lines
// that carry it.
constexpr int32_t kChatLineCode = 1;
// How many times a screenshot paints what waits to be painted before it takes the picture.
constexpr int kMaxPaintPasses = 8;
// The name the host's own chat lines carry when they are echoed back.
constexpr const char* kEchoName = "me";

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes of
  // 0x80 and above would be where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string HexResult(HRESULT hr) {
  // The longest result is "0x" plus eight digits and the terminator, 11 characters, so 16 is
  // enough.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// Splits a command line into words; "double quotes" keep blanks inside one word.
struct Word {
  // The quoted flag outlives the quotes themselves because ValueOf needs it to tell the text "5"
  // from the number 5.
  std::string text;
  bool quoted = false;
};
// Quotes count only at the start of a word: say "a b" gives two words, while x"a b" splits at the
// blank into x"a and b". There is no escape for a quote inside quotes. RestAfter repeats these
// rules, so change both together.
std::vector<Word> SplitWords(std::string_view line) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // Trailing blanks end here; without this check they would add an empty word and change the
    // word count that Run matches on.
    if (i >= line.size()) break;
    Word word;
    if (line[i] == '"') {
      // A missing closing quote is accepted: the word then takes the rest of the line.
      const size_t close = line.find('"', i + 1);
      word.quoted = true;
      word.text =
          std::string(line.substr(i + 1, (close == std::string_view::npos ? line.size() : close) - i - 1));
      i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      const size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      word.text = std::string(line.substr(start, i - start));
    }
    words.push_back(std::move(word));
  }
  return words;
}

// The rest of the line after `count` words.
std::string_view RestAfter(std::string_view line, size_t count) {
  // Walks the raw line instead of joining split words, so the blanks and quotes in the remainder
  // survive. For the line on Click set Text "a b" and a count of 2 it returns set Text "a b",
  // which Run can split again later.
  size_t i = 0;
  for (size_t n = 0; n < count; ++n) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i < line.size() && line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    }
  }
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  return line.substr(i);
}

// Unquoted decimal integers that fit 32 bits become numbers; anything else stays text. So -7 is a
// number, while 12abc, 1.5 and a quoted "7" are strings.
Variant ValueOf(const Word& word) {
  if (!word.quoted && !word.text.empty()) {
    char* end = nullptr;
    const long number = std::strtol(word.text.c_str(), &end, 10);
    // Checking that the parse stopped at the terminator is what rejects words such as 12abc, where
    // strtol would otherwise return 12.
    if (*end == '\0' && number >= INT32_MIN && number <= INT32_MAX)
      return Variant(static_cast<int32_t>(number));
  }
  return Variant(word.text);
}

std::string TextOf(const VARIANT& value) {
  if (value.vt == VT_EMPTY) return "(empty)";
  // Objects are caught before the conversion below, since VariantChangeType may try to read an
  // object's default property, which would call into the control just to print it.
  if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) return "(object)";
  VARIANT text;
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, &value, VT_BSTR))) return "(value)";
  std::string utf8 = Utf8FromBstr(text.bstrVal);
  // The converted string belongs to this function, so it is released once the UTF-8 copy exists.
  VariantClear(&text);
  return utf8;
}

// The virtual key a command names, 0 for none.
UINT KeyCode(const std::string& name) {
  const std::string key = Lower(name);
  if (key == "escape" || key == "esc") return VK_ESCAPE;
  if (key == "return" || key == "enter") return VK_RETURN;
  if (key == "space") return VK_SPACE;
  // A lone "f" is the letter key, hence the length test. "f5" gives VK_F1 + 4, and "f13" is out of
  // range and falls through to 0.
  if (key.size() >= 2 && key[0] == 'f') {
    const int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 12) return VK_F1 + static_cast<UINT>(n - 1);
  }
  // The virtual keys of letters and digits equal their uppercase ASCII codes, so "a" gives 0x41.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
    return static_cast<UINT>(std::toupper(static_cast<unsigned char>(key[0])));
  return 0;
}

// A chat line as the page's chat component delivers it: the name's length (big-endian), the
// name, the text's byte count (big-endian) and the text in UTF-16 little-endian.
std::string ChatLayout(const std::string& name, const std::string& text) {
  // For the name "me" and the text "hi" the result is 00 02 6D 65 00 04 68 00 69 00: ten bytes,
  // with the second length counting bytes, not characters. Lengths above 65535 would lose their
  // high bits here; DeliverChat rejects such a layout by its total size before sending it.
  const OwnedBstr wide(text);
  const uint32_t textBytes = SysStringByteLen(wide.Get());
  std::string bytes;
  bytes.push_back(static_cast<char>((name.size() >> 8) & 0xFF));
  bytes.push_back(static_cast<char>(name.size() & 0xFF));
  bytes += name;
  bytes.push_back(static_cast<char>((textBytes >> 8) & 0xFF));
  bytes.push_back(static_cast<char>(textBytes & 0xFF));
  const auto* raw = reinterpret_cast<const char*>(wide.Get());
  if (raw != nullptr) bytes.append(raw, textBytes);
  return bytes;
}

// Whether the window or a shown window inside it waits to be painted.
bool WaitsForPaint(HWND window) {
  RECT area;
  // The FALSE asks GetUpdateRect not to erase the background, so the check leaves the pending
  // paint as it was.
  if (GetUpdateRect(window, &area, FALSE)) return true;
  bool waiting = false;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM found) {
        RECT childArea;
        // Returning TRUE continues the enumeration. Hidden children are passed over because they
        // get no paint while hidden and would keep PaintSettled looping to its limit.
        if (!IsWindowVisible(child) || !GetUpdateRect(child, &childArea, FALSE)) return TRUE;
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&waiting));
  return waiting;
}

// Paints the window and the windows inside it until none waits: a control's first paint may lay
// out, show or change children, which then wait for a paint of their own. Bounded, for a window
// that asks for another paint each time it paints.
void PaintSettled(HWND window) {
  for (int pass = 0; pass < kMaxPaintPasses; ++pass) {
    // No RDW_INVALIDATE here: only areas already marked for update are painted, and UPDATENOW has
    // the paints done before the call returns.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    if (!WaitsForPaint(window)) return;
  }
}

}  // namespace

// Turns the result of a failed class lookup or creation into words for the user. Results without a
// wording of their own end in the hex code, for example (0x80004001) for E_NOTIMPL.
std::string NotHostedReason(HRESULT result) {
  if (result == CO_E_CLASSSTRING) return "neither a class id nor a registered ProgID";
  if (result == REGDB_E_CLASSNOTREG)
    return "the class is not registered (regsvr registers a library's classes)";
  if (result == E_ACCESSDENIED) return "not safe for an untrusted page";
  return "the class could not be made (" + HexResult(result) + ")";
}

// The page's chat component: prints the lines a control sends and, in echo mode, hands them back
// to the first object as if the chat had relayed them.
class ChatComponent final : public CUnknown, public UntypedDispatch<IChatConnection> {
 public:
  ChatComponent(HostSession* session, ChatMode mode)
      : CUnknown(nullptr, nullptr), m_pSession(session), m_mode(mode) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // One pointer serves both interfaces because IChatConnection derives from IDispatch; other
    // ids, IUnknown among them, go to the base class.
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IChatConnection || iid == IID_IDispatch)
      return GetInterface(static_cast<IChatConnection*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // Calls by dispatch id are refused, so a control has to call PutMessage through the interface
  // itself.
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT PutMessage(int32_t code, const OLECHAR* text, int32_t length) override {
    // A control can hold a reference to this object longer than the session lives; after Detach
    // its calls end here.
    if (m_pSession == nullptr) return E_UNEXPECTED;
    if (text == nullptr || length < 0) return E_INVALIDARG;
    // The length is in bytes and SysAllocStringLen wants UTF-16 units: 10 bytes make 5 characters,
    // and an odd last byte is dropped. The copy also supplies the terminator the control's buffer
    // need not have.
    const OwnedBstr copy(SysAllocStringLen(text, static_cast<uint32_t>(length) / 2));
    const std::string line = copy.Utf8();
    m_pSession->Print("chat " + std::to_string(code) + " " + line);
    // The echo calls AddMessage on the first object before PutMessage returns, so a control that
    // sends a line is re-entered from inside its own call.
    if (m_mode == ChatMode::Echo && code == kChatLineCode) m_pSession->EchoChat(line);
    return S_OK;
  }

  // Must be called before the session goes away, since m_pSession is a plain pointer that keeps
  // nothing alive.
  void Detach() { m_pSession = nullptr; }

 private:
  HostSession* m_pSession;
  const ChatMode m_mode;
};

// The line is queued before the message is posted, so the window finds it when it reacts. Posting
// under the lock keeps the window from being withdrawn by the session's destructor between the
// check and the post. Without a window the line simply stays queued for a later Take.
void HostSession::CommandFeed::Push(std::string line) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_lines.push_back(std::move(line));
  if (m_hWnd) PostMessage(m_hWnd, kCommandsMessage, 0, 0);
}

void HostSession::CommandFeed::Close() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_bClosed = true;
  if (m_hWnd) PostMessage(m_hWnd, kCommandsMessage, 0, 0);
}

// Empties the queue in one swap, so one message can serve several pushes and later messages may
// find nothing. The closed flag is read under the same lock as the lines: when it is true, every
// line pushed before Close has been handed out.
std::deque<std::string> HostSession::CommandFeed::Take(bool* closed) {
  std::lock_guard<std::mutex> hold(m_lock);
  std::deque<std::string> taken;
  taken.swap(m_lines);
  *closed = m_bClosed;
  return taken;
}

HostSession::HostSession(HWND window, Output output, ChatMode chat, bool trustPages)
    : m_hWnd(window), m_output(std::move(output)), m_bTrustPages(trustPages) {
  // With nothrow a failed allocation leaves m_chat null, and Host and the destructor both test for
  // that.
  m_chat = ComPtr<ChatComponent>(new (std::nothrow) ChatComponent(this, chat));
  std::lock_guard<std::mutex> hold(m_feed->m_lock);
  m_feed->m_hWnd = window;
}

HostSession::~HostSession() {
  {
    // Withdraws the window first, under the feed's lock, so a push that comes later posts nothing
    // to it.
    std::lock_guard<std::mutex> hold(m_feed->m_lock);
    m_feed->m_hWnd = nullptr;
  }
  KillTimer(m_hWnd, kWaitTimer);
  // Comes before the objects are released: a control that sends chat while shutting down then gets
  // E_UNEXPECTED instead of reaching a half-destroyed session.
  if (m_chat) m_chat->Detach();
  m_objects.clear();
}

// Creates one control and appends it to m_objects only on success; on failure the local Hosted
// goes away with its ControlHost. The bag may be null.
HRESULT HostSession::Host(const CLSID& clsid, const std::string& id, const RECT& rect, IPropertyBag* bag,
                          bool untrusted) {
  Hosted hosted;
  hosted.id = id;
  hosted.host = std::make_unique<ControlHost>();
  const int controlId = kFirstControlId + static_cast<int>(m_objects.size());
  // The handler keeps an index, not a pointer, because m_objects may move its elements as it
  // grows. Events raised during CreateControl arrive before the object is stored, which is why
  // OnEvent checks the index against the size.
  const size_t index = m_objects.size();
  m_events.AddAny(controlId, [this, index](DISPID event, const DispatchArguments& args) {
    OnEvent(index, event, args);
    return S_OK;
  });
  HostingOptions options;
  options.bag = bag;
  options.untrusted = untrusted;
  options.allowWindowless = true;
  const HRESULT hr = hosted.host->CreateControl(clsid, id.c_str(), WS_CHILD | WS_VISIBLE, rect, m_hWnd,
                                                controlId, nullptr, &m_events, options);
  if (FAILED(hr)) return hr;
  // The page's chat component, for objects that relay chat.
  if (IDispatch* dispatch = hosted.host->GetDispatch(); dispatch && m_chat) {
    VARIANT chat;
    VariantInit(&chat);
    chat.vt = VT_DISPATCH;
    chat.pdispVal = static_cast<IChatConnection*>(m_chat.Get());
    // The result is ignored on purpose of the rule that chat is optional: a control without this
    // property is still hosted. The variant only borrows the pointer, so it is not cleared.
    DispatchPutByName(dispatch, "Target", chat);
  }
  m_objects.push_back(std::move(hosted));
  return S_OK;
}

// Hosts a single class named directly, always with untrusted set to false, unlike page objects.
// Success sets m_bHostedByClass, which makes ContentSize, GrowToReportedSize and LayOut work on
// the first object.
HRESULT HostSession::HostClass(std::string_view classText, const std::string& id, const RECT& rect,
                               const std::vector<std::pair<std::string, std::string>>& params) {
  CLSID clsid{};
  HRESULT hr = ClassIdFromText(classText, &clsid);
  if (FAILED(hr)) {
    Print("no class " + std::string(classText) + " " + HexResult(hr));
    return hr;
  }
  ComPtr<MemoryPropertyBag> bag = MemoryPropertyBag::Create();
  for (const auto& [name, value] : params)
    if (bag) bag->SetText(name, value);
  hr = Host(clsid, id, rect, params.empty() ? nullptr : bag.Get(), false);
  m_bHostedByClass = SUCCEEDED(hr);
  Print(std::string(SUCCEEDED(hr) ? "hosted " : "not hosted ") + std::string(classText) +
        (SUCCEEDED(hr) ? "" : " " + HexResult(hr)));
  return hr;
}

// Stacks the page's objects from top to bottom and returns how many were hosted. One that fails is
// recorded in m_notHosted with its result and the rest still go on.
int HostSession::HostPage(std::string_view html) {
  int hosted = 0;
  int top = kMargin;
  for (const PageObject& object : ParsePage(html)) {
    const std::string name = object.id.empty() ? object.classId : object.id;
    if (!object.codebase.empty()) Print("codebase ignored for " + name);
    CLSID clsid{};
    const HRESULT found = ClassIdFromText(object.classId, &clsid);
    if (FAILED(found)) {
      Print("no class " + object.classId + " " + HexResult(found));
      m_notHosted.push_back({name, found});
      continue;
    }
    ComPtr<MemoryPropertyBag> bag = MemoryPropertyBag::Create();
    if (!bag) {
      m_notHosted.push_back({name, E_OUTOFMEMORY});
      continue;
    }
    for (const auto& [paramName, value] : object.params) bag->SetText(paramName, value);
    const int width = object.width > 0 ? object.width : kDefaultWidth;
    const int height = object.height > 0 ? object.height : kDefaultHeight;
    const RECT rect{kMargin, top, kMargin + width, top + height};
    const HRESULT hr = Host(clsid, object.id, rect, bag.Get(), !m_bTrustPages);
    if (FAILED(hr)) m_notHosted.push_back({name, hr});
    if (hr == E_ACCESSDENIED) {
      Print("refused " + name + ": " + NotHostedReason(hr));
    } else if (FAILED(hr)) {
      Print("not hosted " + name + " " + HexResult(hr));
    } else {
      Print("hosted " + name);
      ++hosted;
      // Only a hosted object moves the position down, so failures leave no gap. With two objects
      // of height 240 the second starts at 240 plus two margins.
      top += height + kMargin;
      m_pageSize.cx = std::max<LONG>(m_pageSize.cx, kMargin + width + kMargin);
      m_pageSize.cy = top;
    }
  }
  return hosted;
}

// For a page this is the size HostPage added up, margins included. For a single class it is the
// control's right and bottom edge in the window's client coordinates, or 0 by 0 when the control
// has no window.
platform::SIZE HostSession::ContentSize() const {
  if (!m_bHostedByClass) return m_pageSize;
  RECT area{};
  if (HWND control = m_objects.front().host->GetControlWindow()) {
    GetWindowRect(control, &area);
    // A RECT is passed as two POINTs, hence the count of 2; from a null window means from screen
    // coordinates.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
  }
  return SIZE{std::max<LONG>(0, area.right), std::max<LONG>(0, area.bottom)};
}

// Enlarges the control to the size it reports but does not shrink it: 300 by 200 with a report of
// 400 by 100 becomes 400 by 200. The top left corner stays put.
void HostSession::GrowToReportedSize() {
  SIZE reported{};
  if (!m_bHostedByClass || !m_objects.front().host->ReportedSize(&reported)) return;
  HWND control = m_objects.front().host->GetControlWindow();
  if (control == nullptr) return;
  RECT place;
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
  place.right = place.left + std::max<LONG>(place.right - place.left, reported.cx);
  place.bottom = place.top + std::max<LONG>(place.bottom - place.top, reported.cy);
  m_objects.front().host->SetControlRect(place);
}

void HostSession::LayOut() {
  if (!m_bHostedByClass) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  m_objects.front().host->SetControlRect(client);
}

// Works back from the wanted client area to the outer size. If the frame takes 8 pixels at the
// sides and bottom and 31 on top, a 320 by 240 client yields -8, -31, 328, 248, so the window is
// set to 336 by 279.
void FitWindowToClient(HWND window, SIZE client) {
  RECT frame{0, 0, client.cx, client.cy};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE)),
                     GetMenu(window) != nullptr, static_cast<DWORD>(GetWindowLongPtr(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Goes through the queue even when nothing is waiting, so a new line cannot overtake lines held
// back by a wait.
void HostSession::Submit(std::string line) {
  m_pending.push_back(std::move(line));
  RunPending();
}

void HostSession::RunFeedCommands() {
  bool closed = false;
  for (std::string& line : m_feed->Take(&closed)) m_pending.push_back(std::move(line));
  // The flag is only ever raised here, so a later call cannot undo the close.
  if (closed) m_bFeedClosed = true;
  RunPending();
}

void HostSession::RunPending() {
  while (!m_pending.empty() && !Waiting() && !m_bQuit) {
    const std::string line = std::move(m_pending.front());
    // The line leaves the queue before it runs: a command can lead back into this function, and
    // the nested call must start with the next line, not repeat this one.
    m_pending.pop_front();
    Run(line);
  }
}

// KillTimer comes first because window timers repeat until stopped. The second check covers a
// timer message that was still under way when the event ended the wait.
void HostSession::OnWaitTimer() {
  KillTimer(m_hWnd, kWaitTimer);
  if (!Waiting()) return;
  Print("wait " + m_waitFor + " timed out");
  m_waitFor.clear();
  RunPending();
}

// Without a dot the name is a member of the first object. With one, the part before the first dot
// is an object id, compared without case, and the rest is the member: "a.b.c" means member "b.c"
// of object "a". If several objects share the id the last one wins. Null comes back when nothing
// matches, yet the member is still filled in.
IDispatch* HostSession::Target(const std::string& name, std::string* member, Hosted** hosted) {
  const size_t dot = name.find('.');
  Hosted* target = nullptr;
  if (dot != std::string::npos) {
    const std::string id = Lower(name.substr(0, dot));
    for (Hosted& object : m_objects)
      if (Lower(object.id) == id) target = &object;
    *member = name.substr(dot + 1);
  } else {
    if (!m_objects.empty()) target = &m_objects.front();
    *member = name;
  }
  if (hosted) *hosted = target;
  return target ? target->host->GetDispatch() : nullptr;
}

// Runs one command at once, without looking at the queue or at a wait, which is how handlers run
// while the queue is held. A known command with the wrong number of words matches no branch and is
// reported as unknown; a value with blanks therefore needs quotes.
void HostSession::Run(const std::string& line) {
  const std::vector<Word> words = SplitWords(line);
  if (words.empty() || words[0].text[0] == '#') return;
  const std::string command = Lower(words[0].text);
  std::string member;
  if (command == "quit") {
    m_bQuit = true;
    Print("quit");
    return;
  }
  if (command == "set" && words.size() == 3) {
    IDispatch* target = Target(words[1].text, &member);
    const Variant value = ValueOf(words[2]);
    // OLE_E_BLANK stands for "no such object" here and in the get, call and chat commands.
    const HRESULT hr = target ? DispatchPutByName(target, member, *value.Get()) : OLE_E_BLANK;
    Print("set " + words[1].text + (SUCCEEDED(hr) ? " ok" : " failed " + HexResult(hr)));
    return;
  }
  if (command == "get" && words.size() == 2) {
    IDispatch* target = Target(words[1].text, &member);
    Variant value;
    const HRESULT hr = target ? DispatchGetByName(target, member, value.Out()) : OLE_E_BLANK;
    Print(words[1].text + (SUCCEEDED(hr) ? " = " + TextOf(*value.Get()) : " failed " + HexResult(hr)));
    return;
  }
  if (command == "call" && words.size() >= 2) {
    IDispatch* target = Target(words[1].text, &member);
    std::vector<Variant> values;
    for (size_t i = 2; i < words.size(); ++i) values.push_back(ValueOf(words[i]));
    HRESULT hr = OLE_E_BLANK;
    Variant result;
    DISPID id = DISPID_UNKNOWN;
    if (target) hr = DispatchIdOfName(target, member, &id);
    if (target && SUCCEEDED(hr)) {
      // Reversed, as Invoke expects.
      std::vector<VARIANT> reversed;
      // These are shallow copies: the strings still belong to values, which must stay alive
      // through Invoke, and the copies must not be cleared.
      for (auto it = values.rbegin(); it != values.rend(); ++it) reversed.push_back(*it->Get());
      DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
      hr = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Out(), nullptr,
                          nullptr);
    }
    Print("call " + words[1].text +
          (SUCCEEDED(hr) ? (result.Type() == VT_EMPTY ? " ok" : " = " + TextOf(*result.Get()))
                         : " failed " + HexResult(hr)));
    return;
  }
  if (command == "wait" && (words.size() == 2 || words.size() == 3)) {
    const std::string event = Lower(words[1].text);
    auto seen = m_unwaitedEvents.find(event);
    // An event that fired before the wait command still satisfies it, so a script does not lose a
    // fast event. All counts are then cleared, so the next wait needs an event that comes after
    // this point.
    if (seen != m_unwaitedEvents.end() && seen->second > 0) {
      m_unwaitedEvents.clear();
      Print("wait " + event + " ok");
      return;
    }
    const long ms = words.size() == 3 ? std::strtol(words[2].text.c_str(), nullptr, 10) : kDefaultWaitMs;
    m_waitFor = event;
    // Zero, negative or non-numeric times become 1 ms. Run returns at once; it is m_waitFor that
    // stops RunPending until OnEvent or OnWaitTimer clears it.
    SetTimer(m_hWnd, kWaitTimer, static_cast<UINT>(ms > 0 ? ms : 1), nullptr);
    return;
  }
  if (command == "on" && words.size() >= 3) {
    // The command is stored as raw text, quotes included, and is split only when the event fires.
    m_handlers.emplace_back(Lower(words[1].text), std::string(RestAfter(line, 2)));
    Print("on " + words[1].text + " ok");
    return;
  }
  if (command == "chat" && words.size() >= 3) {
    DeliverChat(words[1].text, std::string(RestAfter(line, 2)));
    return;
  }
  if (command == "screenshot" && words.size() == 2) {
    // Pending drawing first, the objects' own windows and their children with the host's, so the
    // picture shows what a person sees now even before the loop has painted them once. A window
    // an object opened in front of the host (full screen, say) is what the user sees.
    const HWND opened = WindowInFront();
    const HWND shown = opened ? opened : m_hWnd;
    PaintSettled(shown);
    Print("screenshot " + words[1].text + (SaveWindowScreenshot(shown, words[1].text) ? " ok" : " failed"));
    return;
  }
  if (command == "type" && words.size() >= 2) {
    Hosted* hosted = nullptr;
    Target("", &member, &hosted);
    const HWND opened = WindowInFront();
    const HWND window = opened ? opened : hosted ? hosted->host->GetControlWindow() : nullptr;
    if (window == nullptr) {
      Print("type failed: no object window");
      return;
    }
    // Sent, not posted, so the control has handled each character before "type ok" is printed. A
    // character outside the 16-bit range arrives as two messages, one per surrogate.
    for (char16_t c : Utf8ToUtf16(RestAfter(line, 1))) SendMessage(window, WM_CHAR, c, 1);
    Print("type ok");
    return;
  }
  if ((command == "menu" || command == "key") && words.size() == 2) {
    Hosted* hosted = nullptr;
    Target("", &member, &hosted);
    // Keys go where a person's would: to a window an object opened in front of the host.
    const HWND opened = command == "key" ? WindowInFront() : nullptr;
    const HWND window = opened ? opened : hosted ? hosted->host->GetControlWindow() : nullptr;
    if (window == nullptr) {
      Print(command + " failed: no object window");
      return;
    }
    if (command == "menu") {
      // The id sits in the low word with the high word 0, the form a menu choice has.
      SendMessage(window, WM_COMMAND, static_cast<WPARAM>(std::strtoul(words[1].text.c_str(), nullptr, 10)),
                  0);
    } else {
      const UINT key = KeyCode(words[1].text);
      if (key == 0) {
        Print("key " + words[1].text + " unknown");
        return;
      }
      // Sent straight to the window, the key skips TranslateMessage, so no WM_CHAR follows from
      // it; the type command is the one for text.
      SendMessage(window, WM_KEYDOWN, key, 1);
      SendMessage(window, WM_KEYUP, key, 1);
    }
    Print(command + " " + words[1].text + " ok");
    return;
  }
  Print("unknown command: " + line);
}

// GetFocus sees only windows of the calling thread. A focus inside the host's own top-level window
// yields null, and callers then fall back to the host or its first object.
HWND HostSession::WindowInFront() const {
  const HWND focus = GetFocus();
  if (focus == nullptr || GetAncestor(focus, GA_ROOT) == GetAncestor(m_hWnd, GA_ROOT)) return nullptr;
  return GetAncestor(focus, GA_ROOT);
}

// Prints the event, settles a matching wait, then runs the handlers. The object's id appears in
// the printed line only when there are several objects; waits and handlers compare the bare event
// name, so they match it from whichever object raised it.
void HostSession::OnEvent(size_t object, DISPID id, const DispatchArguments& args) {
  std::string name = object < m_objects.size() ? m_objects[object].host->EventName(id) : std::string();
  if (name.empty()) name = "event" + std::to_string(id);
  std::string line = "event " + name;
  if (m_objects.size() > 1 && object < m_objects.size() && !m_objects[object].id.empty())
    line = "event " + m_objects[object].id + "." + name;
  for (uint32_t i = 0; i < args.Count(); ++i) {
    std::string text;
    line += " " + (SUCCEEDED(args.Text(i, &text)) ? text : std::string("(value)"));
  }
  Print(line);
  const std::string key = Lower(name);
  if (Waiting() && key == m_waitFor) {
    KillTimer(m_hWnd, kWaitTimer);
    m_waitFor.clear();
    m_unwaitedEvents.clear();
    Print("wait " + key + " ok");
    // The commands after the wait run once this event's handlers did, from the message loop.
    PostMessage(m_hWnd, kCommandsMessage, 0, 0);
  } else {
    ++m_unwaitedEvents[key];
  }
  // A handler's command can raise the event that triggered it. The depth limit ends such a loop:
  // deeper events are still printed and counted, but run no handlers.
  if (m_nDepth >= kMaxHandlerDepth) return;
  ++m_nDepth;
  // Goes by index and copies the command before running it, because an "on" command inside a
  // handler can grow m_handlers and move its elements.
  for (size_t i = 0; i < m_handlers.size(); ++i) {
    if (m_handlers[i].first != key) continue;
    const std::string command = m_handlers[i].second;
    Run(command);
  }
  --m_nDepth;
}

void HostSession::DeliverChat(const std::string& from, const std::string& text) {
  std::string member;
  IDispatch* target = Target("AddMessage", &member);
  const std::string layout = ChatLayout(from, text);
  // The layout's lengths are 16-bit, and so is the length AddMessage takes.
  if (layout.size() > static_cast<size_t>(INT16_MAX)) {
    Print("chat " + from + " failed: too long");
    return;
  }
  // The layout is raw bytes with zeros inside and possibly an odd length, so it is allocated by
  // byte count. The message object owns the string and the variant below only borrows it.
  OwnedBstr message(SysAllocStringByteLen(layout.data(), static_cast<uint32_t>(layout.size())));
  VARIANT code;
  VariantInit(&code);
  code.vt = VT_I2;
  code.iVal = static_cast<int16_t>(kChatLineCode);
  VARIANT bytes;
  VariantInit(&bytes);
  bytes.vt = VT_BSTR;
  bytes.bstrVal = message.Get();
  VARIANT length;
  VariantInit(&length);
  length.vt = VT_I2;
  length.iVal = static_cast<int16_t>(layout.size());
  const HRESULT hr = target ? DispatchMethodByName(target, member, {&code, &bytes, &length}) : OLE_E_BLANK;
  Print("chat " + from + (SUCCEEDED(hr) ? " ok" : " failed " + HexResult(hr)));
}

void HostSession::EchoChat(const std::string& text) { DeliverChat(kEchoName, text); }

}  // namespace TarvoXIE
