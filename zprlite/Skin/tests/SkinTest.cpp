// The skin as the program's dialogs wear it: entries of "skin.gui" place, size and shape the
// buttons (fewer fields repeat the last, x or y 0 keeps the template's place, an all-black up
// picture makes a button that is neither seen nor clicked), a background sizes the dialog, a
// click plays one sound, and without a skin every button still shows a face with its caption.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/audio/MemoryWave.h"
#include "platform/audio/PlaySound.h"
#include "platform/audio/WaveAudio.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/Ui.h"
#include "platform/ui/framework/Framework.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "relay/Utils/JpegEncoder.h"
#include "zprlite/Skin/BitmapRegion.h"
#include "zprlite/Skin/SkinButton.h"
#include "zprlite/Skin/SkinDlg.h"
#include "zprlite/Skin/SkinPaths.h"
#include "zprlite/Skin/SkinTokens.h"

using namespace platform;
using namespace ZPRLite;

namespace {

// Control ids of the dialog template; the skin files written below use the same numbers as keys.
constexpr int kOk = 2012, kCancel = 2011, kRegister = 2008, kPreview = 1003, kEdit = 1011;
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A picture of w x h: `border` pixels of black around a fill colour.
Dib24 FramedPicture(int w, int h, int border, COLORREF fill) {
  Dib24 picture;
  picture.Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // For 20 x 10 with a border of 3 the fill covers x 3 to 16 and y 3 to 6. A border of at
      // least half the smaller side leaves no fill, which is how the all-black pictures are made.
      const bool inside = x >= border && y >= border && x < w - border && y < h - border;
      const COLORREF c = inside ? fill : kBlack;
      uint8_t* p = picture.TopDownRow(static_cast<uint32_t>(y)) + 3 * x;
      // A pixel is three bytes in the order blue, green, red.
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
    }
  return picture;
}

// A skinned dialog on template 300 that attaches four CSkinButton members through data exchange,
// so that SkinLoader can find them by id. The edit control is left unattached on purpose of the
// lookup: it has no CSkinButton behind it. Clicks are recorded in the order they arrive.
class TestSkinDlg : public CSkinDlg {
 public:
  TestSkinDlg() : CSkinDlg(300, -1, nullptr) {}
  CSkinButton m_ok, m_cancel, m_register, m_preview;
  std::vector<int> clicks;
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, kOk, m_ok);
    DDX_Control(dx, kCancel, m_cancel);
    DDX_Control(dx, kRegister, m_register);
    DDX_Control(dx, kPreview, m_preview);
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (HIWORD(wParam) == BN_CLICKED) {
      clicks.push_back(LOWORD(wParam));
      // The click ends here, so the base class's command handling does not act on it.
      return TRUE;
    }
    return CSkinDlg::OnCommand(wParam, lParam);
  }
  // A control's rectangle in the dialog's client coordinates.
  RECT Place(int id) const {
    RECT r;
    GetDlgItem(id)->GetWindowRect(&r);
    // GetWindowRect answers in screen coordinates, while the skin's places are relative to the
    // client area.
    ScreenToClient(&r);
    return r;
  }
};

