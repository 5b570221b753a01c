// The capture presets against the registry: records load as far as their values can be read,
// saving follows each record's state, renames move keys, and the stored forms (ten-digit channel
// keys, "%.2f" frame rates, sign-widened ports, zero-ended name lists) read back the same.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "Capture/Presets/PresetsStorage.h"
#include "platform/registry/tests/TempRoot.h"

using namespace platform::Testing;

using namespace Capture;
using namespace platform;
using Transport::ChannelSetup;
using Transport::MediaTypeEntry;

namespace {

// Fixture for the tests below. Its Store helpers write the registry directly and its Stored
// helpers read it back directly, so loading and saving through storage_ are each checked against
// bytes that the class under test did not produce or interpret itself.
class Presets : public TempRootTest {
 protected:
  void SetUp() override {
    // The base class sets up first, because the key opened next is created below
    // HKEY_CURRENT_USER. If that open fails, the ASSERT leaves SetUp and gtest skips the test
    // body, so no test runs with storage_ unrooted by accident.
    TempRootTest::SetUp();
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\PgCapture21\\Wizard", KEY_ALL_ACCESS, root_key_.Out()),
        ERROR_SUCCESS);
    storage_.SetRootKey(root_key_.Get());
  }

  HKEY Root() const { return root_key_.Get(); }

