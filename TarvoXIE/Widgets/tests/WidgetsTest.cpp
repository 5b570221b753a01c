// The full-screen window's widgets in a window laid out as it lays them out: the chat boxes'
// text as typed and as appended in colours, their scrolling, the equalizer laid over a picture,
// and which widget takes which message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "TarvoXIE/Widgets/EditBox.h"
#include "TarvoXIE/Widgets/Equalizer.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"

namespace {

using namespace platform;
using namespace TarvoXIE;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr COLORREF kDarkBlue = RGB(0, 0, 120);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr const char* kChatFont = "Arial Unicode";
constexpr const char* kClass = "WidgetTestWindow";

// A window that hands every message to its widgets, and validates what they painted.
LRESULT WidgetWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* manager = static_cast<CWidgetManager*>(GetProp(w, "manager"));
  if (manager != nullptr) {
    BOOL handled = FALSE;
    const LRESULT result = manager->Dispatch(message, wParam, lParam, &handled);
    if (handled) {
      if (message == WM_PAINT) ValidateRect(w, nullptr);
      return result;
    }
  }
  return DefWindowProc(w, message, wParam, lParam);
}

// The widgets at the full-screen window's places for a 640 x 480 display, and an overlay
// picture they are drawn on.
class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc;
    wc.lpfnWndProc = WidgetWindowProc;
    wc.lpszClassName = kClass;
    RegisterClass(&wc);
    window = CreateWindow(kClass, "widgets", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr, nullptr,
                          nullptr);
    ASSERT_NE(window, nullptr);
    SetProp(window, "manager", &manager);
    input = std::make_unique<EditBox>(window, window, &manager, kW / 2 + 10, kH - 38, kW - 10, kH - 10,
                                      kDarkBlue, kWhite, 0, 0);
    manager.AddWidget(input.get());
    output = std::make_unique<EditBox>(window, window, &manager, kW / 2 + 10, kH - 177, kW - 10, kH - 43,
                                       kDarkBlue, kWhite, 1, 1);
    manager.AddWidget(output.get());
    ASSERT_EQ(visualizer.Init(8000), CSoundVizualizations::kInitOk);
    equalizer = std::make_unique<Equalizer>(window, window, &manager, 10, kH - 60, 170, kH - 10, kDarkBlue,
                                            &visualizer);
    manager.AddWidget(equalizer.get());
    manager.SetFocus(input.get());
    platform::SetFocus(window);
    ASSERT_TRUE(input->HasTextHost());
    ASSERT_TRUE(output->HasTextHost());

    HDC screen = GetDC(window);
    overlay = CreateCompatibleDC(screen);
    overlayBitmap = CreateCompatibleBitmap(screen, kW, kH);
    ReleaseDC(window, screen);
    SelectObject(overlay, overlayBitmap);
  }
  void TearDown() override {
    manager.RemoveAll();
    equalizer.reset();
    output.reset();
    input.reset();
    DestroyWindow(window);
    UnregisterClass(kClass, nullptr);
    DeleteDC(overlay);
    DeleteObject(overlayBitmap);
  }

  // Lets the boxes paint their canvases, then draws the widgets on the overlay picture.
  void DrawOverlay(COLORREF picture) {
    user.Pump();
    HBRUSH brush = CreateSolidBrush(picture);
    RECT all{0, 0, kW, kH};
    FillRect(overlay, &all, brush);
    DeleteObject(brush);
    std::lock_guard<std::mutex> hold(manager.Lock());
    manager.SetDC(overlay);
    output->Draw();
    input->Draw();
    equalizer->Draw();
    manager.SetDC(nullptr);
  }
  void Chat(const char* name, const char* text, COLORREF nameColor, COLORREF textColor) {
    output->OutputString((std::string(name) + "> ").c_str(), nameColor, kChatFont, 12, true, false);
    output->OutputString(text, textColor, kChatFont, 12, true, false);
    output->OutputString("\n", textColor, kChatFont, 12, true, false);
  }
  int ScrollY() { return output->ScrollPosition().y; }
  int CountPixels(const RECT& r, COLORREF color) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += GetPixel(overlay, x, y) == color;
    return n;
  }
  // The extreme columns holding a colour inside r: {leftmost, rightmost}, or {-1, -1}.
  std::pair<int, int> Columns(const RECT& r, COLORREF color) {
    int first = -1;
    int last = -1;
    for (int x = r.left; x < r.right; ++x)
      for (int y = r.top; y < r.bottom; ++y)
        if (GetPixel(overlay, x, y) == color) {
          if (first < 0) first = x;
          last = x;
          break;
        }
    return {first, last};
  }
  std::u16string InputText() {
    OwnedBstr text(input->GetString());
    EXPECT_NE(text.Get(), nullptr);
    return std::u16string(text.Get(), SysStringLen(text.Get()));
  }

  ScriptedUser user;
  HWND window = nullptr;
  CWidgetManager manager;
  CSoundVizualizations visualizer;
  std::unique_ptr<EditBox> input;
  std::unique_ptr<EditBox> output;
  std::unique_ptr<Equalizer> equalizer;
  HDC overlay = nullptr;
  HBITMAP overlayBitmap = nullptr;
  const RECT outputRect{kW / 2 + 10, kH - 177, kW - 10, kH - 43};
};