class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a folder of its own, so no test finds the skin or sound that another one
    // wrote.
    static std::atomic<int> counter{0};
    folder_ = ::testing::TempDir() + "/skin" + std::to_string(++counter) + "/";
    mkdir(folder_.c_str(), 0700);
    SetSkinPaths(folder_, folder_ + "btnclick.wav");
    // The colour outlives a dialog, so one test's "TransCtl" would otherwise carry over into the
    // next.
    SetControlTransparencyColour(kBlack);
    SetWaveOutDeviceName("memory");
    memory_wave::Clear();
  }
  void TearDown() override {
    // Stops a click that is still playing in the background before the next test clears the
    // recorded sound.
    PlaySound(nullptr, nullptr, 0);
    SetSkinPaths("", "");
  }

  void WritePicture(const std::string& name, const Dib24& picture) {
    std::vector<uint8_t> jpeg;
    ASSERT_EQ(ZPRRelay::EncodeDibToJpeg(picture, 95, &jpeg), 0);
    std::ofstream(folder_ + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  }
  void WriteSkin(const std::string& text) { std::ofstream(folder_ + kSkinFileName) << text; }
  std::vector<uint8_t> WriteClickSound() {
    WavSound sound;
    sound.channels = 1;
    sound.samplesPerSecond = 8000;
    sound.bitsPerSample = 8;
    // 800 samples at 8000 a second last a tenth of a second. Silence in 8-bit sound is 0x80, so
    // 0x90 can be told from it.
    sound.samples.assign(800, 0x90);
    const std::vector<uint8_t> bytes = MakeWav(sound);
    std::ofstream(folder_ + "btnclick.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Returns the bare samples without the WAV header, for comparison with what the device
    // received.
    return sound.samples;
  }

  std::string folder_;
  ScriptedUser user_;
};

TEST(SkinTokenReader, MissingFieldsRepeatTheLastAndLongTokensAreCut) {
  SkinTokenReader four("a.jpg,b.jpg, c.jpg ,d.jpg,5");
  EXPECT_EQ(four.Next(), "a.jpg");
  EXPECT_EQ(four.Next(), "b.jpg");
  EXPECT_EQ(four.Next(), "c.jpg ");  // the token keeps its blanks; the rest is trimmed
  EXPECT_EQ(four.Next(), "d.jpg");
  int x = -1, y = -1;
  four.NextPair(&x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 5);

  // One empty field makes both numbers 0. "abc" is not empty, so it reads as 0 by itself and the 7
  // survives.
  const struct {
    const char* value;
    int x, y;
  } pairs[] = {{"3,4", 3, 4}, {",4", 0, 0}, {"3,", 0, 0}, {"abc,7", 0, 7}, {"-2,9", -2, 9}};
  for (const auto& c : pairs) {
    SkinTokenReader tokens(c.value);
    tokens.NextPair(&x, &y);
    EXPECT_EQ(x, c.x) << c.value;
    EXPECT_EQ(y, c.y) << c.value;
  }

  SkinTokenReader longer(std::string(300, 'p') + ",q");
  EXPECT_EQ(longer.Next(), std::string(kSkinTokenMax, 'p'));
  // The 41 characters beyond the limit are dropped and do not come back as a token of their own.
  EXPECT_EQ(longer.Next(), "q");
}

TEST(BitmapToRegion, CutsOnlyPixelsWithinTheToleranceOfTheColour) {
  Dib24 picture = FramedPicture(20, 10, 3, RGB(200, 40, 40));
  auto paint = [&](int x, int y, COLORREF c) {
    uint8_t* p = picture.TopDownRow(static_cast<uint32_t>(y)) + 3 * x;
    p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
  };
  paint(5, 5, RGB(16, 16, 16));  // within the tolerance: cut
  paint(6, 5, RGB(17, 0, 0));    // one channel beyond it: kept
  // The move gives the pixels away, so all painting has to be done before this line.
  HBITMAP bitmap = CreateBitmapFromDib(std::move(picture));
  HRGN region = BitmapToRegion(bitmap, kBlack, RGB(16, 16, 16));
  ASSERT_NE(region, nullptr);
  RECT box;
  GetRgnBox(region, &box);
  // The box is the fill alone: 20 - 3 = 17 and 10 - 3 = 7, with right and bottom exclusive as in
  // any RECT.
  EXPECT_EQ(box.left, 3);
  EXPECT_EQ(box.top, 3);
  EXPECT_EQ(box.right, 17);
  EXPECT_EQ(box.bottom, 7);
  EXPECT_FALSE(PtInRegion(region, 5, 5));
  EXPECT_TRUE(PtInRegion(region, 6, 5));
  EXPECT_FALSE(PtInRegion(region, 2, 4));
  DeleteObject(region);
  DeleteObject(bitmap);

  // Enough runs to be united from several batches: every other column of 100 x 50.
  Dib24 stripes;
  stripes.Create(100, 50);
  // Setting only the blue byte is enough to keep a pixel. 50 columns in each of 50 rows make 2500
  // separate runs one pixel wide; the columns between rely on Create leaving them black.
  for (uint32_t y = 0; y < 50; ++y)
    for (uint32_t x = 0; x < 100; x += 2) stripes.TopDownRow(y)[3 * x] = 255;
  HBITMAP striped = CreateBitmapFromDib(std::move(stripes));
  region = BitmapToRegion(striped, kBlack, RGB(16, 16, 16));
  ASSERT_NE(region, nullptr);
  for (int y : {0, 25, 49}) {
    EXPECT_TRUE(PtInRegion(region, 0, y));
    EXPECT_FALSE(PtInRegion(region, 1, y));
    EXPECT_TRUE(PtInRegion(region, 98, y));
    EXPECT_FALSE(PtInRegion(region, 99, y));
  }
  DeleteObject(region);

  // All black: an empty region.
  HBITMAP black = CreateBitmapFromDib(FramedPicture(8, 8, 4, kBlack));
  region = BitmapToRegion(black, kBlack, RGB(16, 16, 16));
  // Empty must differ from null: SetWindowRgn takes a null region as no shape at all, which would
  // leave the whole window visible and clickable.
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(GetRgnBox(region, &box), NULLREGION);
  DeleteObject(region);
  DeleteObject(black);
  DeleteObject(striped);
}

TEST(DrawTransparentBitmap, LeavesThePixelsOfTheKeyColour) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP target = CreateCompatibleBitmap(dc, 10, 10);
  HGDIOBJ old = SelectObject(dc, target);
  RECT all{0, 0, 10, 10};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  // White occurs nowhere in the picture, so a pixel that was left out can be told from one that
  // was drawn.
  FillRect(dc, &all, white);
  HBITMAP picture = CreateBitmapFromDib(FramedPicture(6, 6, 2, RGB(0, 0, 255)));
  DrawTransparentBitmap(dc, 2, 2, 6, 6, picture, 0, 0, kBlack);
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 255, 255));  // black border left out
  // Target (5, 5) is picture pixel (3, 3), inside the fill that spans 2 to 3; target (2, 2) above
  // is the picture's corner.
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 255));
  // The bitmap has to leave the DC before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(picture);
  DeleteObject(white);
  DeleteObject(target);
  DeleteDC(dc);
}