  // A complete channel record below "Channels".
  void StoreChannel(const std::string& keyName, const std::string& name,
                    const std::vector<std::string>& types) {
    // An ASSERT that fails in this helper returns from the helper only; the calling test is marked
    // failed but runs on.
    ScopedKey key;
    ASSERT_EQ(RegCreateKeyEx(Root(), "Channels\\" + keyName, KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
    // The seven values are written in the order the loader reads them. The partial-record test
    // counts on that order to say which values survive a bad one.
    RegSetString(key.Get(), "ChannelName", name);
    RegSetString(key.Get(), "HostAddress", "relay.example:8554");
    RegSetString(key.Get(), "ProxyAddress", "proxy.example");
    RegSetDword(key.Get(), "ProxyPort", 8080);
    RegSetDword(key.Get(), "ActionType", 2);
    RegSetString(key.Get(), "Description", "kept");
    // Each name is followed by a zero and the list by one more: {"A", "B"} becomes 'A' 0 'B' 0 0,
    // five bytes. An empty list is a single zero.
    const std::vector<uint8_t> list = EncodeNameList(types);
    RegSetValueEx(key.Get(), "MediaTypes", REG_BINARY, list.data(), static_cast<uint32_t>(list.size()));
  }

  // A complete media type below "MediaTypes".
  void StoreMediaType(const std::string& name, int bitRate = 37000, const char* frameRate = "12.50") {
    ScopedKey key;
    ASSERT_EQ(RegCreateKeyEx(Root(), "MediaTypes\\" + name, KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
    // BitRate and FrameRate come before VCT, ACT, SizeX and SizeY in the loader's order as well,
    // so a missing VCT costs the last four and leaves the first two.
    RegSetDword(key.Get(), "BitRate", static_cast<uint32_t>(bitRate));
    RegSetString(key.Get(), "FrameRate", frameRate);
    RegSetDword(key.Get(), "VCT", 3);
    RegSetDword(key.Get(), "ACT", 1);
    RegSetDword(key.Get(), "SizeX", 176);
    RegSetDword(key.Get(), "SizeY", 144);
  }

  // Opens without creating, so asking does not change the answer. An open that fails for another
  // reason, such as missing rights, also gives false.
  bool KeyExists(const std::string& path) {
    ScopedKey key;
    return RegOpenKeyEx(Root(), path, KEY_READ, key.Out()) == ERROR_SUCCESS;
  }

  // Returns the raw bytes of a value, with a text's closing zero included. The result is empty
  // when the key or value cannot be read, which covers a value larger than the 1024-byte buffer.
  std::vector<uint8_t> StoredBytes(const std::string& path, const char* value, uint32_t* type = nullptr) {
    ScopedKey key;
    std::vector<uint8_t> bytes(1024);
    // Goes in as the buffer's capacity and comes out as the number of bytes stored, to which the
    // vector is then cut.
    uint32_t size = static_cast<uint32_t>(bytes.size());
    if (RegOpenKeyEx(Root(), path, KEY_READ, key.Out()) != ERROR_SUCCESS ||
        RegQueryValueEx(key.Get(), value, type, bytes.data(), &size) != ERROR_SUCCESS)
      return {};
    bytes.resize(size);
    return bytes;
  }

  std::vector<std::string> StoredNameList(const std::string& path) {
    const std::vector<uint8_t> bytes = StoredBytes(path, "MediaTypes");
    return DecodeNameList(bytes.data(), bytes.size());
  }

  // Finds the first record by its name in memory, with case counting. The pointer leads into the
  // storage's own list, so it must be fetched again after a reload.
  ChannelPreset* ChannelNamed(const std::string& name) {
    for (ChannelPreset& channel : storage_.Channels())
      if (channel.ChannelName == name) return &channel;
    return nullptr;
  }

  // Looks at Name, not StoredName: once a test has renamed a record, only the new name finds it
  // here.
  MediaTypePreset* MediaTypeNamed(const std::string& name) {
    for (MediaTypePreset& type : storage_.MediaTypes())
      if (type.Name == name) return &type;
    return nullptr;
  }

  // Declared before storage_ and so destroyed after it: the key handle given to the storage stays
  // open for as long as the storage exists.
  ScopedKey root_key_;
  CPresetsStorage storage_;
};

TEST_F(Presets, ChannelKeysReadAsDecimalAndSaveAsTenDigits) {
  const struct {
    const char* key;
    int32_t number;
    const char* savedKey;
  } cases[] = {
      {"abc", 0, "0000000000"},
      {"0000000012", 12, "0000000012"},
      {"7", 7, "0000000007"},
  };
  // The key's own text doubles as the channel name, so each record can be found again whatever
  // order the keys are listed in.
  for (const auto& c : cases) StoreChannel(c.key, c.key, {});
  ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);
  ASSERT_EQ(storage_.Channels().size(), 3u);
  for (const auto& c : cases) {
    ChannelPreset* channel = ChannelNamed(c.key);
    ASSERT_NE(channel, nullptr) << c.key;
    EXPECT_EQ(channel->Number, c.number) << c.key;
    // Save goes by State alone. Without this mark the records would count as unchanged and nothing
    // would be written under the ten-digit keys.
    channel->State = kPresetChanged;
  }
  ASSERT_EQ(storage_.Save(false), CPresetsStorage::kSaveDone);
  for (const auto& c : cases) {
    EXPECT_TRUE(KeyExists(std::string("Channels\\") + c.savedKey)) << c.key;
    const std::vector<uint8_t> name = StoredBytes(std::string("Channels\\") + c.savedKey, "ChannelName");
    // The stored text carries its closing zero, so "abc" is expected as four bytes.
    EXPECT_EQ(std::string(name.begin(), name.end()), std::string(c.key) + '\0');
  }
}

// A record loads up to its first value that is missing or larger than its read buffer; that
// value and every later one keep their defaults, and the record still joins the list.
TEST_F(Presets, PartialChannelRecordsKeepWhatPrecedesTheFirstBadValue) {
  const std::string longText(255, 'n');  // 256 bytes with its zero: one more than the buffer
  // 252 characters, the name's zero and the list's zero make 254 bytes, which still loads. The
  // 298-character name below makes 300 in the same way, which does not.
  std::vector<uint8_t> list254 = EncodeNameList({std::string(252, 'q')});
  ASSERT_EQ(list254.size(), 254u);
  const std::vector<uint8_t> list300 = EncodeNameList({std::string(298, 'q')});

  // Each case starts from a complete record and damages one value. With ProxyPort gone, kept is 3:
  // the name and the two addresses load, while ActionType, Description and MediaTypes stay at
  // their defaults although they are intact in the registry.
  const struct {
    const char* what;
    std::function<void(HKEY)> spoil;
    int kept;  // how many of the seven values, in their stored order, load
    std::vector<std::string> types;
  } cases[] = {
      {"complete", [](HKEY) {}, 7, {"A", "B"}},
      {"no ChannelName", [](HKEY k) { RegDeleteValue(k, "ChannelName"); }, 0, {}},
      {"ChannelName of 256 bytes", [&](HKEY k) { RegSetString(k, "ChannelName", longText); }, 0, {}},
      {"no ProxyPort", [](HKEY k) { RegDeleteValue(k, "ProxyPort"); }, 3, {}},
      {"ProxyPort of 8 bytes",
       [](HKEY k) { RegSetValueEx(k, "ProxyPort", REG_BINARY, std::vector<uint8_t>(8, 1).data(), 8); },
       3,
       {}},
      {"no Description", [](HKEY k) { RegDeleteValue(k, "Description"); }, 5, {}},
      {"MediaTypes of 300 bytes",
       [&](HKEY k) { RegSetValueEx(k, "MediaTypes", REG_BINARY, list300.data(), 300); },
       6,
       {}},
      {"MediaTypes of 254 bytes",
       [&](HKEY k) { RegSetValueEx(k, "MediaTypes", REG_BINARY, list254.data(), 254); },
       7,
       {std::string(252, 'q')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the record damaged by the previous case. The result is not checked, since on the
    // first pass there is nothing to delete.
    RegDeleteTree(Root(), "Channels");
    StoreChannel("0000000001", "Cam1", {"A", "B"});
    {
      // The inner scope closes this key before the storage loads the record.
      ScopedKey key;
      ASSERT_EQ(RegOpenKeyEx(Root(), "Channels\\0000000001", KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
      c.spoil(key.Get());
    }
    ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);
    ASSERT_EQ(storage_.Channels().size(), 1u);
    const ChannelPreset& channel = storage_.Channels().front();
    EXPECT_EQ(channel.Number, 1);
    // Each line compares kept with the value's place in the order: the name needs at least 1, the
    // host address at least 2, and so on up to Description at 6. The name list is compared with
    // the case's own expectation.
    EXPECT_EQ(channel.ChannelName, c.kept > 0 ? "Cam1" : "");
    EXPECT_EQ(channel.HostAddress, c.kept > 1 ? "relay.example:8554" : "");
    EXPECT_EQ(channel.ProxyAddress, c.kept > 2 ? "proxy.example" : "");
    EXPECT_EQ(channel.ProxyPort, c.kept > 3 ? 8080 : 0);
    EXPECT_EQ(channel.ActionType, c.kept > 4 ? 2 : 0);
    EXPECT_EQ(channel.Description, c.kept > 5 ? "kept" : "");
    EXPECT_EQ(channel.MediaTypes, c.types);
    // A record that loaded only in part still counts as unchanged, so a later Save does not write
    // its defaults over the values that are still stored.
    EXPECT_EQ(channel.State, kPresetUnchanged);
  }
}

TEST_F(Presets, PartialMediaTypesZeroFromTheFirstBadValue) {
  StoreMediaType("Complete");
  StoreMediaType("NoVCT");
  StoreMediaType("BadRate", 9000, "fast");
  {
    ScopedKey key;
    ASSERT_EQ(RegOpenKeyEx(Root(), "MediaTypes\\NoVCT", KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
    RegDeleteValue(key.Get(), "VCT");
  }
  ASSERT_EQ(storage_.LoadMediaTypes(), ERROR_SUCCESS);
  ASSERT_EQ(storage_.MediaTypes().size(), 3u);

  const MediaTypePreset* complete = MediaTypeNamed("Complete");
  ASSERT_NE(complete, nullptr);
  EXPECT_EQ(complete->StoredName, "Complete");
  EXPECT_EQ(complete->BitRate, 37000);
  EXPECT_FLOAT_EQ(complete->FrameRate, 12.5f);
  // One sum stands for four fields: 3 + 1 + 176 + 144 = 324. The next record's sum must be 0, as
  // all four come at or after its missing VCT.
  EXPECT_EQ(complete->VCT + complete->ACT + complete->SizeX + complete->SizeY, 3 + 1 + 176 + 144);

  const MediaTypePreset* noVct = MediaTypeNamed("NoVCT");
  ASSERT_NE(noVct, nullptr);
  EXPECT_EQ(noVct->BitRate, 37000);
  EXPECT_FLOAT_EQ(noVct->FrameRate, 12.5f);
  EXPECT_EQ(noVct->VCT + noVct->ACT + noVct->SizeX + noVct->SizeY, 0);

  // A frame rate that is not a number reads as 0, and the values after it still load.
  const MediaTypePreset* badRate = MediaTypeNamed("BadRate");
  ASSERT_NE(badRate, nullptr);
  EXPECT_EQ(badRate->FrameRate, 0.0f);
  EXPECT_EQ(badRate->SizeY, 144);
}

// Ports keep their signed 16-bit pattern in the registry (a port above 32767 is stored
// negative) and are shown as the port number; typed and stored forms give the same port.
TEST_F(Presets, ProxyPortsAreStoredSignedAndShownUnsigned) {
  // The port is cut to 16 bits, read as signed and widened to 32. 32768 is 8000 in hex, which is
  // -32768 signed and FFFF8000 when widened; 65535 is FFFF, or -1, and is stored as FFFFFFFF. Text
  // that is not a number gives port 0.
  const struct {
    const char* typed;
    uint32_t storedDword;
    const char* shown;
  } cases[] = {
      {"0", 0, "0"},
      {"8080", 8080, "8080"},
      {"32767", 32767, "32767"},
      {"32768", 0xFFFF8000u, "32768"},
      {"40000", 0xFFFF9C40u, "40000"},   // the pattern 9C40, stored as -25536
      {"-25536", 0xFFFF9C40u, "40000"},  // the old stored form reads as the same port
      {"65535", 0xFFFFFFFFu, "65535"},
      {"proxy", 0, "0"},
  };
  ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);
  for (const auto& c : cases) {
    ChannelPreset* created = nullptr;
    ASSERT_EQ(storage_.CreateChannel(&created), ERROR_SUCCESS);
    // The typed text serves as the channel name, so the record can be matched to its case after
    // the reload.
    created->ChannelName = c.typed;
    created->ProxyPort = ProxyPortFromText(c.typed);
  }
  ASSERT_EQ(storage_.Save(false), CPresetsStorage::kSaveDone);
  for (const ChannelPreset& channel : storage_.Channels()) {
    // The store was empty, so the new channels were numbered from 1 upwards in case order: channel
    // 1 belongs to cases[0].
    const auto& c = cases[channel.Number - 1];
    SCOPED_TRACE(c.typed);
    char key[32];
    std::snprintf(key, sizeof key, "Channels\\%010d", channel.Number);
    uint32_t type = 0;
    const std::vector<uint8_t> stored = StoredBytes(key, "ProxyPort", &type);
    // Must hold before the four bytes are indexed below.
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(type, REG_DWORD);
    // Puts the little-endian bytes together again. The top byte is widened to unsigned first,
    // because shifting FF left by 24 as a signed int would overflow.
    EXPECT_EQ(stored[0] | stored[1] << 8 | stored[2] << 16 | uint32_t{stored[3]} << 24, c.storedDword);
  }
  // Replaces the list with what was stored, so the checks below see ports that have gone through
  // the registry and not the values set above.
  ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);
  for (const auto& c : cases) {
    ChannelPreset* channel = ChannelNamed(c.typed);
    ASSERT_NE(channel, nullptr) << c.typed;
    EXPECT_EQ(ProxyPortText(channel->ProxyPort), c.shown) << c.typed;
    ChannelSetup setup;
    storage_.FillSetupFromChannel(setup, *channel);
    // The port reaches the outside by two ways, as text for display and as a number in the setup;
    // both must undo the sign.
    EXPECT_EQ(std::to_string(setup.ProxyPortNumber()), c.shown) << c.typed;
  }
}

TEST_F(Presets, SavedValuesTakeTheirStoredForms) {
  ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);
  ASSERT_EQ(storage_.LoadMediaTypes(), ERROR_SUCCESS);
  // A media type is added straight to the list, so its State has to be set to new by hand, whereas
  // CreateChannel hands back a record already marked new.
  MediaTypePreset& type = storage_.MediaTypes().emplace_back();
  type.Name = "Modem";
  type.FrameRate = 12.5f;
  type.BitRate = 20000;
  type.State = kPresetNew;
  ChannelPreset* channel = nullptr;
  ASSERT_EQ(storage_.CreateChannel(&channel), ERROR_SUCCESS);
  channel->ChannelName = "Cam1";
  // With false, Save writes both lists; with true, it writes the media types and leaves the
  // channels alone.
  ASSERT_EQ(storage_.Save(false), CPresetsStorage::kSaveDone);

  uint32_t valueType = 0;
  // 12.5 is written with two decimals, as "12.50" and a zero: six bytes.
  EXPECT_EQ(StoredBytes("MediaTypes\\Modem", "FrameRate", &valueType),
            (std::vector<uint8_t>{'1', '2', '.', '5', '0', 0}));
  EXPECT_EQ(valueType, REG_SZ);
  // After a save StoredName names the key the record now lives under, which a later rename or
  // deletion depends on.
  EXPECT_EQ(type.StoredName, "Modem");
  // An empty name list is one zero byte.
  EXPECT_EQ(StoredBytes("Channels\\0000000001", "MediaTypes", &valueType), std::vector<uint8_t>{0});
  EXPECT_EQ(valueType, REG_BINARY);

  channel->MediaTypes = {"Modem", "LAN"};
  // Changing a field does not mark the record; without this line the second Save would leave the
  // empty list stored.
  channel->State = kPresetChanged;
  ASSERT_EQ(storage_.Save(false), CPresetsStorage::kSaveDone);
  // 5 + 1 + 3 + 1 + 1 = 11 bytes: both names with their zeros, then the zero that ends the list.
  EXPECT_EQ(StoredBytes("Channels\\0000000001", "MediaTypes"),
            (std::vector<uint8_t>{'M', 'o', 'd', 'e', 'm', 0, 'L', 'A', 'N', 0, 0}));
}

TEST_F(Presets, RenamesMoveTheKeyAndCaseOnlyRenamesWriteInPlace) {
  StoreMediaType("A");
  StoreMediaType("abc");
  StoreChannel("0000000001", "Cam1", {"abc"});
  ASSERT_EQ(storage_.LoadMediaTypes(), ERROR_SUCCESS);
  ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);

  MediaTypePreset* a = MediaTypeNamed("A");
  MediaTypePreset* abc = MediaTypeNamed("abc");
  ASSERT_TRUE(a && abc);
  // The record being edited is passed along so that its own name does not count as taken.
  ASSERT_EQ(storage_.CheckMediaTypeName("B", a), kPresetTextOk);
  // Only Name changes here. StoredName still says "A", so Save can tell that the record has moved
  // and which key has to go.
  a->Name = "B";
  a->BitRate = 60000;
  a->State = kPresetChanged;
  ASSERT_EQ(storage_.CheckMediaTypeName("ABC", abc), kPresetTextOk);
  abc->Name = "ABC";
  abc->BitRate = 96000;
  abc->State = kPresetChanged;
  ASSERT_EQ(storage_.Save(true), CPresetsStorage::kSaveDone);

  EXPECT_FALSE(KeyExists("MediaTypes\\A"));
  ASSERT_TRUE(KeyExists("MediaTypes\\B"));
  ScopedKey b;
  ASSERT_EQ(RegOpenKeyEx(Root(), "MediaTypes\\B", KEY_READ, b.Out()), ERROR_SUCCESS);
  RegistryKeyInfo info;
  ASSERT_EQ(RegQueryInfoKey(b.Get(), &info), ERROR_SUCCESS);
  // All six values are in the new key, including the four besides Name and BitRate that were not
  // edited, so nothing is lost when the old key goes.
  EXPECT_EQ(info.values, 6u);

  // Registry names ignore case: the record stays in its key, with the new values.
  ASSERT_EQ(storage_.LoadMediaTypes(), ERROR_SUCCESS);
  ASSERT_EQ(storage_.MediaTypes().size(), 2u);
  const MediaTypePreset* renamed = MediaTypeNamed("B");
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->BitRate, 60000);
  // The name comes back in its old spelling, because a write in place changes the values but not
  // the name of the key.
  const MediaTypePreset* inPlace = MediaTypeNamed("abc");
  ASSERT_NE(inPlace, nullptr);
  EXPECT_EQ(inPlace->BitRate, 96000);

  // A channel that lists the new spelling still finds its media type.
  ChannelPreset& channel = storage_.Channels().front();
  // The list says "ABC" while the loaded record is named "abc", so the lookup has to ignore case
  // just as the registry does.
  channel.MediaTypes = {"ABC"};
  ChannelSetup setup;
  storage_.FillSetupFromChannel(setup, channel);
  ASSERT_EQ(setup.MediaTypes.size(), 1u);
  EXPECT_EQ(setup.MediaTypes[0].BitRate, 96000);
}

TEST_F(Presets, DeletingAMediaTypeRemovesItFromEveryChannel) {
  StoreMediaType("A");
  StoreMediaType("B");
  StoreMediaType("Old");
  // A is listed twice, to check that deletion takes out every occurrence and not just the first.
  StoreChannel("0000000001", "One", {"A", "B", "A"});
  StoreChannel("0000000002", "Two", {"A", "Old"});
  ASSERT_EQ(storage_.LoadMediaTypes(), ERROR_SUCCESS);
  ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);
  // Deleting only marks the record. Its key and its places in the channel lists go when Save runs.
  MediaTypeNamed("A")->State = kPresetDeleted;
  // Renamed, never saved, then deleted: the key it lives under goes.
  MediaTypePreset* old = MediaTypeNamed("Old");
  // StoredName remains "Old", and that is the key to remove; a key named "New" was never written.
  old->Name = "New";
  old->State = kPresetDeleted;
  ASSERT_EQ(storage_.Save(true), CPresetsStorage::kSaveDone);

  EXPECT_FALSE(KeyExists("MediaTypes\\A"));
  EXPECT_FALSE(KeyExists("MediaTypes\\Old"));
  EXPECT_EQ(ChannelNamed("One")->MediaTypes, std::vector<std::string>{"B"});
  // The channel listed "Old", not "New", so a deleted type is taken out of the lists by the name
  // it was stored under as well.
  EXPECT_TRUE(ChannelNamed("Two")->MediaTypes.empty());
  // Media types only: the stored channels still name A, which is skipped on use.
  EXPECT_EQ(StoredNameList("Channels\\0000000001"), (std::vector<std::string>{"A", "B", "A"}));
  // Loading again brings back the stored list A, B, A. Both A entries now name nothing, so the
  // setup ends up with B alone.
  ASSERT_EQ(storage_.LoadMediaTypes(), ERROR_SUCCESS);
  ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);
  ChannelSetup setup;
  storage_.FillSetupFromChannel(setup, *ChannelNamed("One"));
  ASSERT_EQ(setup.MediaTypes.size(), 1u);
  EXPECT_EQ(setup.MediaTypes[0].Name, "B");
}

TEST_F(Presets, FillSetupCopiesTheChannelAndResolvesNamesInOrder) {
  StoreMediaType("Q", 29000, "7.50");
  // "X" has no media type and is left out, while the repeated "Q" is kept twice: three names give
  // two entries.
  StoreChannel("0000000004", "Cam4", {"Q", "X", "Q"});
  ASSERT_EQ(storage_.LoadMediaTypes(), ERROR_SUCCESS);
  ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);
  ChannelSetup setup;
  setup.MediaTypes.resize(3);  // replaced, not appended to
  storage_.FillSetupFromChannel(setup, storage_.Channels().front());
  EXPECT_EQ(setup.ChannelName, "Cam4");
  EXPECT_EQ(setup.HostAddress, "relay.example:8554");
  EXPECT_EQ(setup.ProxyAddress, "proxy.example");
  EXPECT_EQ(setup.ProxyPort, 8080);
  EXPECT_EQ(setup.ActionType, 2);
  ASSERT_EQ(setup.MediaTypes.size(), 2u);
  for (const MediaTypeEntry& entry : setup.MediaTypes) {
    EXPECT_EQ(entry.Name, "Q");
    EXPECT_FLOAT_EQ(entry.FrameRate, 7.5f);
    EXPECT_EQ(entry.BitRate, 29000);
    EXPECT_EQ(entry.SizeX, 176);
    EXPECT_EQ(entry.SizeY, 144);
    EXPECT_EQ(entry.VCT, 3);
    EXPECT_EQ(entry.ACT, 1);
  }
}

