// The control host's session against the test control: commands by member name in any case,
// events printed in the order they come and by their names, "wait" and "on", commands from
// another thread run on the window's thread, an untrusted page's objects asked for the safety
// options and refused without them, and the page's chat component printing and echoing.
#include <gtest/gtest.h>

#include <thread>

#include "TarvoXIE/Host/ChatConnection.h"
#include "TarvoXIE/Host/HostSession.h"
#include "platform/com/ObjectSafety.h"
#include "platform/com/Runtime.h"
#include "platform/comhost/testing/Gadget.h"
#include "platform/core/Clock.h"
#include "platform/core/ThreadId.h"
#include "platform/gdi/Png.h"
#include "platform/ui/Ui.h"

namespace TarvoXIE {
namespace {

using namespace platform;
using platform::Testing::Gadgets;

constexpr uint32_t kWaitMs = 5000;
constexpr const char* kWindowClass = "HostSessionTestWindow";

// Where TestWindowProc finds the session; it does not own it. Null while sessions are exchanged,
// so that messages arriving then take the default handling.
HostSession* g_session = nullptr;

LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == HostSession::kCommandsMessage && g_session) {
    g_session->RunFeedCommands();
    return 0;
  }
  if (message == WM_TIMER && wParam == HostSession::kWaitTimer && g_session) {
    g_session->OnWaitTimer();
    return 0;
  }
  // As xiehost's window does.
  if (message == WM_SIZE && wParam != SIZE_MINIMIZED && g_session) g_session->LayOut();
  return DefWindowProc(window, message, wParam, lParam);
}

// Gives each test a window and COM on its own thread. The session is left to Start, so that a test
// can choose its mode or run several sessions in the same window.
class HostSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    WNDCLASSEX wc;
    wc.lpfnWndProc = TestWindowProc;
    wc.lpszClassName = kWindowClass;
    RegisterClassEx(&wc);
    window = CreateWindowEx(0, kWindowClass, "host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 600, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    // The order matters: the window procedure forgets the session before it dies, the session
    // releases its objects while their window and COM still exist, and COM is shut down last.
    g_session = nullptr;
    session.reset();
    DestroyWindow(window);
    OleUninitialize();
  }
  // A test that starts a second session resets the first one before this call; otherwise the
  // assignment would build the new session while the old one still occupied the window.
  void Start(ChatMode chat = ChatMode::Print, bool trustPages = false) {
    session = std::make_unique<HostSession>(
        window, [this](const std::string& line) { lines.push_back(line); }, chat, trustPages);
    g_session = session.get();
  }
  // Runs the window's messages until done() or the bound.
  bool PumpUntil(const std::function<bool()>& done) {
    // Empties the queue, tests done(), then sleeps a millisecond. The test after the loop catches
    // a condition met during the last sleep.
    for (const uint64_t end = NowMs() + kWaitMs; NowMs() < end;) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Copies the lines printed from index from on, which lets a test leave out what hosting the
  // object printed.
  std::vector<std::string> Since(size_t from) const {
    return {lines.begin() + static_cast<long>(from), lines.end()};
  }

  platform::Testing::GadgetClasses classes;
  HWND window = nullptr;
  std::unique_ptr<HostSession> session;
  std::vector<std::string> lines;
};

// Member and event names are given in varying case throughout. A get repeats the name as the
// command spelled it, while an event prints under the control's own spelling.
TEST_F(HostSessionTest, CommandsByNamePrintTheirResultsAndEventsInOrder) {
  Start();
  ASSERT_EQ(
      session->HostClass(platform::Testing::kGadgetProgId, "", RECT{0, 0, 200, 100}, {{"caption", "start"}}),
      S_OK);
  const size_t from = lines.size();
  // "call fire 2" fires two ticks and then onDone with the caption. The handler runs inside that
  // call, so "Count = 41" comes before "call fire ok". "wait ontick" is met at once by the ticks
  // that already came. The call without its argument fails with DISP_E_BADPARAMCOUNT, the unknown
  // member with DISP_E_UNKNOWNNAME, and the comment and the blank line print nothing.
  for (const char* line :
       {"get Caption", "set caption \"two words\"", "set COUNT 41", "get count", "on onDone get Count",
        "call fire 2", "wait ontick", "call Fire", "set Colour 1", "# a comment", "", "bogus"})
    session->Submit(line);
  EXPECT_EQ(Since(from), (std::vector<std::string>{
                             "Caption = start",
                             "set caption ok",
                             "set COUNT ok",
                             "count = 41",
                             "on onDone ok",
                             "event onTick 1",
                             "event onTick 2",
                             "event onDone two words",
                             "Count = 41",
                             "call fire ok",
                             "wait ontick ok",
                             "call Fire failed 0x8002000E",
                             "set Colour failed 0x80020006",
                             "unknown command: bogus",
                         }));
}

