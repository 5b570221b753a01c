// The key wrapper that install, uninstall and the dialogs use: paths below the application's
// profile by default, texts with their defaults, enumeration by index and whole-tree deletion.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/core/Paths.h"
#include "platform/registry/AppProfile.h"
#include "platform/registry/tests/HeldRegistryLock.h"
#include "platform/registry/tests/TempRoot.h"
#include "relay/Utils/RegistryKey.h"

using namespace platform::Testing;

using namespace ZPRRelay;
using namespace platform;

namespace {

// The profile is set after the base class's set-up and replaced by a default-constructed one after
// each test, so the two names used here do not reach a later test.
class RegistryKeyTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    SetAppProfile(AppProfile("TARVO Sight Lite 1.0", "Tarvo Sight Lite"));
  }
  void TearDown() override { SetAppProfile(AppProfile()); }
};

// With a null root, Create fills in HKEY_CURRENT_USER and puts the given name below Software and
// the profile's two names.
TEST_F(RegistryKeyTest, NoRootMeansTheApplicationProfile) {
  RegistryKey key;
  HKEY root = nullptr;
  ASSERT_EQ(key.Create(&root, "gui"), 1);
  EXPECT_EQ(root, HKEY_CURRENT_USER);  // the caller sees the default
  EXPECT_EQ(key.Path(), "Software\\TARVO Sight Lite 1.0\\Tarvo Sight Lite\\gui");
  ASSERT_EQ(key.SetDword("reconnect", 0), 1);
  // The default here is 1, so reading 0 proves that the profile and the wrapper address the same
  // key.
  EXPECT_EQ(GetAppProfile().GetInt("gui", "reconnect", 1), 0);

  // The first root stays remembered when the wrapper moves to another one.
  HKEY machine = HKEY_LOCAL_MACHINE;
  ASSERT_EQ(key.Create(&machine, "SOFTWARE\\Elsewhere"), 1);
  // With a root given, the path is taken as it stands, without the profile's prefix.
  EXPECT_EQ(key.Path(), "SOFTWARE\\Elsewhere");
  EXPECT_EQ(key.Root(), HKEY_CURRENT_USER);
}