TEST_F(Presets, MediaTypeNamesThatWouldBreakTheStoreAreRefused) {
  StoreMediaType("Video");
  StoreMediaType("Gone");
  StoreMediaType("Before");
  ASSERT_EQ(storage_.LoadMediaTypes(), ERROR_SUCCESS);
  // From here on the list holds a deletion and a rename that are not saved yet. Both old keys
  // still exist, so their names must stay refused until Save has removed them.
  MediaTypeNamed("Gone")->State = kPresetDeleted;
  MediaTypePreset* renamed = MediaTypeNamed("Before");
  renamed->Name = "After";
  renamed->State = kPresetChanged;
  MediaTypePreset* video = MediaTypeNamed("Video");

  // A null editing stands for a new media type. The length limit lies between 255 characters,
  // which pass, and 256. "after" is refused because of a name that exists only in memory so far,
  // "before" because of one that exists only in the registry.
  const struct {
    std::string name;
    const MediaTypePreset* editing;
    int result;
  } cases[] = {
      {"Modem 56k", nullptr, kPresetTextOk},
      {std::string(255, 'm'), nullptr, kPresetTextOk},
      {"", nullptr, kPresetTextEmpty},
      {std::string(256, 'm'), nullptr, kPresetTextTooLong},
      {"LAN\\fast", nullptr, kPresetNameBadCharacter},  // would be a key below another key
      {"tab\there", nullptr, kPresetNameBadCharacter},
      {"del\x7f", nullptr, kPresetNameBadCharacter},
      {"VIDEO", nullptr, kPresetNameTaken},
      {"VIDEO", video, kPresetTextOk},        // a case-only rename of itself
      {"gone", nullptr, kPresetNameTaken},    // deleted, but its key is still there until saved
      {"before", nullptr, kPresetNameTaken},  // renamed, but still stored under it
      {"after", video, kPresetNameTaken},
  };
  for (const auto& c : cases) EXPECT_EQ(storage_.CheckMediaTypeName(c.name, c.editing), c.result) << c.name;
}

