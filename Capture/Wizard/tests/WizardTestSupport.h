/*
 * Lets a test put presets straight into the registry, run the wizard over them and check what it
 * stored. A test writes media types and channels first, queues its steps with OnPage and then runs
 * the wizard, which carries out the steps as it waits for input. The helpers that store and read
 * back all work below the key that SetUp opens, so they cannot be used before it.
 */
#pragma once
// The wizard's tests: an empty per-user root with the presets' root key, the resource pack the
// build made, and a scripted user who acts on whichever page is open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Capture/Presets/PresetsStorage.h"
#include "Capture/Wizard/SetupWizard.h"
#include "Capture/Wizard/WizardPage.h"
#include "platform/registry/tests/TempRoot.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"

using namespace platform::Testing;

namespace Capture::Testing {

using namespace Capture;
using namespace platform;

class WizardTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so tests can count on an
    // open root key and a loaded pack.
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\PgCapture21\\Wizard", KEY_ALL_ACCESS, root_key_.Out()),
        ERROR_SUCCESS);
    LoadWizardResources(WIZARD_PACK_PATH);
    ASSERT_NE(GetWizardResourceModule(), nullptr);
  }

  HKEY Root() const { return root_key_.Get(); }

  // A step on the page open when the wizard next waits.
  void OnPage(std::function<void(HWND)> step) {
    // The active window is asked for when the step runs, not when it is queued, so a step can be
    // queued before its page exists.
    user_.WhenIdle([this, step] { step(GetActiveWindow()); });
  }
  // Clicks the page's own control (a combo box's edit is numbered 1001 too, like Next).
  void Click(HWND page, int id) { ClickItem(user_, page, id); }
  // A missing control ends only this function: the failure is recorded and nothing is clicked, but
  // the calling step goes on.
  static void ClickItem(ScriptedUser& user, HWND page, int id) {
    HWND control = GetDlgItem(page, id);
    ASSERT_NE(control, nullptr) << "no control " << id;
    user.Click(control);
  }
  // Saves the page's picture when ZPR_WIZARD_SHOTS names a folder (for people to look at).
  static void Shoot(HWND page, const std::string& name) {
    if (const char* folder = std::getenv("ZPR_WIZARD_SHOTS"))
      SaveWindowScreenshot(page, std::string(folder) + "/" + name + ".png");
  }

  // The frame rate is stored as text and the other values as 32-bit numbers. The name becomes part
  // of the key's path, so a backslash in it would make a nested key.
  void StoreMediaType(const std::string& name, int bitRate = 37000, const char* frameRate = "12.50") {
    ScopedKey key;
    ASSERT_EQ(RegCreateKeyEx(Root(), "MediaTypes\\" + name, KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
    RegSetDword(key.Get(), "BitRate", static_cast<uint32_t>(bitRate));
    RegSetString(key.Get(), "FrameRate", frameRate);
    RegSetDword(key.Get(), "VCT", 3);
    RegSetDword(key.Get(), "ACT", 1);
    RegSetDword(key.Get(), "SizeX", 176);
    RegSetDword(key.Get(), "SizeY", 144);
  }

  void StoreChannel(int number, const std::string& name, const std::vector<std::string>& types,
                    const std::string& proxy = "") {
    char keyName[32];
    // Ten digits with leading zeros hold any positive int: number 7 gives "Channels\0000000007",
    // 19 characters, which fits the buffer.
    std::snprintf(keyName, sizeof keyName, "Channels\\%010d", number);
    ScopedKey key;
    ASSERT_EQ(RegCreateKeyEx(Root(), keyName, KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
    RegSetString(key.Get(), "ChannelName", name);
    RegSetString(key.Get(), "HostAddress", "relay.example");
    RegSetString(key.Get(), "ProxyAddress", proxy);
    RegSetDword(key.Get(), "ProxyPort", proxy.empty() ? 0 : 8080);
    RegSetDword(key.Get(), "ActionType", 0);
    RegSetString(key.Get(), "Description", "");
    // The names go in as one binary list. Nothing here checks that they were stored with
    // StoreMediaType, so a test can also list a name that has no key.
    const std::vector<uint8_t> list = EncodeNameList(types);
    RegSetValueEx(key.Get(), "MediaTypes", REG_BINARY, list.data(), static_cast<uint32_t>(list.size()));
  }

  // Returns the value's bytes as they are, whatever its type, which is why StoredNumber can build
  // on it. A key that does not open or a query that fails gives "<missing>".
  std::string StoredText(const std::string& path, const char* value) {
    ScopedKey key;
    std::vector<uint8_t> bytes(512);
    uint32_t size = static_cast<uint32_t>(bytes.size());
    if (RegOpenKeyEx(Root(), path, KEY_READ, key.Out()) != ERROR_SUCCESS ||
        RegQueryValueEx(key.Get(), value, nullptr, bytes.data(), &size) != ERROR_SUCCESS)
      return "<missing>";
    return std::string(reinterpret_cast<const char*>(bytes.data()), size);
  }
  int64_t StoredNumber(const std::string& path, const char* value) {
    const std::string bytes = StoredText(path, value);
    if (bytes == "<missing>" || bytes.size() != 4) return -1;
    uint32_t v = 0;
    // The lowest byte comes first: 88 90 00 00 in hex gives 0x9088, which is 37000. The 64-bit
    // result keeps -1 apart from every 32-bit value.
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes[static_cast<size_t>(i)])} << (8 * i);
    return v;
  }
  bool KeyExists(const std::string& path) {
    ScopedKey key;
    return RegOpenKeyEx(Root(), path, KEY_READ, key.Out()) == ERROR_SUCCESS;
  }

  // The texts of a list box's items.
  static std::vector<std::string> ListTexts(HWND page, int id) {
    std::vector<std::string> texts;
    const int count = static_cast<int>(SendDlgItemMessage(page, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      // LB_GETTEXT is not told the buffer's size, so an item's text must stay below 512
      // characters.
      char text[512] = {};
      SendDlgItemMessage(page, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      texts.push_back(text);
    }
    return texts;
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : user_.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  ScriptedUser user_;
  ScopedKey root_key_;
  // Must be declared before wizard_, which is constructed from it; members are built in the order
  // of declaration.
  CPresetsStorage storage_;
  CSetupWizard wizard_{storage_};
};

}  // namespace Capture::Testing