TEST_F(SkinTest, EntriesPlaceSizeAndShapeTheButtons) {
  // The template's places first, from the dialog without a skin.
  std::map<int, RECT> plain;
  {
    // This dialog must come before WriteSkin, while the folder has no skin file, to show the
    // template's own places.
    TestSkinDlg dialog;
    ASSERT_TRUE(dialog.Create(300));
    for (int id : {kOk, kCancel, kRegister, kPreview}) plain[id] = dialog.Place(id);
    dialog.DestroyWindow();
  }

  WritePicture("bg.jpg", FramedPicture(240, 160, 0, RGB(30, 90, 160)));
  // The black surround fills whole 8 x 8 blocks, so the JPEG coder leaves it exactly black.
  WritePicture("up.jpg", FramedPicture(48, 24, 8, RGB(220, 200, 60)));
  WritePicture("dn.jpg", FramedPicture(48, 24, 8, RGB(120, 100, 20)));
  WritePicture("black.jpg", FramedPicture(48, 24, 24, kBlack));
  // "2011" has a y of 50 but an x of 0, so neither is used. "1003" lacks only its third picture,
  // yet its whole entry is dropped, place included. "1011" fails as a button and is then placed by
  // its "Control" entry.
  WriteSkin(
      "[Dialog]\n300=bg.jpg,ignored\n"
      "[Button]\n"
      "2012=dn.jpg,up.jpg,dn.jpg,up.jpg,7\n"
      "2011=dn.jpg,up.jpg,dn.jpg,up.jpg,0,50\n"
      "2008=dn.jpg,black.jpg,dn.jpg,up.jpg,180,120\n"
      "1003=dn.jpg,up.jpg,missing.jpg,up.jpg,5,5\n"
      "1011=dn.jpg,up.jpg,dn.jpg,up.jpg,9,9\n"  // not a skin button: passed over
      "[Control]\n1011=100,100,80,20\n");
  TestSkinDlg dialog;
  ASSERT_TRUE(dialog.Create(300));
  user_.Pump();

  const struct {
    int id;
    int left, top, width, height;
    bool pictures;
  } cases[] = {
      {kOk, 7, 7, 48, 24, true},  // one number serves as x and y
      {kCancel, static_cast<int>(plain[kCancel].left), static_cast<int>(plain[kCancel].top), 48, 24, true},
      {kRegister, 180, 120, 48, 24, true},
      {kPreview, static_cast<int>(plain[kPreview].left), static_cast<int>(plain[kPreview].top),
       static_cast<int>(plain[kPreview].right - plain[kPreview].left),
       static_cast<int>(plain[kPreview].bottom - plain[kPreview].top), false},  // a picture is missing
  };
  for (const auto& c : cases) {
    const RECT r = dialog.Place(c.id);
    EXPECT_EQ(r.left, c.left) << c.id;
    EXPECT_EQ(r.top, c.top) << c.id;
    EXPECT_EQ(r.right - r.left, c.width) << c.id;
    EXPECT_EQ(r.bottom - r.top, c.height) << c.id;
    // The static_cast holds because the table lists only ids that the dialog attached to
    // CSkinButton members.
    EXPECT_EQ(
        static_cast<CSkinButton*>(CWnd::FromHandlePermanent(dialog.GetDlgItem(c.id)->m_hWnd))->HasPictures(),
        c.pictures)
        << c.id;
  }
  const RECT edit = dialog.Place(kEdit);
  EXPECT_EQ(edit.left, 100);
  EXPECT_EQ(edit.right - edit.left, 80);
  RECT client;
  dialog.GetClientRect(&client);
  // The client area, not the window, equals the 240 x 160 background, as the frame is added on
  // top.
  EXPECT_EQ(client.right, 240);
  EXPECT_EQ(client.bottom, 160);

  // The shape: a click on the black surround misses the button, one inside hits it; the
  // all-black button takes no click anywhere.
  user_.ClickAt(dialog.m_ok.m_hWnd, POINT{1, 1});
  // The same point, the middle of a 48 x 24 button, hits the OK button below, so only the black
  // picture can explain the miss.
  user_.ClickAt(dialog.m_register.m_hWnd, POINT{24, 12});
  EXPECT_TRUE(dialog.clicks.empty());
  user_.ClickAt(dialog.m_ok.m_hWnd, POINT{24, 12});
  EXPECT_EQ(dialog.clicks, std::vector<int>{kOk});

  // What the screen shows: the background where the surround was cut, the up picture inside.
  const std::shared_ptr<Surface> shot = CaptureWindow(dialog.m_hWnd);
  ASSERT_TRUE(shot);
  // The OK button lies at (7, 7), so (9, 9) is its pixel (2, 2) in the cut surround 8 pixels wide,
  // and (31, 19) is its pixel (24, 12) in the fill.
  POINT corner{9, 9}, inside{31, 19};
  dialog.ClientToScreen(&corner);
  dialog.ClientToScreen(&inside);
  RECT window;
  dialog.GetWindowRect(&window);
  // The captured picture starts at the window's corner, frame included, so screen points are taken
  // relative to that.
  const COLORREF atCorner = shot->Pixel(corner.x - window.left, corner.y - window.top);
  const COLORREF atInside = shot->Pixel(inside.x - window.left, inside.y - window.top);
  // JPEG does not keep colours exactly, hence the margin of 12.
  EXPECT_NEAR(GetBValue(atCorner), 160, 12);  // the background's blue
  EXPECT_NEAR(GetRValue(atInside), 220, 12);  // the up picture's yellow
  EXPECT_NEAR(GetBValue(atInside), 60, 12);
  SaveWindowScreenshot(dialog.m_hWnd, ::testing::TempDir() + "/skinned_dialog.png");
  dialog.DestroyWindow();
}