TEST_F(Presets, NewChannelNumbersNeverReuseAStoredKey) {
  // The next number is one above the larger of Count and the highest key. Count 3 with key 7 gives
  // 8, and count 9 with key 2 gives 10. The key "abc" reads as 0 and so does not raise the result.
  const struct {
    const char* what;
    // Wider than a registry DWORD, so that -1 can mean "no value" without taking one of the
    // possible counts.
    int64_t count;  // -1: no "Count" value
    std::vector<std::string> keys;
    int32_t number;
  } cases[] = {
      {"nothing stored", -1, {}, 1},
      {"count only", 3, {}, 4},
      {"a key above the count", 3, {"0000000007"}, 8},
      {"a key below the count", 9, {"0000000002"}, 10},
      {"a key without a count", -1, {"0000000005", "abc"}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteTree(Root(), "Channels");
    for (const std::string& key : c.keys) StoreChannel(key, key, {});
    ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);
    ScopedKey channels;
    // Succeeds even in the case with nothing stored, because LoadChannels creates "Channels" when
    // it is absent.
    ASSERT_EQ(RegOpenKeyEx(Root(), "Channels", KEY_ALL_ACCESS, channels.Out()), ERROR_SUCCESS);
    // Written after the load, so the expected number can only come out if CreateChannel reads
    // Count from the registry at the time of the call.
    if (c.count >= 0) RegSetDword(channels.Get(), "Count", static_cast<uint32_t>(c.count));

    ChannelPreset* first = nullptr;
    ChannelPreset* second = nullptr;
    ASSERT_EQ(storage_.CreateChannel(&first), ERROR_SUCCESS);
    ASSERT_EQ(storage_.CreateChannel(&second), ERROR_SUCCESS);
    // first is read after a second channel was added, so the list must not move its records when
    // it grows; a std::vector would not promise that.
    EXPECT_EQ(first->Number, c.number);
    EXPECT_EQ(first->State, kPresetNew);
    EXPECT_EQ(second->Number, c.number + 1);
    EXPECT_EQ(&storage_.Channels().back(), second);
    uint32_t count = 0;
    ASSERT_EQ(RegQueryDword(channels.Get(), "Count", &count), ERROR_SUCCESS);
    // Count follows each CreateChannel at once, with no Save in between, so a number is used up
    // even if its channel is never saved.
    EXPECT_EQ(count, static_cast<uint32_t>(c.number + 1));
  }

  // The largest 32-bit signed number: one more would overflow. The key is added without loading
  // again, so CreateChannel has to look at the stored keys and not just at the list in memory.
  StoreChannel("2147483647", "Last", {});
  ChannelPreset* none = nullptr;
  EXPECT_EQ(storage_.CreateChannel(&none), CPresetsStorage::kNoChannelNumberLeft);
  EXPECT_EQ(none, nullptr);
}

