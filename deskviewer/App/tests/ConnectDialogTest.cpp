// The Connect dialog as a person meets it: its checks in order with their texts, the directory
// lookup, and what it stores.
#include <gtest/gtest.h>

#include <string>

#include "deskviewer/App/ConnectDialog.h"
#include "platform/http/HttpClient.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "tests/fakes/web/FakeWebPages.h"

namespace {

using namespace DeskViewer;
using namespace platform;

// A setting that ReadSetting reports as absent comes back as "<missing>", so one EXPECT_EQ covers
// both a value and its absence. A password emptied by Connect also reads as "<missing>".
std::string Setting(const char* name) {
  char buffer[2048];
  return ReadSetting(name, buffer, sizeof buffer) ? std::string(buffer) : std::string("<missing>");
}

// The case tables fill this by position, so the order of the fields matters. With `automatic` set,
// `address` is still typed into its box, which lets a case prove that the directory's answer wins
// over it.
struct Typed {
  const char* email;
  bool automatic;
  const char* address;
  const char* buffer;
  const char* password;
};

// Opens the dialog, fills it as given, presses Connect and then, if it is still open, Cancel:
// the dialog's result, with the boxes it showed in `boxes`.
int FillAndConnect(ScriptedUser& user, const Typed& typed, std::vector<MessageBoxRequest>* boxes,
                   std::string* shownEmail = nullptr) {
  // This step is queued before the dialog exists because ShowConnectDialog returns only when the
  // dialog has ended. Capturing by reference works since the step runs inside that call, while
  // this function's arguments are still alive.
  user.WhenIdle([&] {
    HWND dialog = GetActiveWindow();
    if (shownEmail != nullptr) *shownEmail = GetDlgItemString(dialog, IDC_EMAIL);
    SetDlgItemText(dialog, IDC_EMAIL, typed.email);
    CheckDlgButton(dialog, IDC_AUTO_ADDRESS, typed.automatic ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(dialog, IDC_ADDRESS, typed.address);
    SetDlgItemText(dialog, IDC_BUFFER, typed.buffer);
    SetDlgItemText(dialog, IDC_PASSWORD, typed.password);
    user.ClickControl(dialog, IDC_CONNECT);
    // A dialog that ended with Connect is gone by the time this runs.
    user.WhenIdle([&user, dialog] {
      // The outer step has returned by now, so `dialog` is held by value. A refused Connect
      // therefore ends as IDCANCEL and an accepted one as IDC_CONNECT, which is how callers tell
      // them apart.
      if (IsWindow(dialog)) user.ClickControl(dialog, IDCANCEL);
    });
  });
  const int result = ShowConnectDialog(nullptr);
  *boxes = user.MessageBoxes();
  return result;
}

TEST(ConnectDialogTest, ChecksRunInOrderWithTheirTextsAndKeepTheDialogOpen) {
  ScriptedUser user;
  struct Case {
    Typed typed;
    const char* text;
  };
  // Several rows are faulty in more than one field, which pins the order: with both buffer and
  // password empty, the buffer's text comes first. "5x" is refused as a whole rather than read as
  // 5, while "0" passes as a buffer time and moves the complaint on to the password.
  const Case cases[] = {
      {{"", false, "h:1", "5000", "pw"}, "E-Mail must be selected."},
      {{"no-at-sign", true, "", "", ""}, "E-Mail must be selected."},
      {{"a\"b@x", false, "h:1", "5000", "pw"},
       "E-Mail must consists of 1..129 symbols without quotes or line breaks."},
      {{"me@x", false, "", "", ""}, "Address must consists of 1..128 symbols."},
      {{"me@x", false, "h:1", "", ""}, "Please select buffer time."},
      {{"me@x", false, "h:1", "5x", "pw"}, "Please select buffer time."},
      {{"me@x", false, "h:1", "0", ""}, "Password must consists of 1..63 symbols."},
      {{"me@x", false, "h:1", "0", "p\"w"}, "Password must consists of 1..63 symbols."},
  };
  // The user's list of boxes is not emptied between cases, so each refusal must make it grow by
  // exactly one: 1 after the first row, 2 after the second. A second warning for the same row
  // would fail the size check.
  size_t seen = 0;
  for (const Case& c : cases) {
    std::vector<MessageBoxRequest> boxes;
    EXPECT_EQ(FillAndConnect(user, c.typed, &boxes), IDCANCEL) << c.text;
    ASSERT_EQ(boxes.size(), seen + 1) << c.text;
    EXPECT_EQ(boxes.back().text, c.text);
    EXPECT_EQ(boxes.back().caption, "Warning!");
    seen = boxes.size();
  }
  EXPECT_EQ(Setting("Channel"), "<missing>") << "a refused Connect stores nothing";
}

TEST(ConnectDialogTest, FirstRunShowsTheDefaultsAndConnectStoresWhatWasUsed) {
  ScriptedUser user;
  std::vector<MessageBoxRequest> boxes;
  std::string shown;
  user.WhenIdle([&] {
    HWND dialog = GetActiveWindow();
    EXPECT_EQ(GetDlgItemString(dialog, IDC_EMAIL), "<enter e-mail here>");
    EXPECT_EQ(GetDlgItemString(dialog, IDC_ADDRESS), "127.0.0.1:8080");
    // The address box is disabled as long as the automatic address is checked, which is the state
    // at first run. The click below reverses both.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_ADDRESS)));
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_AUTO_ADDRESS), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SAVE_PASSWORD), BST_CHECKED);
    EXPECT_EQ(GetDlgItemString(dialog, IDC_BUFFER), "5000");
    user.ClickControl(dialog, IDC_AUTO_ADDRESS);
    user.WhenIdle([&user, dialog] {
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_ADDRESS))) << "unchecking enables the address";
      user.ClickControl(dialog, IDCANCEL);
    });
  });
  EXPECT_EQ(ShowConnectDialog(nullptr), IDCANCEL);

  // The automatic address is off, so no directory is asked and the address is stored exactly as
  // typed.
  const Typed saved{"me@site", false, "relay:8554", "100", "secret"};
  EXPECT_EQ(FillAndConnect(user, saved, &boxes), IDC_CONNECT);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Setting("Channel"), "me@site");
  EXPECT_EQ(Setting("Address"), "relay:8554");
  EXPECT_EQ(Setting("Password"), "secret");
  EXPECT_EQ(Setting("BufferTime"), "100");
  EXPECT_EQ(Setting("AutoAddress"), "0");
  // This is a reference to the shared settings, so the check after the second dialog sees the new
  // password without fetching them again.
  const ConnectionSettings& settings = TheConnectionSettings();
  EXPECT_STREQ(settings.address, "relay:8554");
  EXPECT_STREQ(settings.email, "me@site");
  EXPECT_STREQ(settings.password, "secret");
  EXPECT_EQ(settings.bufferTime, 100);
  // Bandwidth and connection type are not filled in by any step here; Connect has to leave them at
  // these values.
  EXPECT_EQ(settings.bandwidth, 128000);
  EXPECT_EQ(settings.connectionType, 1);

  // Without "Save password" the stored password is emptied, yet this run uses the one typed.
  user.WhenIdle([&] {
    HWND dialog = GetActiveWindow();
    EXPECT_EQ(GetDlgItemString(dialog, IDC_EMAIL), "me@site");
    EXPECT_EQ(GetDlgItemString(dialog, IDC_PASSWORD), "secret");
    // The dialog comes up with the password saved by the previous Connect. Clearing the box and
    // typing another separates what is stored from what this run uses.
    CheckDlgButton(dialog, IDC_SAVE_PASSWORD, BST_UNCHECKED);
    SetDlgItemText(dialog, IDC_PASSWORD, "other");
    user.ClickControl(dialog, IDC_CONNECT);
  });
  EXPECT_EQ(ShowConnectDialog(nullptr), IDC_CONNECT);
  EXPECT_EQ(Setting("Password"), "<missing>");
  EXPECT_EQ(Setting("SavePass"), "0");
  EXPECT_STREQ(settings.password, "other");
}

