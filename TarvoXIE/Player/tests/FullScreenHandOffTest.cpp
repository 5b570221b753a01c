// The player handing a live channel over to its full-screen window: the Fullscreen item of its
// context menu (only while connected and where DirectDraw is), the relay's pictures stretched
// over the screen, the chat lines received before opening replayed in order, a line typed there
// sent to the page's chat component (which echoes it back), and the ways full screen ends: Escape,
// the menu command again, Escape's accelerator command, the page's disconnect, the connection's
// end and the player's own end while it streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TarvoXIE/FullScreen/DDrawWindow.h"
#include "TarvoXIE/Host/ChatConnection.h"
#include "TarvoXIE/Player/tests/PlayerRelayFixture.h"
#include "platform/ddraw/DirectDraw.h"
#include "platform/registry/Profile.h"
#include "platform/ui/scripted/ScriptedUser.h"

namespace TarvoXIE {
namespace {

using namespace platform;
using Testing::PlayerPage;
using Testing::PlayerRelayTest;

constexpr UINT kFullscreenCommand = 100;
constexpr UINT kLeaveFullscreenCommand = 300;

// A chat line as a page's chat component delivers it: name length, name, text length, UTF-16LE.
std::string ChatLine(const std::string& name, const std::string& text) {
  std::string bytes{static_cast<char>(name.size() >> 8), static_cast<char>(name.size())};
  bytes += name;
  const std::u16string wide = Utf8ToUtf16(text);
  bytes += static_cast<char>(wide.size() * 2 >> 8);
  bytes += static_cast<char>(wide.size() * 2);
  for (char16_t c : wide) {
    bytes += static_cast<char>(c);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

HRESULT Deliver(ITarvoXCtrl* player, const std::string& name, const std::string& text) {
  const std::string layout = ChatLine(name, text);
  const OwnedBstr message(SysAllocStringByteLen(layout.data(), static_cast<uint32_t>(layout.size())));
  return player->AddMessage(1, message.Get(), static_cast<int16_t>(layout.size()));
}

// The page's chat component: keeps the lines the player sends and echoes each back as "me".
class EchoingChat final : public CUnknown, public IChatConnection {
 public:
  explicit EchoingChat(ITarvoXCtrl* player) : CUnknown(nullptr, nullptr), m_player(player) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IChatConnection || iid == IID_IDispatch)
      return GetInterface(static_cast<IChatConnection*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT PutMessage(int32_t code, const OLECHAR* text, int32_t length) override {
    const std::string line = Utf16ToUtf8(std::u16string(text, static_cast<size_t>(length) / 2));
    sent.push_back(std::to_string(code) + " " + line);
    return Deliver(m_player, "me", line);
  }
  std::vector<std::string> sent;

 private:
  ITarvoXCtrl* m_player;
};

class FullScreenHandOff : public PlayerRelayTest {
 protected:
  void SetUp() override {
    PlayerRelayTest::SetUp();
    WriteProfileInt(CDDrawWindow::kProfileSection, CDDrawWindow::kShowGuiKey, 0);
    // The browser library loads DirectDraw when it is loaded; the player alone here does it itself.
    ASSERT_TRUE(CDDrawWindow::LoadDDrawLibrary());
  }
  void TearDown() override {
    SetDirectDrawMissingForTesting(false);
    CDDrawWindow::LoadDDrawLibrary();
    PlayerRelayTest::TearDown();
  }

  // The player's full-screen window (owned, as a popup of a child window is, by the page's
  // top-level window).
  static HWND FullScreenWindow(PlayerPage& page) {
    const HWND top = GetAncestor(PlayerWindow(page), GA_ROOT);
    for (HWND w = GetWindow(top, GW_HWNDFIRST); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
      if (top != nullptr && GetWindow(w, GW_OWNER) == top && GetProp(w, CDDrawWindow::kObjectProperty))
        return w;
    return nullptr;
  }
  static std::string ChatShown(HWND fullScreen) {
    auto* window = static_cast<CDDrawWindow*>(GetProp(fullScreen, CDDrawWindow::kObjectProperty));
    return window ? window->ChatText() : "<no window>";
  }

  // A right click on the player: whether the menu offered Fullscreen, and the menu it showed. With
  // choose set, the person then chooses Fullscreen.
  bool FullscreenOffered(PlayerPage& page, bool choose) {
    const HWND player = PlayerWindow(page);
    static HMENU s_shown;
    s_shown = nullptr;
    static WNDPROC s_playerProc;
    s_playerProc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(player, GWLP_WNDPROC));
    // The menu is the player's own: it is seen as the player's window is told it opens.
    SetWindowLongPtr(
        player, GWLP_WNDPROC,
        reinterpret_cast<LONG_PTR>(+[](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
          if (message == WM_INITMENUPOPUP) s_shown = reinterpret_cast<HMENU>(wParam);
          return CallWindowProc(s_playerProc, w, message, wParam, lParam);
        }));
    bool offered = false;
    user.WhenIdle([&] {
      offered =
          s_shown != nullptr && (GetMenuState(s_shown, kFullscreenCommand, MF_BYCOMMAND) & MF_GRAYED) == 0;
      RECT item{};
      if (choose && offered && GetMenuItemRect(player, s_shown, 0, &item))
        user.ClickScreen(POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
      else
        EndMenu();
    });
    user.ClickAt(player, POINT{20, 20}, kRightButton);
    user.Pump();
    SetWindowLongPtr(player, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s_playerProc));
    return offered;
  }

  void Open(PlayerPage& page) {
    SendMessage(PlayerWindow(page), WM_COMMAND, kFullscreenCommand, 0);
    user.Pump();
  }
  // Until the window the full-screen window was has gone (it deletes itself on its own thread).
  bool Gone(PlayerPage& page, HWND fullScreen) {
    return page.PumpUntil([&] { return !IsWindow(fullScreen) && FullScreenWindow(page) == nullptr; });
  }

  ScriptedUser user{ScriptedUser::Options{false, ScriptedUser::kStallLimitMs}};
};

TEST_F(FullScreenHandOff, TheLiveChannelAndItsChatGoFullScreen) {
  PlayerPage page;
  ComPtr<EchoingChat> chat(new EchoingChat(page.control.Get()));
  ASSERT_EQ(page.control->put_Target(chat.Get()), S_OK);
  ASSERT_EQ(Deliver(page.control.Get(), "ann", "first"), S_OK);
  ASSERT_EQ(Deliver(page.control.Get(), "bob", "second"), S_OK);
  EXPECT_FALSE(FullscreenOffered(page, false)) << "not connected";
  SendMessage(PlayerWindow(page), WM_COMMAND, kFullscreenCommand, 0);
  EXPECT_EQ(FullScreenWindow(page), nullptr) << "command 100 while not connected does nothing";

  StartBroadcast();
  Watch(page);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString") == "Connected."; }));
  ASSERT_TRUE(FullscreenOffered(page, true));
  const HWND fullScreen = FullScreenWindow(page);
  ASSERT_NE(fullScreen, nullptr) << "choosing Fullscreen opens it";
  RECT screen{};
  GetClientRect(fullScreen, &screen);
  EXPECT_EQ(screen.right, 1024);
  EXPECT_EQ(screen.bottom, 768);

  // The broadcast's numbered pictures, stretched over the screen, follow one another (how many
  // a loaded machine skips between two looks is not the point here).
  const std::vector<int> numbers = ShownNumbers(page, fullScreen, 3);
  ASSERT_EQ(numbers.size(), 3u) << "pictures shown: " << testing::PrintToString(numbers);
  // The lines that came before, in order (the box ends its paragraphs with CR); then, with the
  // chat boxes shown (F5), a line typed there goes to the chat component, without its line end,
  // and comes back as the component's echo.
  EXPECT_EQ(ChatShown(fullScreen), "ann> first\rbob> second\r");
  user.Press(VK_F5);
  user.Type("hello");
  user.Press(VK_RETURN);
  EXPECT_EQ(chat->sent, std::vector<std::string>{"1 hello"});
  ASSERT_EQ(Deliver(page.control.Get(), "cy", "third"), S_OK);
  EXPECT_EQ(ChatShown(fullScreen), "ann> first\rbob> second\rme> hello\rcy> third\r");

  // Escape asks the player, which closes it.
  user.Press(VK_ESCAPE);
  ASSERT_TRUE(Gone(page, fullScreen)) << "Escape";
  EXPECT_EQ(page.Get("StateString"), "Connected.");

  // The menu command toggles it, Escape's accelerator command ends it, and the history (now with
  // the echo) comes back each time.
  Open(page);
  HWND again = FullScreenWindow(page);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ChatShown(again), "ann> first\rbob> second\rme> hello\rcy> third\r");
  Open(page);
  ASSERT_TRUE(Gone(page, again)) << "command 100 again";
  Open(page);
  again = FullScreenWindow(page);
  SendMessage(PlayerWindow(page), WM_COMMAND, kLeaveFullscreenCommand, 0);
  ASSERT_TRUE(Gone(page, again)) << "command 300";

  // The page's disconnect closes it, and after a new connect it opens again.
  Open(page);
  again = FullScreenWindow(page);
  ASSERT_EQ(page.Call("disconnect"), S_OK);
  ASSERT_TRUE(Gone(page, again)) << "disconnect";
  ASSERT_EQ(page.Call("connect"), S_OK);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString") == "Connected."; }));

  // The connection's end closes it; the page hears the end as before.
  Open(page);
  again = FullScreenWindow(page);
  ASSERT_NE(again, nullptr);
  const size_t ends = page.Count("ondisconnect");
  StopBroadcast();
  m_relay.reset();
  ASSERT_TRUE(page.PumpUntil([&] { return page.Count("ondisconnect") == ends + 1; }));
  EXPECT_TRUE(Gone(page, again)) << "the connection's end";
  EXPECT_FALSE(FullscreenOffered(page, false)) << "disconnected";
}

// Without DirectDraw the item stays grayed while connected, and a put Target clears the history
// the next full screen would replay.
TEST_F(FullScreenHandOff, WithoutDirectDrawFullscreenIsGrayed) {
  PlayerPage page;
  StartBroadcast();
  Watch(page);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString") == "Connected."; }));
  SetDirectDrawMissingForTesting(true);
  ASSERT_FALSE(CDDrawWindow::LoadDDrawLibrary());
  EXPECT_FALSE(FullscreenOffered(page, false));
  SetDirectDrawMissingForTesting(false);
  ASSERT_TRUE(CDDrawWindow::LoadDDrawLibrary());

  ComPtr<EchoingChat> chat(new EchoingChat(page.control.Get()));
  ASSERT_EQ(page.control->put_Target(chat.Get()), S_OK);
  ASSERT_EQ(Deliver(page.control.Get(), "ann", "gone"), S_OK);
  ASSERT_EQ(page.control->put_Target(chat.Get()), S_OK);
  ASSERT_TRUE(FullscreenOffered(page, true));
  const HWND fullScreen = FullScreenWindow(page);
  ASSERT_NE(fullScreen, nullptr);
  EXPECT_EQ(ChatShown(fullScreen), "");
}

// The player goes while it streams into an open full-screen window: the window goes with it,
// nothing is left behind (the sanitizers check), and the drawing and loader threads stop feeding
// it first.
TEST_F(FullScreenHandOff, ThePlayerGoesWithFullScreenOpen) {
  auto page = std::make_unique<PlayerPage>();
  ComPtr<EchoingChat> chat(new EchoingChat(page->control.Get()));
  ASSERT_EQ(page->control->put_Target(chat.Get()), S_OK);
  StartBroadcast();
  Watch(*page);
  ASSERT_TRUE(page->PumpUntil([&] { return page->Get("StateString") == "Connected."; }));
  Open(*page);
  const HWND fullScreen = FullScreenWindow(*page);
  ASSERT_NE(fullScreen, nullptr);
  ASSERT_EQ(ShownNumbers(*page, fullScreen, 2).size(), 2u);
  page.reset();
  user.Pump();
  EXPECT_FALSE(IsWindow(fullScreen));
}

}  // namespace
}  // namespace TarvoXIE