TEST_F(Presets, SavingFollowsEachRecordsState) {
  StoreChannel("0000000001", "Keep", {});
  StoreChannel("0000000002", "Drop", {});
  StoreChannel("0000000003", "Edit", {});
  ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);
  ChannelNamed("Drop")->State = kPresetDeleted;
  ChannelPreset* edit = ChannelNamed("Edit");
  edit->HostAddress = "other.example";
  edit->State = kPresetChanged;
  // Unchanged records are not written, even when memory differs.
  ChannelNamed("Keep")->HostAddress = "not saved";
  ChannelPreset* created = nullptr;
  ASSERT_EQ(storage_.CreateChannel(&created), ERROR_SUCCESS);
  created->ChannelName = "Made";
  // No media type "A" exists in this test. The name is saved and read back all the same, since
  // names are looked up only when a setup is filled.
  created->MediaTypes = {"A"};
  // Texts that would not read back are refused: the record is skipped, the others are saved.
  ChannelPreset* tooLong = nullptr;
  ASSERT_EQ(storage_.CreateChannel(&tooLong), ERROR_SUCCESS);
  tooLong->ChannelName = std::string(kMaxPresetTextLength + 1, 'x');
  ChannelPreset* listTooLong = nullptr;
  ASSERT_EQ(storage_.CreateChannel(&listTooLong), ERROR_SUCCESS);
  // (126 + 1) * 2 + 1 = 255, one byte more than the longest list shown to load in the
  // partial-record test.
  listTooLong->MediaTypes = {std::string(126, 'a'), std::string(126, 'b')};  // 255 bytes stored
  EXPECT_EQ(CheckNameList(listTooLong->MediaTypes), kPresetTextTooLong);
  // Incomplete does not mean that nothing was saved: the edit, the deletion and the good new
  // channel are all in the registry, as the reload shows.
  EXPECT_EQ(storage_.Save(false), CPresetsStorage::kSaveIncomplete);

  ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);
  std::vector<std::string> names;
  for (const ChannelPreset& channel : storage_.Channels()) names.push_back(channel.ChannelName);
  // "Drop" and the two refused channels are missing; the others come back in key order 1, 3, 4.
  EXPECT_EQ(names, (std::vector<std::string>{"Keep", "Edit", "Made"}));
  EXPECT_EQ(ChannelNamed("Keep")->HostAddress, "relay.example:8554");
  EXPECT_EQ(ChannelNamed("Edit")->HostAddress, "other.example");
  EXPECT_EQ(ChannelNamed("Edit")->Description, "kept");
  // The number was given while keys 1 to 3 were all stored, so it is 4; the deletion of channel 2
  // does not free its number for this one.
  EXPECT_EQ(ChannelNamed("Made")->Number, 4);
  EXPECT_EQ(ChannelNamed("Made")->MediaTypes, std::vector<std::string>{"A"});
}