TEST_F(HostSessionTest, CommandsFromAnotherThreadRunOnTheWindowsThreadAndWaitsHoldTheRest) {
  Start();
  ASSERT_EQ(session->HostClass("{4B1E6A70-93D2-4F0C-8A51-6C2D7E8F9A01}", "", RECT{0, 0, 200, 100}, {}), S_OK);
  const size_t from = lines.size();
  // Hosting may already have called the gadget; clearing leaves the calls made by the commands
  // below.
  Gadgets().callThreads.clear();
  std::shared_ptr<HostSession::CommandFeed> feed = session->Feed();
  // The thread holds its own reference to the feed and does not touch the session, whose other
  // methods belong to the window's thread.
  std::thread reader([feed] {
    feed->Push("set Count 7");
    feed->Push("set Caption done");
    feed->Push("wait onDone 50");  // nothing fires it: it times out before the next line runs
    feed->Push("call Fire 1");
    feed->Push("get Count");
    feed->Close();
  });
  // All the lines and the close are in the feed before any message is pumped, so the result does
  // not depend on how the threads interleave.
  reader.join();
  // FeedDone needs the feed closed, no line pending and no wait open, so this also covers the 50
  // ms timeout and the lines held behind it.
  ASSERT_TRUE(PumpUntil([&] { return session->FeedDone(); }));
  EXPECT_EQ(Since(from),
            (std::vector<std::string>{"set Count ok", "set Caption ok", "wait ondone timed out",
                                      "event onTick 1", "event onDone done", "call Fire ok", "Count = 7"}));
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(Gadgets().callThreads.empty());
  for (const uint32_t thread : Gadgets().callThreads) EXPECT_EQ(thread, GetCurrentThreadId());
}

// The two class ids differ in one digit of the first group, 70 against 71. The second class is
// refused to the untrusted page and hosted when pages are trusted, so the same markup yields 1 and
// then 2.
TEST_F(HostSessionTest, AnUntrustedPageSetsTheSafetyOptionsAndItsUnsafeObjectIsRefused) {
  const char* page =
      R"(<object id="good" classid="clsid:4B1E6A70-93D2-4F0C-8A51-6C2D7E8F9A01" width="100" height="50">
      <param name="CAPTION" value="&lt;hi&gt;"></object>
      <object id="bad" classid="clsid:4B1E6A71-93D2-4F0C-8A51-6C2D7E8F9A01" codebase="http://evil/x.cab"></object>)";
  Start();
  EXPECT_EQ(session->HostPage(page), 1);
  // The first entry belongs to "good", the first object on the page; both option bits must have
  // been asked for together.
  EXPECT_EQ(Gadgets().safetyOptions.front(),
            INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA);
  EXPECT_EQ(lines, (std::vector<std::string>{"hosted good", "codebase ignored for bad",
                                             "refused bad: not safe for an untrusted page"}));
  // Reading the caption back through the object's id shows that the PARAM reached the control with
  // its character references decoded.
  session->Submit("get good.caption");
  EXPECT_EQ(lines.back(), "good.caption = <hi>");

  // Trusted on the command line, the host scripts it.
  lines.clear();
  g_session = nullptr;
  session.reset();
  Start(ChatMode::Print, true);
  EXPECT_EQ(session->HostPage(page), 2);
}

