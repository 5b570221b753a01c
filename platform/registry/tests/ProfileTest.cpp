// The profile rules the programs rely on: win.ini and private INI files found and edited the way
// the Windows profile calls do it, and an application's profile kept in the registry.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/registry/AppProfile.h"
#include "platform/registry/IniText.h"
#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/tests/TempRoot.h"

using namespace platform::Testing;

using namespace platform;

namespace {

// Reads the bytes unchanged, so line endings can be compared exactly. A file that can't be opened
// gives "", the same as an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(IniText, LookupFollowsTheProfileRules) {
  // Mixes LF and CRLF lines and repeats both a key and a section in another case, so one text
  // exercises trimming, quotes, duplicates and line endings.
  const std::string ini =
      "; comment=not a key\n"
      "[ZIVuruvira]\n"
      "  FrameRate =  12.5  \n"
      "Quoted=\"  spaced  \"\n"
      "Single='x'\n"
      "Unbalanced=\"x\n"
      "Empty=\n"
      "framerate=second\n"
      "[ Other ]\r\n"
      "Key=other\r\n"
      "[zivuruvira]\n"
      "Late=ignored\n";
  // std::nullopt means no such key, which differs from the "" that "Empty=" yields. One matching
  // pair of quotes is taken off and the blanks inside it stay, while a lone quote is kept as text.
  // The last row shows that a comment holding '=' ahead of the first section isn't reachable as a
  // key of the section "".
  const struct {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"ZIVuruvira", "FrameRate", "12.5"},
      {"zivURUVIRA", " framerate ", "12.5"},  // any case; the first of two keys wins
      {"ZIVuruvira", "Quoted", "  spaced  "},
      {"ZIVuruvira", "Single", "x"},
      {"ZIVuruvira", "Unbalanced", "\"x"},
      {"ZIVuruvira", "Empty", ""},
      {"ZIVuruvira", "Late", std::nullopt},  // only the first section of a name counts
      {"Other", "Key", "other"},
      {"Other", "FrameRate", std::nullopt},
      {"Missing", "Key", std::nullopt},
      {"", "; comment", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IniLookup(ini, c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST(IniText, UpdatesEditInPlace) {
  const std::string ini = "[A]\nx=1\n; note\ny=2\n\n[B]\nz=3\n";
  // A null value deletes the key, and a null key deletes the whole section with its comments and
  // closing blank line. A new key goes after the section's last entry, before the blank line that
  // parts it from the next: "new=n" follows "y=2". Deleting what isn't there must return the text
  // unchanged.
  const struct {
    const char* section;
    const char* key;
    const char* value;
    std::string result;
  } cases[] = {
      {"a", "X", "10", "[A]\nx=10\n; note\ny=2\n\n[B]\nz=3\n"},
      {"A", "new", "n", "[A]\nx=1\n; note\ny=2\nnew=n\n\n[B]\nz=3\n"},
      {"B", "new", "n", "[A]\nx=1\n; note\ny=2\n\n[B]\nz=3\nnew=n\n"},
      {"C", "k", "v", ini + "[C]\nk=v\n"},
      {"A", "y", nullptr, "[A]\nx=1\n; note\n\n[B]\nz=3\n"},
      {"A", nullptr, nullptr, "[B]\nz=3\n"},
      {"C", "k", nullptr, ini},
      {"C", nullptr, nullptr, ini},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IniUpdate(ini, c.section, c.key, c.value), c.result)
        << c.section << "/" << (c.key ? c.key : "(null)");
  // The added line takes the CRLF ending the text already uses.
  EXPECT_EQ(IniUpdate("[A]\r\nx=1\r\n", "A", "y", "2"), "[A]\r\nx=1\r\ny=2\r\n");
  // A line ending in two carriage returns (found by fuzzing): the second write changed it again.
  const std::string once = IniUpdate("[A]\n; hand\r\r\n", "A", "k", "v");
  EXPECT_EQ(once, "[A]\n; hand\nk=v\n");
  EXPECT_EQ(IniUpdate(once, "A", "k", "v"), once);
  EXPECT_EQ(IniUpdate("", "S", "k", "v"), "[S]\nk=v\n");
}

using Profile = TempRootTest;

TEST_F(Profile, WinIniLivesInTheWindowsFolderOfTheRoot) {
  EXPECT_EQ(WinIniPath(), root_ + "/windows/win.ini");
  // A bare name lands in the windows folder, a drive path is mapped below drive_c with its
  // backslashes turned, and an absolute Unix path is kept as it is.
  EXPECT_EQ(ProfileFilePath("tuning.ini"), root_ + "/windows/tuning.ini");
  EXPECT_EQ(ProfileFilePath("c:\\temp\\tuning.ini"), root_ + "/drive_c/temp/tuning.ini");
  EXPECT_EQ(ProfileFilePath("/etc/x.ini"), "/etc/x.ini");

  ASSERT_TRUE(WriteProfileString("ZPRModem", "InitializationString", "AT&F"));
  EXPECT_EQ(ReadFile(WinIniPath()), "[ZPRModem]\nInitializationString=AT&F\n");
  struct stat info {};
  ASSERT_EQ(stat(WinIniPath().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode; what remains must let the owner alone read and
  // write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The bare name "win.ini" given to the private-file call must reach the same file that
  // WriteProfileString wrote.
  EXPECT_EQ(GetPrivateProfileString("zprmodem", "initializationstring", "", "win.ini"), "AT&F");
}

TEST_F(Profile, DefaultsAndBufferLimits) {
  ASSERT_TRUE(WriteProfileString("ZIVuruvira", "FrameRate", "12.5"));
  EXPECT_EQ(GetProfileString("ZIVuruvira", "FrameRate", "5.0"), "12.5");
  // Trailing blanks are stripped from the default too, not just from stored values.
  EXPECT_EQ(GetProfileString("ZIVuruvira", "Missing", "5.0  "), "5.0");
  EXPECT_EQ(GetProfileString("Missing", "FrameRate", "W2\\N2"), "W2\\N2");
  EXPECT_EQ(GetPrivateProfileString("S", "K", "dflt", "absent.ini"), "dflt");
  // The size counts the terminating zero, so 3 leaves room for two characters of "12.5"; a size of
  // 0 leaves room for none.
  EXPECT_EQ(GetProfileString("ZIVuruvira", "FrameRate", "", 3), "12");
  EXPECT_EQ(GetProfileString("ZIVuruvira", "FrameRate", "", 0), "");
}

// The key list of a section, as a skin file's sections are walked: file order, each name once,
// cut where the caller's buffer ends.
TEST_F(Profile, KeyListKeepsFileOrderAndFitsTheBuffer) {
  const std::string path = root_ + "/skin.gui";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // first read. The comment line and "novalue", which has no '=', must not appear among the keys.
  std::ofstream(path) << "[Button]\n1005=a\n; 9=comment\n1000=b\n1005=again\nnovalue\n2=c\n[Other]\n7=x\n";
  EXPECT_EQ(GetPrivateProfileKeys("button", path), (std::vector<std::string>{"1005", "1000", "2"}));
  EXPECT_TRUE(GetPrivateProfileKeys("Missing", path).empty());
  EXPECT_TRUE(GetPrivateProfileKeys("Button", root_ + "/absent.gui").empty());
  // "1005\0" and "1000\0" take 10 bytes, the list's own zero 1 more.
  EXPECT_EQ(GetPrivateProfileKeys("Button", path, 11), (std::vector<std::string>{"1005", "1000"}));
  // Both names would fill the 10 bytes exactly and leave no room for the list's closing zero, so
  // "1000" is dropped whole rather than cut short.
  EXPECT_EQ(GetPrivateProfileKeys("Button", path, 10), (std::vector<std::string>{"1005"}));
}

TEST_F(Profile, IntegersReadAsDecimalText) {
  // Text that is present but doesn't start with a number reads as 0, not as the default: "abc"
  // with default 7 gives 0. The default is used for an empty value and for a missing key, which
  // the nullptr row produces by deleting the entry the rows before it wrote.
  const struct {
    const char* text;
    int defaultValue;
    int result;
  } cases[] = {
      {"42", 0, 42}, {"  -1", 0, -1}, {"12abc", 0, 12}, {"abc", 7, 0}, {"", 7, 7}, {nullptr, 9, 9},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteProfileString("PgCaptureCtrl", "VideoInput", c.text));
    EXPECT_EQ(GetProfileInt("PgCaptureCtrl", "VideoInput", c.defaultValue), c.result)
        << (c.text ? c.text : "(deleted)");
  }
}

TEST_F(Profile, WritesRefuseLineBreaksAndMissingFolders) {
  // Written as it stands, this value would add a section [Other] with a key k; the lookup of "k"
  // below checks that nothing of it reached the file.
  EXPECT_FALSE(WriteProfileString("S", "K", "x\n[Other]\nk=v"));
  EXPECT_FALSE(WriteProfileString("S\n", "K", "v"));
  EXPECT_FALSE(WriteProfileString("S", "K\r", "v"));
  EXPECT_EQ(GetProfileString("Other", "k", "none"), "none");
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", root_ + "/no/such/folder/x.ini"));
}

TEST_F(Profile, ApplicationProfileLivesInTheRegistry) {
  const AppProfile profile("TARVO Sight Lite 1.0", "Tarvo Sight Lite");
  EXPECT_EQ(profile.GetInt("Settings", "Bandwidth", 9600), 9600);
  EXPECT_EQ(profile.GetString("Settings", "FPS", "3.0"), "3.0");
  // A negative number checks the sign: as an unsigned 32-bit value -5 is 0xFFFFFFFB, and GetInt
  // must return it as -5.
  ASSERT_TRUE(profile.WriteInt("Settings", "Bandwidth", -5));
  ASSERT_TRUE(profile.WriteString("Settings", "FPS", "2.5"));
  ASSERT_TRUE(profile.WriteInt("gui", "reconnect", 0));
  EXPECT_EQ(profile.GetInt("settings", "BANDWIDTH", 9600), -5);
  EXPECT_EQ(profile.GetString("Settings", "FPS", "3.0"), "2.5");
  EXPECT_EQ(profile.GetInt("Settings", "FPS", 1), 1);  // a text is no integer
  EXPECT_EQ(profile.GetString("Settings", "Bandwidth", "d"), "d");

  ScopedKey key;
  // Opens the key by its full path, bypassing AppProfile, to pin where the two constructor names
  // and the section end up in the registry.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\TARVO Sight Lite 1.0\\Tarvo Sight Lite\\gui", KEY_READ,
                         key.Out()),
            ERROR_SUCCESS);
  // Starts at 1 so that the 0 expected below can only come from the stored value.
  uint32_t value = 1;
  EXPECT_EQ(RegQueryDword(key.Get(), "reconnect", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 0u);

  ASSERT_TRUE(profile.DeleteEntry("Settings", "FPS"));
  EXPECT_EQ(profile.GetString("Settings", "FPS", "3.0"), "3.0");
  ASSERT_TRUE(profile.DeleteSection("gui"));
  // The default differs from the 0 stored earlier, so getting 1 shows that the section's value is
  // gone.
  EXPECT_EQ(profile.GetInt("gui", "reconnect", 1), 1);

  // A profile built without names refuses writes, and its reads fall back to the caller's default.
  const AppProfile unset;
  EXPECT_FALSE(unset.WriteInt("Settings", "Bandwidth", 1));
  EXPECT_EQ(unset.GetInt("Settings", "Bandwidth", 3), 3);
}

}  // namespace