TEST_F(RegistryKeyTest, TextsFallBackToTheirDefault) {
  RegistryKey key;
  HKEY root = HKEY_CURRENT_USER;
  ASSERT_EQ(key.Create(&root, "Texts"), 1);
  ASSERT_EQ(key.SetString("Name", "Tarvo"), 1);
  // Written through the API itself so that the value holds no bytes at all, not even a terminator.
  // GetString then returns the default, as it does for a missing value.
  ASSERT_EQ(RegSetValueEx(key.Handle(), "Empty", REG_SZ, nullptr, 0), ERROR_SUCCESS);
  const uint8_t withZero[] = {'a', 'b', 0, 'c', 0};
  ASSERT_EQ(RegSetValueEx(key.Handle(), "Cut", REG_SZ, withZero, sizeof withZero), ERROR_SUCCESS);
  // "name" finds the value stored as "Name" because lookups ignore case. "Cut" holds five bytes
  // with a zero in third place, and the text ends there.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"name", "Tarvo"}, {"Missing", "dflt"}, {"Empty", "dflt"}, {"Cut", "ab"}};
  for (const auto& c : cases) EXPECT_EQ(key.GetString(c.name, "dflt"), c.text) << c.name;
  // With an empty default the returned text says nothing about the cause; the missing value shows
  // in LastError.
  key.GetString("Missing", "");
  EXPECT_EQ(key.LastError(), ERROR_FILE_NOT_FOUND);

  RegistryKey reader;
  ASSERT_EQ(reader.Open(&root, "Texts", KEY_READ), 1);
  EXPECT_EQ(reader.SetString("Name", "x"), 0);
  EXPECT_EQ(reader.LastError(), ERROR_ACCESS_DENIED);
  // Open does not make a missing key, unlike Create.
  EXPECT_EQ(reader.Open(&root, "Nope"), 0);
  EXPECT_EQ(reader.LastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeyTest, EnumerationByIndex) {
  RegistryKey key;
  HKEY root = HKEY_LOCAL_MACHINE;
  ASSERT_EQ(key.Create(&root, "Enum"), 1);
  // Created in reverse, so that the enumeration below shows name order and not creation order.
  for (const char* sub : {"b", "a"}) {
    RegistryKey child;
    HKEY parent = HKEY_LOCAL_MACHINE;
    ASSERT_EQ(child.Create(&parent, (std::string("Enum\\") + sub).c_str()), 1);
  }
  ASSERT_EQ(key.SetString("first", "1"), 1);
  // The unnamed value sits between two named ones, so both value loops below have to get past it.
  ASSERT_EQ(key.SetString("", "unnamed"), 1);
  ASSERT_EQ(key.SetString("last", "2"), 1);

  // The index is read and moved on by each successful call: 0 gives "a" and becomes 1, then 1
  // gives "b" and becomes 2.
  uint32_t index = 0;
  std::string name;
  EXPECT_EQ(key.EnumSubkey(&index), "a");
  ASSERT_EQ(key.NextSubkey(&index, &name), 1);
  EXPECT_EQ(name, "b");
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(key.NextSubkey(&index, &name), 0);
  EXPECT_EQ(index, 2u);  // unchanged at the end
  EXPECT_EQ(key.LastError(), ERROR_NO_MORE_ITEMS);

  std::vector<std::string> named, all;
  // NextValue steps over the unnamed value: the first call returns "first" from index 0, the
  // second passes index 1 and returns "last" from index 2.
  index = 0;
  while (key.NextValue(&index, &name)) named.push_back(name);
  EXPECT_EQ(named, (std::vector<std::string>{"first", "last"}));
  EXPECT_EQ(index, 3u);  // past every value read, the unnamed one included
  index = 0;
  // With true the unnamed value is reported as "", so an empty name cannot mark the end; LastError
  // has to.
  for (std::string n = key.EnumValueName(&index, true); key.LastError() == ERROR_SUCCESS;
       n = key.EnumValueName(&index, true))
    all.push_back(n);
  EXPECT_EQ(all, (std::vector<std::string>{"first", "", "last"}));
}

TEST_F(RegistryKeyTest, DeleteTreeRemovesEverySubkey) {
  const char* uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvoSightLite";
  for (const char* sub :
       {"\\One", "\\Two", "\\Three", "\\Two\\Inner", "\\Two\\Inner\\Deepest", "\\Two\\Other"}) {
    RegistryKey key;
    HKEY root = HKEY_LOCAL_MACHINE;
    ASSERT_EQ(key.Create(&root, (std::string(uninstall) + sub).c_str()), 1);
    ASSERT_EQ(key.SetDword("NoModify", 1), 1);
  }
  RegistryKey shallow;
  HKEY root = HKEY_LOCAL_MACHINE;
  ASSERT_EQ(shallow.Open(&root, uninstall, KEY_READ), 1);
  EXPECT_EQ(shallow.DeleteTree(false), 0);  // still has sub-keys
  EXPECT_EQ(shallow.LastError(), ERROR_ACCESS_DENIED);

  RegistryKey key;
  // A handle opened with KEY_READ is enough for DeleteTree, although SetString is refused on one.
  ASSERT_EQ(key.Open(&root, uninstall, KEY_READ), 1);
  ASSERT_EQ(key.DeleteTree(true), 1);
  RegistryKey probe;
  EXPECT_EQ(probe.Open(&root, uninstall), 0);
  ASSERT_EQ(probe.Open(&root, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"), 1);
  uint32_t index = 0;
  // The parent key survives with no sub-keys left, and EnumSubkey answers "" when there is nothing
  // at the index.
  EXPECT_EQ(probe.EnumSubkey(&index), "");

  RegistryKey parent;
  // One Create makes the missing keys in between as well, so Parent and Child exist afterwards.
  ASSERT_EQ(parent.Create(&root, "Parent\\Child\\Grandchild"), 1);
  ASSERT_EQ(parent.Open(&root, "Parent"), 1);
  // Without the tree flag Child is kept because it holds Grandchild; with it both go, and Parent
  // stays.
  EXPECT_EQ(parent.DeleteSubkey("Child", false), 0);
  EXPECT_EQ(parent.DeleteSubkey("Child", true), 1);
  EXPECT_EQ(probe.Open(&root, "Parent\\Child"), 0);
  EXPECT_EQ(probe.Open(&root, "Parent"), 1);
}

// A sub-key that cannot be deleted (here: another program holds the registry's write lock)
// ends the deletion with 0 instead of finding the same sub-key again and again.
TEST_F(RegistryKeyTest, UndeletableSubkeyEndsTheDeletion) {
  HKEY root = HKEY_LOCAL_MACHINE;
  RegistryKey key;
  ASSERT_EQ(key.Create(&root, "Stuck\\Child"), 1);
  ASSERT_EQ(key.Open(&root, "Stuck", KEY_READ), 1);
  // Shortened so that the blocked deletion gives up after 20 ms. The setting outlasts this test,
  // so it is put back below.
  SetRegistryBusyTimeoutForTesting(20);
  {
    // Held to the end of this block; the probe afterwards needs the registry free again.
    HeldRegistryLock otherWriter;
    // Without the lock the deletion would succeed and the checks below would fail for the wrong
    // reason.
    ASSERT_TRUE(otherWriter.Held());
    EXPECT_EQ(key.DeleteTree(true), 0);
    EXPECT_EQ(key.LastError(), ERROR_REGISTRY_IO_FAILED);
  }
  SetRegistryBusyTimeoutForTesting(kRegistryBusyTimeoutMs);
  RegistryKey probe;
  EXPECT_EQ(probe.Open(&root, "Stuck\\Child"), 1);
}

}  // namespace