// A line typed with a non-Latin layout reaches the input line as the characters typed, and only
// the input line: the output box has no focus. Enter types nothing into a one-line box.
TEST_F(Widgets, ACyrillicLineTypedReadsBack) {
  EXPECT_EQ(InputText(), u"") << "an empty line is an empty string, not null";
  user.Type("Привет, мир!");
  user.Press(VK_RETURN);
  EXPECT_EQ(InputText(), u"Привет, мир!");
  OwnedBstr shown(output->GetString());
  EXPECT_EQ(SysStringLen(shown.Get()), 0u);
  // Cleared the way the window clears it after sending the line.
  EXPECT_EQ(input->OutputString(nullptr, kWhite, kChatFont, 12, true, false), EditBox::kOutputDone);
  EXPECT_EQ(InputText(), u"");
  user.Type("ok");
  EXPECT_EQ(InputText(), u"ok");
}

// Coloured runs appended to the output box are drawn in their colours on its dark blue, inside
// the white frame of its edge.
TEST_F(Widgets, ColouredRunsShowOnDarkBlue) {
  const COLORREF yellow = RGB(255, 255, 0);
  const COLORREF green = RGB(0, 255, 0);
  Chat("ann", "hello there", yellow, green);
  DrawOverlay(RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(overlay, outputRect.left, outputRect.top), kWhite);
  EXPECT_EQ(GetPixel(overlay, outputRect.right - 1, outputRect.bottom - 1), kWhite);
  EXPECT_EQ(GetPixel(overlay, outputRect.left + 2, outputRect.bottom - 3), kDarkBlue);
  EXPECT_EQ(GetPixel(overlay, outputRect.right - 3, outputRect.top + 2), kDarkBlue);
  const auto name = Columns(outputRect, yellow);
  const auto text = Columns(outputRect, green);
  ASSERT_GE(name.first, 0);
  ASSERT_GE(text.first, 0);
  EXPECT_LT(name.second, text.first) << "the name comes before the text";
  EXPECT_EQ(CountPixels(outputRect, RGB(255, 0, 0)), 0);
  // Outside the boxes the picture is untouched.
  EXPECT_EQ(GetPixel(overlay, 200, 100), RGB(0, 0, 0));
}

