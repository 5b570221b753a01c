// The history combo box as the login dialog uses it: typing completes from the list (never after
// Backspace or Delete), the list loads from the profile up to the first gap and from the registry
// by index, and the window's end stores the list with the typed text on top.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/registry/AppProfile.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Ui.h"
#include "platform/ui/framework/Framework.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "relay/Utils/RegistryKey.h"
#include "zprlite/Skin/HistoryEdit.h"

using namespace platform;
using namespace ZPRLite;

namespace {

constexpr int kCombo = 2009;

class HistoryDialog : public CDialog {
 public:
  explicit HistoryDialog(std::function<void(CPgHistoryEdit&)> setup)
      : CDialog(136), setup_(std::move(setup)) {}
  CPgHistoryEdit m_cb;
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kCombo, m_cb); }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    setup_(m_cb);
    return TRUE;
  }

 private:
  std::function<void(CPgHistoryEdit&)> setup_;
};

class HistoryEditTest : public ::testing::Test {
 protected:
  void SetUp() override { SetAppProfile(AppProfile("TARVO Sight Lite 1.0", "zprlite")); }
  AppProfile Profile() const { return GetAppProfile(); }
  void Store(const std::string& section, const std::vector<std::string>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) Profile().WriteString(section, std::to_string(i), entries[i]);
  }
  std::vector<std::string> Stored(const std::string& section, int upTo) {
    std::vector<std::string> out;
    for (int i = 0; i < upTo; ++i) out.push_back(Profile().GetString(section, std::to_string(i), ""));
    return out;
  }
  ScriptedUser user_;
};

struct Selection {
  std::string text;
  int from = -1, to = -1;
};

Selection Read(CPgHistoryEdit& cb) {
  const DWORD sel = cb.GetEditSel();
  return Selection{cb.GetWindowText(), LOWORD(sel), HIWORD(sel)};
}

TEST_F(HistoryEditTest, TypingCompletesFromTheListButNotAfterBackspaceOrDelete) {
  Store("Typing", {"JOHN", "jones"});
  const struct {
    UINT key;  // pressed after "jo" completed; 0: none
    Selection expected;
  } cases[] = {
      {0, {"JOHN", 2, 4}},
      {VK_BACK, {"JO", 2, 2}},
      {VK_DELETE, {"JO", 2, 2}},
  };
  for (const auto& c : cases) {
    Selection seen;
    HistoryDialog dialog([](CPgHistoryEdit& cb) {
      cb.SetMaxCount(100);
      cb.LoadProfile("Typing");
      cb.SetWindowText("");
    });
    user_.WhenIdle([&] {
      dialog.m_cb.SetFocus();
      user_.Type("jo");
      if (c.key != 0) user_.Press(c.key);
    });
    user_.WhenIdle([&] {
      seen = Read(dialog.m_cb);
      dialog.m_cb.SetWindowText("");  // nothing new to store
      dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ(seen.text, c.expected.text) << c.key;
    EXPECT_EQ(seen.from, c.expected.from) << c.key;
    EXPECT_EQ(seen.to, c.expected.to) << c.key;
  }
}

TEST_F(HistoryEditTest, ProfileLoadsUpToAGapAndStoresTheTypedTextOnTop) {
  // A gap stops the reading.
  Profile().WriteString("Gap", "0", "first");
  Profile().WriteString("Gap", "1", "second");
  Profile().WriteString("Gap", "3", "fourth");
  int loaded = -1;
  std::string shown;
  {
    HistoryDialog dialog([&](CPgHistoryEdit& cb) {
      cb.LoadProfile("Gap");
      loaded = cb.GetCount();
      shown = cb.GetWindowText();
      cb.SetWindowText("");
      dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
  }
  EXPECT_EQ(loaded, 2);
  EXPECT_EQ(shown, "first");

  // 100 kept and 100 stored: a new text pushes out the oldest.
  std::vector<std::string> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back("user" + std::to_string(i));
  Store("Full", hundred);
  {
    HistoryDialog dialog([&](CPgHistoryEdit& cb) {
      cb.SetMaxCount(100);
      cb.LoadProfile("Full");
      cb.SetWindowText("newcomer");
      dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
  }
  const std::vector<std::string> full = Stored("Full", 101);
  EXPECT_EQ(full[0], "newcomer");
  EXPECT_EQ(full[1], "user0");
  EXPECT_EQ(full[99], "user98");
  EXPECT_EQ(full[100], "");

  // A case-only difference replaces the stored entry and moves it to the top.
  Store("Case", {"anna@x", "john@x", "bob@x"});
  {
    HistoryDialog dialog([&](CPgHistoryEdit& cb) {
      cb.LoadProfile("Case");
      cb.SetWindowText("JOHN@X");
      dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
  }
  EXPECT_EQ(Stored("Case", 4), (std::vector<std::string>{"JOHN@X", "anna@x", "bob@x", ""}));
}

TEST_F(HistoryEditTest, RegistryModeReadsIndexesAndClearsTheKeyBeforeSaving) {
  HKEY root = HKEY_CURRENT_USER;
  {
    ZPRRelay::RegistryKey key;
    ASSERT_TRUE(key.Create(&root, "Software\\History"));
    key.SetString("1", "second");
    key.SetString("0", "first");
    key.SetString("name", "by-name");  // no number: index 0, written after "0", so it wins
    key.SetString("30", "beyond");     // not below the 30 kept
    key.SetString("-1", "negative");
    key.SetString("01", "second again");  // index 1 once more: the later value wins
    key.SetString("7", "eighth");
  }
  std::vector<std::string> entries;
  {
    HistoryDialog dialog([&](CPgHistoryEdit& cb) {
      cb.SetHistoryKey("Software\\History");
      for (int i = 0; i < cb.GetCount(); ++i) entries.push_back(cb.GetLBText(i));
      cb.SetMaxCount(2);
      cb.SetWindowText("");
      dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"by-name", "second again", "eighth"}));

  // Saved with two kept: only "0" and "1" remain.
  ZPRRelay::RegistryKey key;
  root = HKEY_CURRENT_USER;
  ASSERT_TRUE(key.Open(&root, "Software\\History"));
  std::vector<std::string> names;
  uint32_t index = 0;
  std::string name;
  while (key.NextValue(&index, &name)) names.push_back(name + "=" + key.GetString(name.c_str(), ""));
  EXPECT_EQ(names, (std::vector<std::string>{"0=by-name", "1=second again"}));
}

}  // namespace