TEST_F(Presets, LoadersReportWhatTheyCannotOpen) {
  CPresetsStorage unrooted;
  EXPECT_EQ(unrooted.LoadChannels(), CPresetsStorage::kNoRootKey);
  EXPECT_EQ(unrooted.LoadMediaTypes(), CPresetsStorage::kNoRootKey);
  ChannelPreset* none = nullptr;
  EXPECT_EQ(unrooted.CreateChannel(&none), CPresetsStorage::kNoRootKey);

  // A root that may not make sub-keys cannot open "Channels" for writing: the lists stay.
  StoreChannel("0000000001", "Cam1", {});
  StoreMediaType("A");
  ASSERT_EQ(storage_.LoadChannels(), ERROR_SUCCESS);
  ASSERT_EQ(storage_.LoadMediaTypes(), ERROR_SUCCESS);
  // This handle could read the existing records, yet loading through it fails, because the loaders
  // open their keys with rights to create and write.
  ScopedKey readOnly;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\PgCapture21\\Wizard", KEY_READ, readOnly.Out()),
            ERROR_SUCCESS);
  storage_.SetRootKey(readOnly.Get());
  EXPECT_EQ(storage_.LoadChannels(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(storage_.LoadMediaTypes(), ERROR_ACCESS_DENIED);
  // A failed load leaves the earlier records in place, so callers must go by the returned code and
  // not by an empty list.
  EXPECT_EQ(storage_.Channels().size(), 1u);
  EXPECT_EQ(storage_.MediaTypes().size(), 1u);
}

TEST_F(Presets, LastChannelLivesBelowLast) {
  EXPECT_EQ(storage_.ReadLastChannel(), 0);
  // Reading has a side effect: the key was absent before ReadLastChannel and exists afterwards,
  // even though no number has been written and the answer was 0.
  EXPECT_TRUE(KeyExists("Last"));
  ASSERT_EQ(storage_.WriteLastChannel(3), ERROR_SUCCESS);
  EXPECT_EQ(storage_.ReadLastChannel(), 3);
  // The number is stored as a little-endian DWORD, so 3 fills the first of the four bytes.
  EXPECT_EQ(StoredBytes("Last", "LastChannel"), (std::vector<uint8_t>{3, 0, 0, 0}));
}

}  // namespace