// The scroll keys move the view by 60 and 12 pixels, never past the newest line nor above the
// first.
TEST_F(Widgets, EditBoxScrollTable) {
  output->OutputString("one line\n", kWhite, kChatFont, 12, true, false);
  manager.Dispatch(WM_KEYDOWN, VK_PRIOR, 0, nullptr);
  EXPECT_EQ(ScrollY(), 0) << "content that fits does not scroll";

  for (int i = 0; i < 20; ++i) output->OutputString("another line\n", kWhite, kChatFont, 12, true, false);
  const int end = ScrollY();
  ASSERT_GT(end, 200);
  const struct {
    UINT key;
    int expected;
  } steps[] = {
      {VK_PRIOR, end - 60},  {VK_UP, end - 72},     {VK_DOWN, end - 60},   {VK_NEXT, end},
      {VK_NEXT, end},        {VK_UP, end - 12},     {VK_NEXT, end},        {VK_PRIOR, end - 60},
      {VK_PRIOR, end - 120}, {VK_PRIOR, end - 180}, {VK_PRIOR, end - 240}, {VK_PRIOR, 0},
      {VK_PRIOR, 0},         {VK_DOWN, 12},
  };
  for (const auto& s : steps) {
    BOOL handled = FALSE;
    manager.Dispatch(WM_KEYDOWN, s.key, 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(ScrollY(), std::max(s.expected, 0)) << "key " << s.key << " expecting " << s.expected;
  }
}

// A line added after the user scrolled back brings the view to it, whole: it shows as many
// pixels as the same line shown alone at the top of an empty box.
TEST_F(Widgets, NewLinesScrollIntoViewWhole) {
  const COLORREF red = RGB(255, 0, 0);
  output->OutputString("newest\n", red, kChatFont, 12, true, false);
  DrawOverlay(RGB(0, 0, 0));
  const int alone = CountPixels(outputRect, red);
  ASSERT_GT(alone, 20);

  output->OutputString(nullptr, kWhite, kChatFont, 12, true, false);
  for (int i = 0; i < 20; ++i) output->OutputString("older\n", kWhite, kChatFont, 12, true, false);
  for (int i = 0; i < 3; ++i) manager.Dispatch(WM_KEYDOWN, VK_PRIOR, 0, nullptr);
  const int scrolledBack = ScrollY();
  output->OutputString("newest\n", red, kChatFont, 12, true, false);
  EXPECT_GT(ScrollY(), scrolledBack + 180);
  DrawOverlay(RGB(0, 0, 0));
  EXPECT_EQ(CountPixels(outputRect, red), alone);
}

// A long chat keeps showing what arrives: past the box's length limit its oldest lines go, whole.
TEST_F(Widgets, ALongChatDropsItsOldestLines) {
  const std::string filler(290, 'x');
  std::string last;
  for (int i = 0; i < 130; ++i) {
    last = "line " + std::to_string(i) + " " + filler;
    output->OutputString((last + "\n").c_str(), kWhite, kChatFont, 12, true, false);
  }
  OwnedBstr shown(output->GetString());
  const std::string text = Utf8FromBstr(shown.Get());
  EXPECT_LE(text.size(), static_cast<size_t>(EditBox::kTextCap));
  EXPECT_GT(text.size(), static_cast<size_t>(EditBox::kTextCap) - 2 * (last.size() + 1));
  EXPECT_EQ(text.substr(text.size() - last.size() - 1), last + "\r");
  EXPECT_EQ(text.substr(0, 5), "line ") << "the first line left is whole";
  EXPECT_EQ(text.find("line 0 "), std::string::npos);
}

// Chat text arrives on the player's thread while the window thread paints and draws the boxes:
// the text services and the host's lock keep each side whole.
TEST_F(Widgets, TextArrivesWhileTheWindowDraws) {
  std::thread player([&] {
    for (int i = 0; i < 40; ++i)
      output->OutputString(("line " + std::to_string(i) + "\n").c_str(), kWhite, kChatFont, 12, true, false);
  });
  for (int i = 0; i < 40; ++i) DrawOverlay(RGB(0, 0, 0));
  player.join();
  OwnedBstr shown(output->GetString());
  const std::string text = Utf8FromBstr(shown.Get());
  EXPECT_EQ(text.substr(text.size() - 8), "line 39\r");
  DrawOverlay(RGB(0, 0, 0));
  EXPECT_GT(CountPixels(outputRect, kWhite), 100);
}

// The equalizer lays its bars over the picture: the picture shows in the gaps and above the
// bars, the widget's own background never, and a white frame runs one pixel outside it.
TEST_F(Widgets, EqualizerComposesOverThePicture) {
  const COLORREF picture = RGB(200, 40, 160);
  const RECT eq{10, kH - 60, 170, kH - 10};
  std::vector<int16_t> click(80, 0);
  click[0] = 32767;
  for (int i = 0; i < 4; ++i) {
    visualizer.PutSamples(80, click.data());
    DrawOverlay(picture);
  }
  EXPECT_EQ(GetPixel(overlay, eq.left, eq.bottom - 1), RGB(0, 255, 0)) << "a bar's bottom row";
  EXPECT_EQ(GetPixel(overlay, eq.left + 3, eq.bottom - 1), picture) << "the gap between bars";
  EXPECT_EQ(GetPixel(overlay, eq.left, eq.top), picture) << "above the tallest bar";
  EXPECT_EQ(GetPixel(overlay, eq.left - 1, eq.top - 1), kWhite);
  EXPECT_EQ(GetPixel(overlay, eq.right, eq.bottom), kWhite);
  EXPECT_EQ(GetPixel(overlay, eq.left - 2, eq.top), picture);

  // Silence: the whole rectangle is the picture.
  const std::vector<int16_t> silence(80, 0);
  for (int i = 0; i < 4; ++i) {
    visualizer.PutSamples(80, silence.data());
    DrawOverlay(picture);
  }
  EXPECT_EQ(CountPixels(eq, picture), (eq.right - eq.left) * (eq.bottom - eq.top));
  EXPECT_EQ(CountPixels(eq, kDarkBlue), 0);
}

// Outside an overlay there is no drawing context and drawing does nothing.
TEST_F(Widgets, DrawingOutsideAnOverlayDoesNothing) {
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  RECT all{0, 0, kW, kH};
  FillRect(overlay, &all, black);
  DeleteObject(black);
  output->Draw();
  input->Draw();
  equalizer->Draw();
  EXPECT_EQ(CountPixels(RECT{0, kH - 180, kW, kH}, RGB(0, 0, 0)), kW * 180);
}

// Which widget takes a message: clicks inside a text box only, characters only the focused
// box, the cursor message always (it hides the cursor).
TEST_F(Widgets, MessagesReachTheWidgetsThatTakeThem) {
  const auto at = [](int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); };
  const struct {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    BOOL handled;
  } cases[] = {
      {"a click on the picture", WM_LBUTTONDOWN, MK_LBUTTON, at(200, 100), FALSE},
      {"a click on the equalizer", WM_LBUTTONDOWN, MK_LBUTTON, at(20, kH - 30), FALSE},
      {"a click in the input line", WM_LBUTTONDOWN, MK_LBUTTON, at(kW / 2 + 40, kH - 25), TRUE},
      {"a click in the output box", WM_LBUTTONDOWN, MK_LBUTTON, at(kW / 2 + 40, kH - 100), TRUE},
      {"the cursor message", WM_SETCURSOR, 0, 0, TRUE},
      {"Escape on no text box", WM_KEYDOWN, VK_ESCAPE, 0, FALSE},
  };
  for (const auto& c : cases) {
    BOOL handled = 2;
    manager.Dispatch(c.message, c.wParam, c.lParam, &handled);
    EXPECT_EQ(handled, c.handled) << c.what;
  }
  // A character while neither box has the focus goes to default processing.
  manager.SetFocus(equalizer.get());
  BOOL handled = 2;
  manager.Dispatch(WM_CHAR, 'x', 0, &handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(InputText(), u"");
}

}  // namespace
