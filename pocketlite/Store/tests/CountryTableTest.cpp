// The country and category names behind a profile's numbers.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pocketlite/Store/CountryTable.h"

using namespace PocketLite;

TEST(CountryTable, HoldsTheTwoHundredThirtyNineCountriesInTheirOrder) {
  const auto countries = Countries();
  ASSERT_EQ(countries.size(), 239u);
  EXPECT_STREQ(countries.front().code, "AF");
  EXPECT_STREQ(countries[44].code, "CX");  // the code of the letters C and X, after CN
  EXPECT_STREQ(countries.back().code, "ZW");
  std::set<std::string> codes;
  for (const CountryEntry& c : countries) {
    EXPECT_TRUE(codes.insert(c.code).second) << c.code;
    EXPECT_STREQ(CountryName(CountryKey(c.code[0], c.code[1])), c.name);
  }
}

TEST(CountryTable, NamesByKeyAndCategoryByNumber) {
  const struct {
    uint16_t key;
    const char* name;
  } countries[] = {
      {CountryKey('G', 'B'), "Great Britain (UK)"},
      {CountryKey('U', 'K'), "United Kingdom"},
      {CountryKey('C', 'X'), "Christmas Island"},
      {CountryKey('P', 'G'), "Papua New"},
      {CountryKey('N', 'O'), "Norway"},
      {'G' + 'B' * 256, "Great Britain (UK)"},  // the wire bytes are the letters in order
      {CountryKey('B', 'G'), "Bulgaria"},       // the same letters the other way round
      {CountryKey('X', 'X'), nullptr},
      {0, nullptr},
  };
  for (const auto& c : countries) {
    const char* name = CountryName(c.key);
    if (c.name)
      EXPECT_STREQ(name, c.name) << c.key;
    else
      EXPECT_EQ(name, nullptr) << c.key;
  }
  const char* categories[] = {nullptr,         "Family",        "Adult", "Business",
                              "Advertisement", "Entertainment", nullptr};
  for (uint16_t n = 0; n < 7; ++n) {
    if (categories[n])
      EXPECT_STREQ(CategoryName(n), categories[n]);
    else
      EXPECT_EQ(CategoryName(n), nullptr) << n;
  }
}
