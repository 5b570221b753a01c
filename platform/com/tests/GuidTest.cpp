// Class ids as registry keys and option texts carry them: the braced form is read in either case
// and nothing else is taken for a class id; printing gives the upper-case braced form.
#include <gtest/gtest.h>

#include "platform/com/Guid.h"

using namespace platform;

namespace {

// The capture control's class id, as the hosts name it.
constexpr CLSID kCapture = {0x5E50769C, 0x7454, 0x493D, {0xB1, 0x13, 0x70, 0xFF, 0x9F, 0x7C, 0xB7, 0xE3}};

TEST(Guid, BracedTextInEitherCaseIsReadAndPrintedUpperCase) {
  CLSID id{};
  ASSERT_EQ(CLSIDFromString("{5E50769C-7454-493D-B113-70FF9F7CB7E3}", &id), S_OK);
  EXPECT_EQ(id, kCapture);
  CLSID lower{};
  ASSERT_EQ(CLSIDFromString("{5e50769c-7454-493d-b113-70ff9f7cb7e3}", &lower), S_OK);
  EXPECT_EQ(lower, kCapture);
  EXPECT_EQ(GuidToString(kCapture), "{5E50769C-7454-493D-B113-70FF9F7CB7E3}");
  EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, AnythingButTheBracedFormIsRefusedAndLeavesTheIdAlone) {
  const char* const refused[] = {
      "",
      "5E50769C-7454-493D-B113-70FF9F7CB7E3",     // no braces
      "{5E50769C-7454-493D-B113-70FF9F7CB7E3",    // no closing brace
      "{5E50769C-7454-493D-B113-70FF9F7CB7E3} ",  // something after it
      " {5E50769C-7454-493D-B113-70FF9F7CB7E3}",  // something before it
      "{5E50769C-7454-493DB113-70FF9F7CB7E3-}",   // a dash out of place
      "{5E50769G-7454-493D-B113-70FF9F7CB7E3}",   // not a hex digit
      "{5E50769C-7454-493D-B113-70FF9F7CB7E}",    // one digit short
      "{+E50769C-7454-493D-B113-70FF9F7CB7E3}",   // a sign where a digit belongs
  };
  for (const char* text : refused) {
    CLSID id = kCapture;
    EXPECT_EQ(CLSIDFromString(text, &id), CO_E_CLASSSTRING) << text;
    EXPECT_EQ(id, kCapture) << text;
  }
}

}  // namespace
