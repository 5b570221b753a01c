// Who gives way in a full pool: one answer for every pool, whatever it holds. Each row is a pool
// as one of the servers sees it when a newcomer arrives, and the holder that must go (or none).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/FairShare.h"

using namespace platform;

namespace {

constexpr size_t kNone = SIZE_MAX;

PlaceHolder H(const char* address, uint32_t use, uint64_t idleMs = 0, uint32_t rank = 0, uint32_t load = 1,
              bool mayGiveWay = true, uint64_t heldMs = 60000) {
  PlaceHolder holder;
  holder.address = address;
  holder.use = use;
  holder.idleMs = idleMs;
  holder.rank = rank;
  holder.load = load;
  holder.mayGiveWay = mayGiveWay;
  holder.heldMs = heldMs;
  return holder;
}

std::vector<PlaceHolder> Many(const char* address, size_t count, uint32_t use, uint64_t idleMs = 0) {
  return std::vector<PlaceHolder>(count, H(address, use, idleMs));
}

std::vector<PlaceHolder> Join(std::initializer_list<std::vector<PlaceHolder>> parts) {
  std::vector<PlaceHolder> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

TEST(FairShare, DecidesByAddressThenByUse) {
  const struct {
    const char* what;
    std::vector<PlaceHolder> holders;
    const char* newcomer;
    GiveWay::Outcome outcome;
    size_t holder;
    uint32_t places = 1;  // what the newcomer adds to its address
    uint32_t load = 1;
  } cases[] = {
      // 4 places, A and B holding 2 each, a newcomer from B: A keeps its two, whatever they do.
      {"A2 B2 all working, newcomer B: refused",
       {H("A", 500), H("A", 500), H("B", 500), H("B", 500)}, "B", GiveWay::Outcome::kRefused, kNone},
      {"A2 B2, A idle, newcomer B: A is within its share, refused",
       {H("A", 0, 9000), H("A", 0, 9000), H("B", 500), H("B", 500)}, "B", GiveWay::Outcome::kRefused, kNone},
      {"A2 B2, a B holder unused, newcomer B: that B holder",
       {H("A", 0, 9000), H("A", 500), H("B", 500), H("B", 0, 10)}, "B", GiveWay::Outcome::kOwnAddress, 3},
      {"A2 B2, newcomer C: the least used of A's and B's",
       {H("A", 300), H("A", 200), H("B", 500), H("B", 100)}, "C", GiveWay::Outcome::kOtherAddress, 3},
      {"A3 B1, newcomer B: B under its share takes A's least used",
       {H("A", 900), H("A", 20), H("A", 700), H("B", 900)}, "B", GiveWay::Outcome::kOtherAddress, 1},
      {"A3 B2 of 5, newcomer B: a move would only swap, B's unused one goes",
       {H("A", 0), H("A", 0), H("A", 0), H("B", 900), H("B", 0, 5)}, "B", GiveWay::Outcome::kOwnAddress, 4},
      {"every address holds one, newcomer from one of them: refused",
       {H("A", 0, 5), H("B", 500), H("C", 0), H("D", 0)}, "B", GiveWay::Outcome::kRefused, kNone},
      {"every address holds one, newcomer from a new one: the lowest rank, then the most load",
       {H("A", 0, 90000, 1, 4), H("B", 900, 0, 1, 17), H("C", 0, 0, 0, 1), H("D", 0, 0, 0, 2)}, "E",
       GiveWay::Outcome::kOtherAddress, 3},
      // One capture program's one connection against a stranger's many.
      {"capturer 1 silent, two strangers 3 each, newcomer D: a stranger's",
       {H("cap", 0, 60000, 1, 4), H("s1", 900, 0, 1, 16), H("s1", 900, 0, 1, 16), H("s1", 800, 0, 1, 16),
        H("s2", 900, 0, 1, 16), H("s2", 900, 0, 1, 16), H("s2", 900, 0, 1, 16)},
       "D", GiveWay::Outcome::kOtherAddress, 3},
      {"as many places and as little use: the address with the most load goes first",
       {H("cap", 0, 60000, 1, 4), H("cap", 0, 60000, 1, 1), H("s1", 0, 0, 1, 16), H("s1", 0, 0, 1, 16)},
       "D", GiveWay::Outcome::kOtherAddress, 2},
      {"as many places: the address whose holder used least goes first",
       {H("v", 900, 0, 0), H("v", 800, 0, 0), H("s", 0, 0, 1), H("s", 0, 0, 1)}, "n",
       GiveWay::Outcome::kOtherAddress, 2},
      {"newcomer from the capturer's address takes from the stranger",
       {H("cap", 0, 60000), H("s1", 900), H("s1", 900), H("s1", 900)}, "cap", GiveWay::Outcome::kOtherAddress, 1},
      {"every address holds one and uses it: a newcomer from a new one is refused",
       {H("A", 10), H("B", 900), H("C", 5), H("D", 1)}, "E", GiveWay::Outcome::kRefused, kNone},
      // Within an address: rank, then use, then idle time, then the one that came last.
      {"a viewer goes before a capture session, even one that reads",
       {H("s", 900, 0, 0), H("s", 0, 9000, 1), H("s", 0, 9000, 1), H("v", 1000)}, "v",
       GiveWay::Outcome::kOtherAddress, 0},
      {"among capture sessions the unwatched one",
       {H("s", kFullUse, 0, 1), H("s", 0, 0, 1), H("s", kFullUse, 0, 1), H("v", 1000)}, "v",
       GiveWay::Outcome::kOtherAddress, 1},
      {"as little use: the longest idle",
       {H("s", 0, 100), H("s", 0, 700), H("s", 0, 300), H("v", 1000)}, "v", GiveWay::Outcome::kOtherAddress, 1},
      {"alike in all else: the one that came last",
       {H("s", 0, 900, 0, 1, true, 7000), H("s", 0, 900, 0, 1, true, 300), H("s", 0, 900, 0, 1, true, 900),
        H("v", 1000)},
       "v", GiveWay::Outcome::kOtherAddress, 1},
      {"a holder that may not go is passed over",
       {H("s", 0, 900, 0, 1, false), H("s", 100, 0), H("s", 500), H("v", 1000)}, "v",
       GiveWay::Outcome::kOtherAddress, 1},
      {"the most holding address has none that may go: the next one",
       {H("s", 0, 0, 0, 1, false), H("s", 0, 0, 0, 1, false), H("s", 0, 0, 0, 1, false), H("t", 400), H("t", 300),
        H("u", 0)},
       "v", GiveWay::Outcome::kOtherAddress, 4},
      // A crowd behind one address keeps what it uses while nobody else asks.
      {"one address holds all, newcomer from it: its longest idle unused one",
       {H("A", 5), H("A", 0, 40), H("A", 0, 400), H("A", 9)}, "A", GiveWay::Outcome::kOwnAddress, 2},
      {"one address holds all and uses all: refused",
       {H("A", 5), H("A", 1), H("A", 3), H("A", 9)}, "A", GiveWay::Outcome::kRefused, kNone},
      {"a full pool of nothing: refused", {}, "A", GiveWay::Outcome::kRefused, kNone},
      // A bind (load, no place) of a connection at its share: from an address as large but
      // heavier, an unused place only; the capture program's light connection stays.
      {"a bind takes the unused place of a heavier address",
       {H("cap", 0, 90000, 1, 3), H("s1", 0, 500, 1, 17), H("s2", 600, 0, 1, 17), H("b", 900, 0, 1, 2, false)}, "b",
       GiveWay::Outcome::kOtherAddress, 1, 0, 1},
      {"a bind of an address under its share takes from one holding a place more",
       {H("s", 900, 0, 1, 1), H("s", 0, 400, 0, 1), H("t", 0, 0, 0, 1), H("u", 0, 0, 0, 1), H("b", 900, 0, 1, 2, false)},
       "b", GiveWay::Outcome::kOtherAddress, 1, 0, 1},
      {"a bind finds only used heavier places: refused",
       {H("cap", 0, 90000, 1, 3), H("s2", 600, 0, 1, 17), H("b", 900, 0, 1, 2, false)}, "b",
       GiveWay::Outcome::kRefused, kNone, 0, 1},
      // Its own address's newcomer never pushes out a kind ranked above the least.
      {"own address: an unused capture session is not pushed out",
       {H("s", 0, 9000, 1), H("s", 0, 9000, 1), H("v", 900), H("v", 900)}, "s", GiveWay::Outcome::kRefused, kNone},
  };
  for (const auto& c : cases) {
    const GiveWay answer = ChooseWhoGivesWay(c.holders, c.newcomer, c.places, c.load);
    EXPECT_EQ(answer.outcome, c.outcome) << c.what;
    if (c.holder != kNone) {
      EXPECT_EQ(answer.holder, c.holder) << c.what;
    }
  }
}

TEST(FairShare, TricklesLoseToAnotherAddressButKeepTheirCrowd) {
  // 92 sessions of one address that read a trickle; readers from another address ask.
  std::vector<PlaceHolder> pool = Many("trickle", 92, UseOf(2 * 1024, 512 * 1024));
  pool[40].use = 1;
  GiveWay answer = ChooseWhoGivesWay(pool, "reader");
  EXPECT_EQ(answer.outcome, GiveWay::Outcome::kOtherAddress);
  EXPECT_EQ(answer.holder, 40u);
  // Each reader that came took a trickle's place; a 47th reader is at the readers' share.
  pool = Join({Many("trickle", 46, 4), Many("reader", 46, kFullUse)});
  EXPECT_EQ(ChooseWhoGivesWay(pool, "reader").outcome, GiveWay::Outcome::kRefused);
  EXPECT_EQ(ChooseWhoGivesWay(pool, "trickle").outcome, GiveWay::Outcome::kRefused);
  // 64 addresses with two places each and one with one: a newcomer from a 66th gets in, the one
  // with one place keeps it.
  pool.clear();
  for (int i = 0; i < 64; ++i) {
    const std::string address = "10.0.0." + std::to_string(i);
    pool.push_back(H(address.c_str(), 0, i));
    pool.push_back(H(address.c_str(), 0, i));
  }
  pool.push_back(H("capturer", 0, 100000));
  answer = ChooseWhoGivesWay(pool, "newcomer");
  ASSERT_EQ(answer.outcome, GiveWay::Outcome::kOtherAddress);
  EXPECT_NE(pool[answer.holder].address, "capturer");
}

TEST(FairShare, UseIsAShareOfWhatWasOffered) {
  const struct {
    uint64_t used, offered;
    uint32_t use;
  } cases[] = {
      {0, 0, 0},                               // nothing came: no use
      {0, 500000, 0},                          // never read
      {2048, 512000, 4},                       // 2 KB/s of a 4 Mbit/s channel
      {20480, 9000, kFullUse},                 // 20 KB/s of a 72 kbit/s channel: keeping up
      {4500, 9000, kFullUse / 2},
      {uint64_t{1} << 62, uint64_t{1} << 63, kFullUse / 2},  // counts of a long run
  };
  for (const auto& c : cases) EXPECT_EQ(UseOf(c.used, c.offered), c.use) << c.used << " of " << c.offered;
}
