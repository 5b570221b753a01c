// The open and save file dialogs: what the program asked reaches the responder and the answer
// comes back in OPENFILENAME; and our own dialog lists a folder through its filter, refuses a
// missing file and asks before replacing one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/FileDialogs.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;

namespace {

// Both ids have to match the ones the dialog gives its list box and its name field, because the
// test reaches those controls only through GetDlgItem.
constexpr int kList = 1120;
constexpr int kName = 1152;

// Rows come back in list order, so a caller can check the sorting as well as the contents.
// LB_GETTEXT is given no buffer size, so a row has to fit in 255 characters and its terminator.
std::vector<std::string> Listed(HWND dialog) {
  std::vector<std::string> items;
  HWND list = GetDlgItem(dialog, kList);
  const LRESULT n = SendMessage(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    char text[256];
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

}  // namespace

TEST(FileDialogs, TheRequestReachesTheResponderAndTheAnswerFillsTheRecord) {
  ScriptedUser user;
  char file[260] = "";
  char title[64] = "";
  OPENFILENAME ofn;
  // Description and pattern alternate, each ended by a zero, and an empty string ends the list, so
  // the responder should see two pairs.
  ofn.lpstrFilter = "AVI Files\0*.avi\0All Files\0*.*\0\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  ofn.lpstrTitle = "Select AVI File";
  // The extension is given with its dot, yet the result must have only one: party becomes
  // party.avi.
  ofn.lpstrDefExt = ".avi";
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // One answer is used up per dialog, in order: a path without extension, a cancel, and 300
  // characters for a buffer of 260.
  user.AnswerFileDialogs({"C:\\clips\\party", std::nullopt, std::string(300, 'x')});
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_STREQ(file, "C:/clips/party.avi");
  // "C:/clips/" is 9 characters long, so the name starts at 9; "party." adds 6, which puts the
  // extension at 15.
  EXPECT_EQ(ofn.nFileOffset, 9);
  EXPECT_EQ(ofn.nFileExtension, 15);
  EXPECT_STREQ(title, "party.avi");
  const std::vector<FileDialogRequest> asked = user.FileDialogs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Select AVI File");
  EXPECT_FALSE(asked[0].save);
  ASSERT_EQ(asked[0].filters.size(), 2u);
  EXPECT_EQ(asked[0].filters[0], (std::pair<std::string, std::string>{"AVI Files", "*.avi"}));
  EXPECT_EQ(asked[0].flags, ofn.Flags);
  // Cancel, then a path the buffer cannot hold.
  EXPECT_FALSE(GetSaveFileName(&ofn));
  // Cancelling and failing both return FALSE; only the extended error tells them apart, and it is
  // 0 for a cancel.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_FALSE(GetSaveFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  EXPECT_TRUE(user.FileDialogs()[1].save);
}

TEST(FileDialogs, OurDialogListsRefusesAndAsks) {
  ScriptedUser user;
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "filedialog";
  // Files left by an earlier run would turn up in the list and break the exact comparison below.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "a.avi") << "x";
  std::ofstream(dir / "b.txt") << "x";
  FileDialogRequest request;
  request.title = "Select AVI File";
  request.filters = {{"AVI Files", "*.avi"}, {"All Files", "*.*"}};
  request.initialDir = dir.string();
  request.defaultExtension = "avi";
  request.flags = OFN_FILEMUSTEXIST;

  std::vector<std::string> shown;
  // ShowFileDialog does not return until the dialog is answered, so the steps have to be queued
  // before the call. They run in the order they were queued.
  user.WhenIdle([&] {
    shown = Listed(GetActiveWindow());
    SetFocus(GetDlgItem(GetActiveWindow(), kName));
    user.Type("missing");
    user.Press(VK_RETURN);
  });
  // This step can only work if the dialog survived the refused name. Setting the text replaces
  // "missing" as a whole.
  user.WhenIdle([&] {
    SetDlgItemText(GetActiveWindow(), kName, "a");
    user.Press(VK_RETURN);
  });
  std::optional<std::string> chosen = ShowFileDialog(request);
  // Folders come first and in brackets; b.txt is absent because the first filter, *.avi, applies.
  EXPECT_EQ(shown, (std::vector<std::string>{"[..]", "[sub]", "a.avi"}));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, (dir / "a.avi").string());
  ASSERT_EQ(user.MessageBoxes().size(), 1u);
  // The message names missing.avi although only "missing" was typed, so the default extension is
  // added before the file is looked for.
  EXPECT_EQ(user.MessageBoxes()[0].text, "missing.avi\nFile not found.\nCheck the file name and try again.");

  // Saving over a file asks first; No keeps the dialog open.
  request.save = true;
  request.flags = OFN_OVERWRITEPROMPT;
  user.AnswerMessageBoxes({IDNO, IDYES});
  user.WhenIdle([&] {
    SetDlgItemText(GetActiveWindow(), kName, "a.avi");
    user.Press(VK_RETURN);
  });
  // The name is still in the field after No, so Enter alone asks again, and this time the answer
  // is Yes.
  user.WhenIdle([&] { user.Press(VK_RETURN); });
  chosen = ShowFileDialog(request);
  ASSERT_TRUE(chosen);
  // The boxes add up over both dialogs: one for the missing file and two prompts, so index 2 is
  // the prompt answered with Yes.
  EXPECT_EQ(user.MessageBoxes().size(), 3u);
  EXPECT_EQ(user.MessageBoxes()[2].text, "a.avi already exists.\nDo you want to replace it?");
  std::filesystem::remove_all(dir);
}