TEST(ConnectDialogTest, TheAddressIsLookedUpInTheDirectory) {
  Fakes::FakeWebPages web;
  ASSERT_TRUE(web.Running());
  // The directory's host is itself a setting, so pointing it at the fake's port keeps the lookups
  // on this machine.
  const std::string host = "127.0.0.1:" + std::to_string(web.Port());
  WriteSetting(kDirectoryHostValue, host.c_str());
  // A channel whose name would change the query unless it is escaped.
  HttpResponse put;
  // Unescaped, the name would end at "a" and "b=c@x" would become a parameter of its own, so the
  // entry would be filed under the wrong channel.
  ASSERT_EQ(HttpGet("http://" + host + "/asp/address.asp?action=put&channel=" + PercentEncode("a&b=c@x") +
                        "&address=" + PercentEncode("10.0.0.7:8554"),
                    &put),
            kHttpOk);
  char address[1024];
  EXPECT_EQ(LookUpChannelAddress("a&b=c@x", address, sizeof address), 0);
  EXPECT_STREQ(address, "10.0.0.7:8554");
  EXPECT_EQ(LookUpChannelAddress("a&b=c@x", address, 5), kLookupTooLong);
  EXPECT_EQ(LookUpChannelAddress("nobody@x", address, sizeof address), kLookupRefused);

  ScriptedUser user;
  std::vector<MessageBoxRequest> boxes;
  EXPECT_EQ(FillAndConnect(user, {"a&b=c@x", true, "typed:1", "5000", "pw"}, &boxes), IDC_CONNECT);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Setting("Address"), "10.0.0.7:8554") << "the address found is stored, not the one typed";
  EXPECT_STREQ(TheConnectionSettings().address, "10.0.0.7:8554");

  // The lookup fails, and the dialog must stay open rather than fall back on "typed:1". The
  // earlier Connect showed no box, so exactly one is expected.
  EXPECT_EQ(FillAndConnect(user, {"nobody@x", true, "typed:1", "5000", "pw"}, &boxes), IDCANCEL);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can't connect to specified location.\nTry to enter address manually.");

  // A directory that cannot be reached gives a different code from one that answers but does not
  // know the channel.
  WriteSetting(kDirectoryHostValue, "127.0.0.1:1");
  EXPECT_EQ(LookUpChannelAddress("a&b=c@x", address, sizeof address), kLookupDownloadFailed);
}

}  // namespace
