// The contact store taking a user details message from the messaging server: the input is one
// encoded message (any type), read as the link reads it; the contact takes its strings and
// numbers and writes them to its registry profile, and a contact made anew for the same user
// reads the profile back.
//
// Checks: every text and number the contact took comes back from the profile unchanged (a
// text up to its first zero byte, as a registry string ends there), the gender whole and the
// country and category as their 16 bits; the profile counts as complete exactly when the
// display name and the e-mail address are not empty.
#include <memory>
#include <string>
#include <vector>

#include "pocketlite/Link/SignalMessage.h"
#include "pocketlite/Store/ContactRecord.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace PocketLite;

constexpr uint32_t kContactId = 4711;
constexpr char kListName[] = "as listed";

std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t consumed = 0;
  const std::unique_ptr<CSignalMessage> details = ReadMessage(data, size, consumed);
  if (!details) return 0;
  FUZZ_CHECK(consumed <= size);
  static const auto files = std::make_shared<ContactFiles>();
  std::unique_ptr<CContactRecord> taken = std::make_unique<CContactRecord>(files, kContactId, kListName, false);
  taken->ApplyDetails(*details);
  const CContactRecord read(files, kContactId, kListName, false);
  const std::string display = UpToZero(taken->DisplayName());
  FUZZ_CHECK(read.DisplayName() == (display.empty() ? kListName : display));
  FUZZ_CHECK(read.LastName() == UpToZero(taken->LastName()));
  FUZZ_CHECK(read.FirstName() == UpToZero(taken->FirstName()));
  FUZZ_CHECK(read.Email() == UpToZero(taken->Email()));
  FUZZ_CHECK(read.Z() == UpToZero(taken->Z()));
  FUZZ_CHECK(read.N() == UpToZero(taken->N()));
  FUZZ_CHECK(read.Birthday() == UpToZero(taken->Birthday()));
  FUZZ_CHECK(read.Country() == taken->Country() && read.Category() == taken->Category());
  FUZZ_CHECK(read.Gender() == taken->Gender());
  FUZZ_CHECK(read.ProfileComplete() == (!display.empty() && !read.Email().empty()));
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // Details as the server sends them: a whole profile, one with texts left empty, and a
  // message of another type.
  CSignalMessage whole(kMsgDetails);
  whole.SetNumber(DetailsField::UserId, kContactId).SetNumber(DetailsField::Result, 1);
  whole.SetNumber(DetailsField::Category, 3).SetNumber(DetailsField::Country, 49).SetNumber(DetailsField::Gender, 'F');
  whole.SetNumber(DetailsField::RequestFlag, 0).SetNumber(DetailsField::Status, 2);
  whole.SetText(DetailsField::Nick, "Annie").SetText(DetailsField::FirstName, "Ann").SetText(DetailsField::LastName, "Lee");
  whole.SetText(DetailsField::Email, "ann@example.org").SetText(DetailsField::Birthday, "1990-04-01");
  whole.SetText(DetailsField::N, "n").SetText(DetailsField::Z, "z");
  CSignalMessage sparse(kMsgDetails);
  sparse.SetNumber(DetailsField::UserId, kContactId).SetNumber(DetailsField::Country, 0x1FFFF);
  sparse.SetText(DetailsField::Nick, "").SetText(DetailsField::Email, "x@y");
  CSignalMessage other(kMsgDetails + 1);
  other.SetNumber(0, 1).SetText(1, "text");
  Testing::Seeds seeds;
  for (const CSignalMessage* message : {&whole, &sparse, &other}) {
    std::vector<uint8_t> frame;
    FUZZ_CHECK(WriteMessage(*message, frame) > 0);
    seeds.push_back(Testing::AsString(frame));
  }
  return seeds;
}
