// Contact records: which stored profiles count as complete (an incomplete one is asked for
// again at every login), details from the server, and unread messages that survive a restart
// in files named after the logged-in user, all below the device's own root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/core/Paths.h"
#include "pocketlite/Link/ClientProfile.h"
#include "pocketlite/Store/ContactRecord.h"
#include "pocketlite/Store/CountryTable.h"

using namespace PocketLite;

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

void StoreProfile(uint32_t id, const char* nick, const char* email, bool withNumbers) {
  const auto profile = ClientProfile();
  const std::string section = "Profile\\" + std::to_string(static_cast<int32_t>(id));
  profile.WriteString(section, "D", nick);
  profile.WriteString(section, "E", email);
  if (withNumbers) {
    profile.WriteInt(section, "C", 0);  // a stored 0 is present
    profile.WriteInt(section, "T", 3);
    profile.WriteInt(section, "G", 'M');
  }
}

CSignalMessage Details(uint32_t id) {
  CSignalMessage m(kMsgDetails);
  m.SetNumber(DetailsField::UserId, id).SetNumber(DetailsField::Category, 2);
  m.SetNumber(DetailsField::Country, CountryKey('N', 'O')).SetNumber(DetailsField::Gender, 'F');
  m.SetNumber(DetailsField::Status, 8);
  m.SetText(DetailsField::Nick, "Kari")
      .SetText(DetailsField::FirstName, "Kari")
      .SetText(DetailsField::LastName, "Nordmann");
  m.SetText(DetailsField::Email, "kari@example.no").SetText(DetailsField::Birthday, "1/2/1990");
  m.SetText(DetailsField::N, "n").SetText(DetailsField::Z, "z");
  return m;
}

}  // namespace

TEST(ContactRecord, AProfileIsCompleteWithNameEmailAndAllThreeNumbers) {
  auto files = std::make_shared<ContactFiles>();
  StoreProfile(1, "Ann", "ann@example.com", true);
  StoreProfile(2, "Bob", "", true);                  // no e-mail
  StoreProfile(3, "", "cy@example.com", true);       // no stored name
  StoreProfile(4, "Dee", "dee@example.com", false);  // numbers missing
  const struct {
    uint32_t id;
    bool complete;
    const char* name;
  } cases[] = {{1, true, "Ann"},
               {2, false, "Bob"},
               {3, false, "New Entry..."},
               {4, false, "Dee"},
               {5, false, "New Entry..."}};
  for (const auto& c : cases) {
    CContactRecord record(files, c.id, "New Entry...", false);
    EXPECT_EQ(record.ProfileComplete(), c.complete) << c.id;
    EXPECT_EQ(record.DisplayName(), c.name) << c.id;
  }
  CContactRecord ann(files, 1, "x", false);
  EXPECT_EQ(ann.Category(), 3);
  EXPECT_EQ(ann.Gender(), uint32_t('M'));
}

TEST(ContactRecord, DetailsFromTheServerAreStoredAsTheProfile) {
  auto files = std::make_shared<ContactFiles>();
  {
    CContactRecord record(files, 0x80000001, "New User...", true);  // ids above 2^31 name negative sections
    EXPECT_FALSE(record.ProfileComplete());
    record.ApplyDetails(Details(0x80000001));
    EXPECT_EQ(record.DisplayName(), "Kari");
    EXPECT_EQ(record.Status(), 8u);
    EXPECT_STREQ(CountryName(record.Country()), "Norway");
  }
  EXPECT_EQ(ClientProfile().GetString("Profile\\-2147483647", "L", ""), "Nordmann");
  CContactRecord again(files, 0x80000001, "New Entry...", false);
  EXPECT_TRUE(again.ProfileComplete());
  EXPECT_EQ(again.DisplayName(), "Kari");
  EXPECT_EQ(again.Email(), "kari@example.no");
  EXPECT_EQ(again.Birthday(), "1/2/1990");
  EXPECT_EQ(again.Z(), "z");
  EXPECT_EQ(again.Gender(), uint32_t('F'));
}

TEST(ContactRecord, UnreadMessagesSurviveTheRecordInFilesOfTheLoggedInUser) {
  auto files = std::make_shared<ContactFiles>();
  const std::string folder = platform::UserRoot() + "/My Documents/TarvoCamContacts";
  {
    CContactRecord before(files, 7, "Seven", false);  // before the first login: own id 0
    before.AddUnread(CMessageRecord("early", 1000, kDirectionReceived));
    EXPECT_TRUE(
        before.AppendToArchive(CMessageRecord("early", 1000, kDirectionReceived), kDirectionReceived));
  }
  EXPECT_TRUE(Exists(folder + "/0_7u.dat"));
  EXPECT_TRUE(Exists(folder + "/0_7.dat"));

  files->SetOwnUserId(42);
  {
    CContactRecord record(files, 7, "Seven", false);
    EXPECT_TRUE(record.Unread().empty());  // another user's files
    record.AddUnread(CMessageRecord("one", 1000, kDirectionReceived));
    record.AddUnread(CMessageRecord("two", 2000, kDirectionReceived));
    record.AppendToArchive(CMessageRecord("one", 1000, kDirectionReceived), kDirectionReceived);
    record.AppendToArchive(CMessageRecord("mine", 1500, kDirectionSent), kDirectionSent);
  }
  CContactRecord reloaded(files, 7, "Seven", false);
  ASSERT_EQ(reloaded.Unread().size(), 2u);
  EXPECT_EQ(reloaded.Unread()[1].Text(), "two");
  CMessageList archive;
  ASSERT_TRUE(reloaded.ReadArchive(archive));
  ASSERT_EQ(archive.size(), 2u);
  EXPECT_EQ(archive[1].Direction(), kDirectionSent);

  EXPECT_TRUE(reloaded.ClearUnread());
  CContactRecord cleared(files, 7, "Seven", false);
  EXPECT_TRUE(cleared.Unread().empty());
  EXPECT_TRUE(cleared.DeleteArchive());
  CMessageList none;
  EXPECT_FALSE(cleared.ReadArchive(none));
}

TEST(ContactRecord, TwoDevicesWithTheirOwnRootsShareNoFiles) {
  const std::string base = std::string(testing::TempDir()) + "devices/";
  auto files = std::make_shared<ContactFiles>();
  files->SetOwnUserId(1);
  setenv(platform::kUserRootVariable, (base + "one").c_str(), 1);
  {
    CContactRecord record(files, 2, "Two", false);
    record.AddUnread(CMessageRecord("for device one", 1000, kDirectionReceived));
  }
  setenv(platform::kUserRootVariable, (base + "two").c_str(), 1);
  CContactRecord elsewhere(files, 2, "Two", false);
  EXPECT_TRUE(elsewhere.Unread().empty());
  EXPECT_TRUE(Exists(base + "one/My Documents/TarvoCamContacts/1_2u.dat"));
}