// A window's place in parent's client coordinates. A null source window means screen coordinates,
// and the RECT is mapped as its two corner points, hence the count of 2.
RECT ClientRectOf(HWND window, HWND parent) {
  RECT r;
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Shared edges count as inside, so a control that fills the client area exactly passes.
bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// The host's window holds what it hosts whole: its client area, inside the frame and caption the
// window's style gives it, is the size of the content (a control hosted by class at its rectangle
// or at the larger size it reports to its container, a page's objects as a browser lays them out),
// and every hosted window lies inside it.
TEST_F(HostSessionTest, TheWindowIsSizedToHoldWhatItHostsWhole) {
  // With a frame and caption the window is larger than its client area, so FitWindowToClient has
  // to add the difference for the checks below to hold.
  SetWindowLongPtr(window, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // 500 x 100 pixels in HIMETRIC.
  const std::vector<std::pair<std::string, std::string>> wide{{"_cx", "13229"}, {"_cy", "2646"}};
  // HIMETRIC counts 2540 units to the inch, so at 96 pixels an inch 500 pixels are 500 * 2540 / 96
  // = 13229 and 100 pixels are 2646, both rounded.
  const struct {
    const char* what;
    const char* page;  // null: the gadget by class
    std::vector<std::pair<std::string, std::string>> params;
    // Growth is decided for each side: a reported 500 x 100 against a 320 x 240 rectangle gives
    // 500 x 240. The page is as wide as its wider object plus two margins, 200 + 8 = 208, and as
    // tall as both objects plus three margins, 50 + 70 + 12 = 132.
    SIZE content;
  } cases[] = {
      {"a control at its rectangle", nullptr, {}, {320, 240}},
      {"a control that reports a larger size", nullptr, wide, {500, 240}},
      {"a page", R"(<object classid="clsid:4B1E6A70-93D2-4F0C-8A51-6C2D7E8F9A01" width="100" height="50"></object>
         <object classid="clsid:4B1E6A70-93D2-4F0C-8A51-6C2D7E8F9A01" width="200" height="70"></object>)",
       {}, {HostSession::kPageMargin * 2 + 200, HostSession::kPageMargin * 3 + 120}},
  };
  for (const auto& c : cases) {
    g_session = nullptr;
    session.reset();
    // Back to a small size while no session is attached, so that each case must really resize the
    // window and cannot pass on the size left by the one before.
    SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    Start(ChatMode::Print, true);
    if (c.page != nullptr) {
      ASSERT_EQ(session->HostPage(c.page), 2) << c.what;
    } else {
      ASSERT_EQ(session->HostClass("TestHost.Gadget", "", RECT{0, 0, 320, 240}, c.params), S_OK) << c.what;
      // Has to come before ContentSize is read, which otherwise still gives the rectangle passed
      // to HostClass.
      session->GrowToReportedSize();
    }
    EXPECT_EQ(session->ContentSize().cx, c.content.cx) << c.what;
    EXPECT_EQ(session->ContentSize().cy, c.content.cy) << c.what;
    FitWindowToClient(window, session->ContentSize());
    RECT client;
    GetClientRect(window, &client);
    // A client rectangle starts at 0, 0, so its right and bottom are its width and height.
    EXPECT_EQ(client.right, c.content.cx) << c.what;
    EXPECT_EQ(client.bottom, c.content.cy) << c.what;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
      EXPECT_TRUE(Inside(ClientRectOf(child, window), client)) << c.what;
  }
}

// Sized by a person or the desktop, the window lays out what it hosts: a control hosted by class
// fills the client area at every size (it lays itself out); a page's objects keep their places.
TEST_F(HostSessionTest, ASizedWindowLaysOutWhatItHosts) {
  Start(ChatMode::Print, true);
  ASSERT_EQ(session->HostClass("TestHost.Gadget", "", RECT{0, 0, 320, 240}, {}), S_OK);
  HWND control = GetWindow(window, GW_CHILD);
  ASSERT_NE(control, nullptr);
  // Larger than the first rectangle, then smaller, then the first size again, so both growing and
  // shrinking are covered.
  for (const SIZE size : {SIZE{600, 500}, SIZE{200, 150}, SIZE{320, 240}}) {
    // Resizing sends WM_SIZE straight to the window procedure, which calls LayOut, so the
    // control's place can be read without pumping messages.
    FitWindowToClient(window, size);
    RECT client;
    GetClientRect(window, &client);
    const RECT placed = ClientRectOf(control, window);
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.top, 0);
    EXPECT_EQ(placed.right, client.right) << size.cx;
    EXPECT_EQ(placed.bottom, client.bottom) << size.cy;
  }

  g_session = nullptr;
  session.reset();
  Start(ChatMode::Print, true);
  ASSERT_EQ(session->HostPage(R"(<object classid="clsid:4B1E6A70-93D2-4F0C-8A51-6C2D7E8F9A01" width="100"
                                   height="50"></object>)"),
            1);
  HWND object = GetWindow(window, GW_CHILD);
  // The page's object is compared with its own earlier place, which keeps the test free of where
  // the margins put it.
  const RECT before = ClientRectOf(object, window);
  FitWindowToClient(window, SIZE{600, 500});
  const RECT after = ClientRectOf(object, window);
  EXPECT_TRUE(EqualRect(&before, &after));
}

