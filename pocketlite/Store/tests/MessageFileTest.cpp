// Message records and their files: the exact record bytes, local time in the date, the date's
// text as the history and the chat show it, and files that end early or lie about their counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#include "pocketlite/Store/MessageRecord.h"

using namespace PocketLite;

namespace {

// Fixes the local time zone for one test and restores the previous one.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string Scratch(const char* name) { return std::string(testing::TempDir()) + name; }

constexpr time_t kNoonUtc = 1072958400;  // 1 January 2004, 12:00:00 UTC

}  // namespace

TEST(MessageFile, ARecordHasTheFileLayoutBytes) {
  ZoneGuard zone("UTC");
  const std::string path = Scratch("golden.dat");
  ASSERT_TRUE(AppendMessageFile(path, CMessageRecord("Hi", kNoonUtc, kDirectionReceived), kDirectionSent));
  const std::vector<uint8_t> expected = {
      0x01, 0x00, 0x00, 0x00,                          // direction: sent, as the caller asked
      0x00, 0x00, 0x00, 0x00, 0x70, 0x8C, 0xE2, 0x40,  // 37987.5: noon on 1 January 2004
      0x00, 0x00, 0x00, 0x00,                          // the date is valid
      0x02, 0x00, 0x00, 0x00,                          // two code units
      'H',  0x00, 'i',  0x00,                          // no terminator
      0x00, 0x00, 0x00, 0x00,                          // trailing word
  };
  EXPECT_EQ(FileBytes(path), expected);
}

TEST(MessageFile, TheDateIsTheMomentInLocalTime) {
  const struct {
    const char* zone;
    double ole;
  } cases[] = {
      {"UTC", 37987.5},
      {"EST5", 37987.0 + 7.0 / 24},    // five hours west
      {"JST-9", 37987.0 + 21.0 / 24},  // nine hours east
      {"NZST-12", 37988.0},            // midnight of the next day
  };
  for (const auto& c : cases) {
    ZoneGuard zone(c.zone);
    const CMessageRecord record("x", kNoonUtc, kDirectionReceived);
    EXPECT_DOUBLE_EQ(record.Date().value, c.ole) << c.zone;
    EXPECT_EQ(record.Date().status, kOleDateValid);
  }
}

TEST(MessageFile, DateTextForTheUnitedStatesLocale) {
  const struct {
    double value;
    int32_t status;
    const char* text;
  } cases[] = {
      {37987.5, kOleDateValid, "1/1/2004 12:00:00 PM"},
      {37987.0, kOleDateValid, "1/1/2004"},  // midnight: the date alone
      {37987.0 + (13 * 3600 + 4 * 60 + 5) / 86400.0, kOleDateValid, "1/1/2004 1:04:05 PM"},
      {45000.75, kOleDateValid, "3/15/2023 6:00:00 PM"},
      {37987.0 + 1.0 / 86400, kOleDateValid, "1/1/2004 12:00:01 AM"},
      {37987.0 + 86399.6 / 86400, kOleDateValid, "1/2/2004"},  // rounds up to the next midnight
      {0.0, kOleDateValid, "12:00:00 AM"},                     // day 0: the time alone
      {0.25, kOleDateValid, "6:00:00 AM"},
      {1.0, kOleDateValid, "12/31/1899"},
      {-1.25, kOleDateValid, "12/29/1899 6:00:00 AM"},  // before day 0 the fraction runs forward
      {2958465.0, kOleDateValid, "12/31/9999"},
      {-657434.0, kOleDateValid, "1/1/100"},
      {2958466.0, kOleDateValid, "Invalid DateTime"},
      {-657435.0, kOleDateValid, "Invalid DateTime"},
      {std::numeric_limits<double>::quiet_NaN(), kOleDateValid, "Invalid DateTime"},
      {37987.5, kOleDateInvalid, "Invalid DateTime"},
      {37987.5, kOleDateNull, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatOleDate({c.value, c.status}), c.text) << c.value;
}

TEST(MessageFile, RecordsReadBackAndADamagedEndIsIgnored) {
  const std::string path = Scratch("archive.dat");
  CMessageRecord first("caf\xC3\xA9 \xF0\x9F\x98\x80", kNoonUtc, kDirectionReceived);
  CMessageRecord second("", kNoonUtc + 60, kDirectionSent);
  CMessageRecord third("last", kNoonUtc + 120, kDirectionReceived);
  ASSERT_TRUE(AppendMessageFile(path, first, kDirectionReceived));
  ASSERT_TRUE(AppendMessageFile(path, second, kDirectionSent));
  ASSERT_TRUE(AppendMessageFile(path, third, kDirectionReceived));

  CMessageList list;
  ASSERT_TRUE(ReadMessageFile(path, list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Text(), first.Text());
  EXPECT_EQ(list[0].Date().value, first.Date().value);
  EXPECT_EQ(list[1].Text(), "");
  EXPECT_EQ(list[1].Direction(), kDirectionSent);

  // Every cut inside the last record leaves the first two.
  const std::vector<uint8_t> whole = FileBytes(path);
  const size_t lastStart = whole.size() - (kRecordFixedBytes + 8);
  for (size_t cut = lastStart; cut < whole.size(); ++cut) {
    WriteBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    CMessageList partial;
    ASSERT_TRUE(ReadMessageFile(path, partial));
    EXPECT_EQ(partial.size(), 2u) << cut;
  }

  // A record that claims four billion code units in a file of a few bytes reads nothing and
  // allocates nothing for them.
  std::vector<uint8_t> lying = first.Encode(0);
  lying[16] = lying[17] = lying[18] = lying[19] = 0xFF;
  WriteBytes(path, lying);
  CMessageList none;
  ASSERT_TRUE(ReadMessageFile(path, none));
  EXPECT_TRUE(none.empty());

  EXPECT_FALSE(ReadMessageFile(Scratch("missing.dat"), none));
}

TEST(MessageFile, RewritingAFileGivesEveryRecordTheOneDirection) {
  const std::string path = Scratch("unread.dat");
  CMessageList list = {CMessageRecord("a", kNoonUtc, kDirectionSent),
                       CMessageRecord("b", kNoonUtc, kDirectionReceived)};
  ASSERT_TRUE(WriteMessageFile(path, list, kDirectionReceived));
  ASSERT_TRUE(WriteMessageFile(path, list, kDirectionReceived));  // truncates, does not append
  CMessageList back;
  ASSERT_TRUE(ReadMessageFile(path, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Direction(), kDirectionReceived);
  EXPECT_EQ(back[1].Text(), "b");
}
