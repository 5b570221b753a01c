// A server's registration as its DllRegisterServer and DllUnregisterServer run it: registering
// twice leaves one copy of every key and nothing stale under a replaced key, and unregistering
// removes the server's keys but leaves the shared ones and other servers' keys.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/Registration.h"

using namespace platform;

namespace {

// Gives the names in the registry's own order. A key that cannot be opened yields "<missing>",
// which keeps it apart from a key that exists but has no subkeys.
std::vector<std::string> SubKeys(const char* path) {
  std::vector<std::string> names;
  ScopedKey key;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path, KEY_READ, key.Out()) != ERROR_SUCCESS) return {"<missing>"};
  std::string name;
  // The index runs up until the first failure, which marks the end. Keys must not be added or
  // removed during the loop, or the indexes would shift.
  for (uint32_t i = 0; RegEnumKeyEx(key.Get(), i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}

std::string Text(const char* path, const char* name) {
  ScopedKey key;
  // The preset text is what a comparison shows when the key cannot be opened. An empty value name
  // reads the key's default value.
  std::string text = "<missing>";
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path, KEY_READ, key.Out()) == ERROR_SUCCESS)
    RegQueryString(key.Get(), name, &text);
  return text;
}

// Parents stand before their children. NoRemove marks the roots shared with other servers, which
// unregistering leaves in place; Remove marks the server's own keys; ForceRemove also clears what
// is already below the key when registering, so that old subkeys do not survive.
const std::vector<RegistryScriptKey> kScript = {
    {"AppID", KeyRemoval::NoRemove, {}},
    {"AppID\\{2B6866BC-100B-45DB-A07A-E360CC11E296}", KeyRemoval::Remove, {{"", "server"}}},
    {"Sample.Counter.1", KeyRemoval::Remove, {{"", "Sample counter"}}},
    {"Sample.Counter.1\\CLSID", KeyRemoval::Remove, {{"", "{294D140B-C418-42E3-9001-78CF6F4EB1F7}"}}},
    {"CLSID", KeyRemoval::NoRemove, {}},
    {"CLSID\\{294D140B-C418-42E3-9001-78CF6F4EB1F7}", KeyRemoval::ForceRemove, {{"", "Sample counter"}}},
    {"CLSID\\{294D140B-C418-42E3-9001-78CF6F4EB1F7}\\InprocServer32",
     KeyRemoval::Remove,
     {{"", "/opt/tarvo/lib/libsample.so"}, {"ThreadingModel", "Apartment"}}},
    {"CLSID\\{294D140B-C418-42E3-9001-78CF6F4EB1F7}\\Programmable", KeyRemoval::ForceRemove, {}},
};

TEST(Registration, RegisteringTwiceLeavesOneCopyAndNothingStale) {
  // Another server's class, and a key left below ours by an older version.
  ScopedKey other, stale;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{AF1EF7A6-0775-4CD4-BD89-3D4E8898DE29}", KEY_ALL_ACCESS,
                           other.Out()),
            ERROR_SUCCESS);
  // This creates the class key above it as well, so the first registration already meets an
  // existing key with foreign content.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{294D140B-C418-42E3-9001-78CF6F4EB1F7}\\OldSubkey",
                           KEY_ALL_ACCESS, stale.Out()),
            ERROR_SUCCESS);

  ASSERT_EQ(RegisterScript(HKEY_CLASSES_ROOT, kScript), S_OK);
  // The second run finds all of its own keys present and must succeed just the same.
  ASSERT_EQ(RegisterScript(HKEY_CLASSES_ROOT, kScript), S_OK);
  // The other class was created first but is listed second, so the expected order is not that of
  // creation.
  EXPECT_EQ(SubKeys("CLSID"), (std::vector<std::string>{"{294D140B-C418-42E3-9001-78CF6F4EB1F7}",
                                                        "{AF1EF7A6-0775-4CD4-BD89-3D4E8898DE29}"}));
  // OldSubkey is gone, because the class key above it is marked ForceRemove.
  EXPECT_EQ(SubKeys("CLSID\\{294D140B-C418-42E3-9001-78CF6F4EB1F7}"),
            (std::vector<std::string>{"InprocServer32", "Programmable"}));
  // The class id is in lower case here although the script wrote it in upper case: key paths are
  // matched without regard to case.
  EXPECT_EQ(Text("CLSID\\{294d140b-c418-42e3-9001-78cf6f4eb1f7}\\InprocServer32", ""),
            "/opt/tarvo/lib/libsample.so");
  EXPECT_EQ(Text("CLSID\\{294D140B-C418-42E3-9001-78CF6F4EB1F7}\\InprocServer32", "ThreadingModel"),
            "Apartment");
  EXPECT_EQ(Text("Sample.Counter.1\\CLSID", ""), "{294D140B-C418-42E3-9001-78CF6F4EB1F7}");
}

TEST(Registration, UnregisteringLeavesSharedKeysAndOtherServers) {
  ScopedKey other;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{AF1EF7A6-0775-4CD4-BD89-3D4E8898DE29}", KEY_ALL_ACCESS,
                           other.Out()),
            ERROR_SUCCESS);
  ASSERT_EQ(RegisterScript(HKEY_CLASSES_ROOT, kScript), S_OK);
  ASSERT_EQ(UnregisterScript(HKEY_CLASSES_ROOT, kScript), S_OK);
  EXPECT_EQ(SubKeys("CLSID"), std::vector<std::string>{"{AF1EF7A6-0775-4CD4-BD89-3D4E8898DE29}"});
  // An empty list, not "<missing>": the shared key itself stays, and only the server's entry below
  // it is gone.
  EXPECT_EQ(SubKeys("AppID"), std::vector<std::string>{});
  EXPECT_EQ(SubKeys("Sample.Counter.1"), std::vector<std::string>{"<missing>"});
  // Keys already gone are no failure.
  EXPECT_EQ(UnregisterScript(HKEY_CLASSES_ROOT, kScript), S_OK);
}

}  // namespace