TEST_F(SkinTest, AClickPlaysOneSoundAndADoubleClickActsAsTwoClicks) {
  const std::vector<uint8_t> sound = WriteClickSound();
  WritePicture("up.jpg", FramedPicture(40, 20, 2, RGB(220, 200, 60)));
  WriteSkin("[Button]\n2012=up.jpg,up.jpg,up.jpg,up.jpg,10,10\n");
  TestSkinDlg dialog;
  ASSERT_TRUE(dialog.Create(300));
  // This mode shows that the sound file was found, as Set leaves 0 for a missing one.
  EXPECT_EQ(dialog.m_ok.Sound().Mode(), ClickSound::kSoundFile);
  user_.Click(dialog.m_ok.m_hWnd);
  // The sound plays in the background, so the test waits for all its samples before stopping it.
  ASSERT_TRUE(memory_wave::WaitPlayed(sound.size(), 3000));
  PlaySound(nullptr, nullptr, 0);
  // Comparing with exactly one copy also fails when anything more was played.
  EXPECT_EQ(memory_wave::TakePlayed(), sound);

  user_.DoubleClick(dialog.m_ok.m_hWnd);
  // The list still holds the single click from above, so the double click adds two to make three.
  EXPECT_EQ(dialog.clicks, (std::vector<int>{kOk, kOk, kOk}));
  dialog.DestroyWindow();
}