// {4B1E6A73-93D2-4F0C-8A51-6C2D7E8F9A01}
constexpr CLSID kChatProbeClass = {
    0x4B1E6A73, 0x93D2, 0x4F0C, {0x8A, 0x51, 0x6C, 0x2D, 0x7E, 0x8F, 0x9A, 0x01}};

// A windowless object that relays chat as the player does: it keeps the chat object put into
// Target, records the lines AddMessage delivers, and Say sends a typed line to the chat object.
class ChatProbe final : public CUnknown, public IDispatch {
 public:
  explicit ChatProbe(IUnknown* outer) : CUnknown(outer, nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // Adds IDispatch to what the base answers; the cast picks the IDispatch base, as the class has
    // more than one.
    if (iid == IID_IDispatch) return GetInterface(static_cast<IDispatch*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
    // Names and calls are resolved from the same kMembers table, so an id handed out here is one
    // that Invoke knows.
    return IdsFromTable<ChatProbe>(kMembers, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 uint32_t* argErr) override {
    return InvokeFromTable<ChatProbe>(*this, kMembers, id, iid, flags, params, result, argErr);
  }

  // Static because the class factory creates the probe, out of the test's reach. The lines
  // therefore outlive each session, and the test clears them itself.
  static std::vector<std::string>& Received() {
    static std::vector<std::string> received;
    return received;
  }

 private:
  // target starts as null, so a conversion that writes nothing drops the object held before; the
  // failure is still returned.
  static HRESULT PutTarget(ChatProbe& self, const DispatchArguments& args) {
    IDispatch* target = nullptr;
    const HRESULT hr = args.Dispatch(0, &target);
    self.m_target = target;
    return hr;
  }
  // The chat line layout: name length and name, text byte count and UTF-16 text.
  static HRESULT AddMessage(ChatProbe&, const DispatchArguments& args, VARIANT*) {
    int16_t code = 0;
    BSTR message = nullptr;
    int16_t length = 0;
    if (FAILED(args.Short(0, &code)) || FAILED(args.Bstr(1, &message)) || FAILED(args.Short(2, &length)))
      return E_INVALIDARG;
    // The string is used as raw bytes with big-endian lengths. "hello there" from alice is 00 05,
    // the 5 name bytes, 00 16 for 22 bytes of text, and then the text.
    const auto* bytes = reinterpret_cast<const uint8_t*>(message);
    const size_t nameLength = static_cast<size_t>(bytes[0] << 8 | bytes[1]);
    const std::string name(reinterpret_cast<const char*>(bytes + 2), nameLength);
    const size_t textBytes = static_cast<size_t>(bytes[nameLength + 2] << 8 | bytes[nameLength + 3]);
    // The passed length counts both two-byte length fields, the name and the text: 2 + 5 + 2 + 22
    // = 31 for that line.
    EXPECT_EQ(static_cast<size_t>(length), nameLength + 4 + textBytes);
    // SysAllocStringLen takes a count of UTF-16 units, so the byte count is halved: 22 bytes are
    // 11 units.
    const OwnedBstr text(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(bytes + nameLength + 4),
                                           static_cast<uint32_t>(textBytes / 2)));
    Received().push_back(std::to_string(code) + " " + name + "> " + text.Utf8());
    return S_OK;
  }
  static HRESULT Say(ChatProbe& self, const DispatchArguments& args, VARIANT*) {
    BSTR text = nullptr;
    if (FAILED(args.Bstr(0, &text))) return E_INVALIDARG;
    ComPtr<IChatConnection> chat;
    // S_FALSE is a success code, so with no chat object the call does not fail, yet it remains
    // distinguishable from a delivered line.
    if (!self.m_target || FAILED(self.m_target.As(&chat))) return S_FALSE;
    // The length is in bytes, not characters: "typed line" passes 20.
    return chat->PutMessage(1, text, static_cast<int32_t>(SysStringByteLen(text)));
  }
  static constexpr DispatchMember<ChatProbe> kMembers[] = {
      {.id = 214, .name = "Target", .put = PutTarget},
      {.id = 213, .name = "AddMessage", .arguments = 3, .method = AddMessage},
      {.id = 1, .name = "Say", .arguments = 1, .method = Say}};

  ComPtr<IDispatch> m_target;
};

TEST_F(HostSessionTest, TheChatComponentPrintsWhatAControlSendsAndEchoesItBack) {
  ComPtr<IUnknown> factory;
  ASSERT_EQ(ClassFactory::Create(&CreateComObject<ChatProbe>, nullptr, IID_IUnknown, factory.OutVoid()),
            S_OK);
  uint32_t cookie = 0;
  // Registers the probe's factory for this process, so that HostClass can create the class from
  // its braced id; the cookie is needed to revoke it.
  ASSERT_EQ(CoRegisterClassObject(kChatProbeClass, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie),
            S_OK);
  ChatProbe::Received().clear();
  // The same two commands run in both modes. lines is cleared for each round, so the last check
  // sees echo mode alone, while Received gathers the lines of both.
  for (const ChatMode mode : {ChatMode::Print, ChatMode::Echo}) {
    lines.clear();
    g_session = nullptr;
    session.reset();
    Start(mode);
    ASSERT_EQ(session->HostClass(GuidToString(kChatProbeClass), "", RECT{0, 0, 10, 10}, {}), S_OK);
    session->Submit("chat alice hello there");
    session->Submit("call Say \"typed line\"");
  }
  // Print mode delivers alice's line only. Echo mode adds the typed line, which comes back under
  // the name "me".
  EXPECT_EQ(ChatProbe::Received(),
            (std::vector<std::string>{"1 alice> hello there", "1 alice> hello there", "1 me> typed line"}));
  // The echo happens inside the probe's Say, so its "chat me ok" is printed before "call Say ok".
  EXPECT_EQ(lines, (std::vector<std::string>{"hosted " + GuidToString(kChatProbeClass), "chat alice ok",
                                             "chat 1 typed line", "chat me ok", "call Say ok"}));
  // The session lets go of the probe before its class is revoked.
  session.reset();
  g_session = nullptr;
  CoRevokeClassObject(cookie);
}

// A window an object opens in front of the host (the player's full screen) takes the keys and
// typed text while it has the focus, and is what a screenshot shows; once it is gone the keys go
// to the object again.
TEST_F(HostSessionTest, KeysTextAndScreenshotsGoToAWindowTheObjectOpenedInFront) {
  // Static because the window procedure below is a lambda without captures, as it must convert to
  // a plain function pointer. It keeps its contents between runs, hence the clear.
  static std::vector<std::string> s_heard;
  s_heard.clear();
  WNDCLASS wc;
  wc.lpfnWndProc = [](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_KEYDOWN) s_heard.push_back("key " + std::to_string(wParam));
    if (message == WM_CHAR) s_heard.push_back(std::string(1, static_cast<char>(wParam)));
    return DefWindowProc(w, message, wParam, lParam);
  };
  wc.lpszClassName = "HostSessionTestFront";
  RegisterClass(&wc);
  Start();
  ASSERT_EQ(session->HostClass(platform::Testing::kGadgetProgId, "", RECT{0, 0, 200, 100}, {}), S_OK);
  // A popup with the host's window as owner is a top-level window of its own, not a child inside
  // the host.
  HWND front = CreateWindow("HostSessionTestFront", "front", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, window,
                            nullptr, nullptr, nullptr);
  // Having the keyboard focus is what makes the session choose this window for input and
  // screenshots.
  SetFocus(front);
  const std::string shot = testing::TempDir() + "front.png";
  for (const std::string& line : {std::string("key F5"), std::string("type hi"), "screenshot " + shot})
    session->Submit(line);
  // No messages are pumped here, so the key and the characters must have reached the window by the
  // time Submit returns.
  EXPECT_EQ(s_heard, (std::vector<std::string>{"key " + std::to_string(VK_F5), "h", "i"}));
  std::shared_ptr<Surface> picture = ReadPng(shot);
  ASSERT_TRUE(picture);
  // The width tells the windows apart: the front window is 320 wide, the host's 400 and the gadget
  // 200.
  EXPECT_EQ(picture->Width(), 320) << "the front window, not the host's";

  // With the window gone the same command must leave s_heard empty. Destroying it also comes
  // before UnregisterClass, which fails while a window of the class exists.
  DestroyWindow(front);
  s_heard.clear();
  session->Submit("key F5");
  EXPECT_TRUE(s_heard.empty());
  UnregisterClass("HostSessionTestFront", nullptr);
}

}  // namespace
}  // namespace TarvoXIE