TEST_F(SkinTest, WithoutASkinEveryButtonShowsAFaceWithItsCaption) {
  TestSkinDlg dialog;
  ASSERT_TRUE(dialog.Create(300));
  user_.Pump();
  EXPECT_EQ(dialog.Background(), nullptr);
  EXPECT_EQ(dialog.m_ok.Sound().Mode(), 0u);
  EXPECT_EQ(ControlTransparencyColour(), kBlack);
  // The owner-drawn button draws a face with its caption: dark text pixels on the button face.
  const std::shared_ptr<Surface> shot = CaptureWindow(dialog.m_hWnd);
  ASSERT_TRUE(shot);
  RECT window, button;
  dialog.GetWindowRect(&window);
  dialog.m_preview.GetWindowRect(&button);
  int dark = 0;
  // Staying 3 pixels inside the button keeps the dark lines of its edge out of the count, so that
  // what is counted comes from the caption.
  for (LONG y = button.top + 3; y < button.bottom - 3; ++y)
    for (LONG x = button.left + 3; x < button.right - 3; ++x) {
      const COLORREF c = shot->Pixel(x - window.left, y - window.top);
      dark += GetRValue(c) < 80 && GetGValue(c) < 80 && GetBValue(c) < 80;
    }
  EXPECT_GT(dark, 10);
  // And it is usable.
  user_.Click(dialog.m_preview.m_hWnd);
  EXPECT_EQ(dialog.clicks, std::vector<int>{kPreview});
  dialog.DestroyWindow();
}

TEST_F(SkinTest, TheTransparencyEntrySetsTheColourButtonsLeaveOut) {
  WriteSkin("[Common]\nTransCtl=255,0,255\n");
  TestSkinDlg dialog;
  ASSERT_TRUE(dialog.Create(300));
  // The value is read from the program-wide setting, which creating the dialog has changed through
  // SkinLoader.
  EXPECT_EQ(ControlTransparencyColour(), RGB(255, 0, 255));
  dialog.DestroyWindow();
}

TEST_F(SkinTest, DraggingTheBackgroundMovesTheDialog) {
  TestSkinDlg dialog;
  ASSERT_TRUE(dialog.Create(300));
  user_.Pump();
  RECT before, after;
  dialog.GetWindowRect(&before);
  // The point has to lie on bare background, since a control there would take the mouse itself. No
  // skin is written, so dragging is shown to work without a picture too.
  POINT from{5, 90};
  dialog.ClientToScreen(&from);
  user_.Drag(from, POINT{from.x + 30, from.y + 20});
  dialog.GetWindowRect(&after);
  EXPECT_EQ(after.left - before.left, 30);
  EXPECT_EQ(after.top - before.top, 20);
  dialog.DestroyWindow();
}

}  // namespace
