// The handheld player library's helpers: the arithmetic and path helpers with the inputs that
// used to fault or mislead, the 64-bit tick clock across the 32-bit wrap (with the process clock
// replaced), and the UTF-16 last-error holder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/core/Clock.h"
#include "rv_pocket/Utils/Utilities.h"

namespace RvPocket {
namespace {

TEST(HandheldUtilities, MulDiv64) {
  struct Case {
    int32_t a, b, c, expected;
  } cases[] = {
      {1000, 3000, 7, 428571},
      {100000, 100000, 1000, 10000000},  // the product needs 64 bits
      {-7, 10, 3, -23},                  // truncated toward zero
      {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
      {5, 5, 0, kMulDivByZero},
      {0, 5, 0, kMulDivByZero},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MulDiv64(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

TEST(HandheldUtilities, DirectoryLength) {
  struct Case {
    const char16_t* path;
    int expected;
  } cases[] = {
      {u"\\My Documents\\mail.zvt", 14}, {u"a/b\\c", 4}, {u"c:file", 2}, {u"file", 0}, {u"", 0}, {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryLength(c.path), c.expected);
}

TEST(HandheldUtilities, SafeCloseHandleClosesOnce) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int handle = fds[0];
  SafeCloseHandle(handle);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // closed
  SafeCloseHandle(handle);
  EXPECT_EQ(handle, -1);
  ::close(fds[1]);
}

TEST(HandheldUtilities, TickClockCountsOnAcrossTheWrap) {
  uint64_t now = (uint64_t{1} << 32) - 100;  // the 32-bit tick count is about to wrap
  platform::SetClockForTesting([&now] { return now; });
  const uint64_t before = Now64();
  now += 150;
  const uint64_t after = Now64();
  now += 1000;
  const uint64_t later = Now64();
  platform::SetClockForTesting(nullptr);
  EXPECT_EQ(after - before, 150u);
  EXPECT_EQ(later - after, 1000u);
  // Back on the real clock, the counter still only grows.
  EXPECT_GE(Now64(), later);
}

TEST(HandheldErrorText, FormatsUtf8IntoWideTextAndForgetsTheLastOne) {
  CErrorText error;
  EXPECT_EQ(error.GetCode(), -1);
  EXPECT_EQ(error.GetText()[0], u'\0');
  error.FormatWithCode(5, "Can't open message. Description: %s.", "a long description of what went wrong");
  EXPECT_EQ(error.GetCode(), 5);
  error.Format("Größe %d", 7);
  EXPECT_EQ(std::u16string(error.GetText()), u"Größe 7");
  EXPECT_EQ(error.GetCode(), -1);
  for (size_t i = 8; i < CErrorText::kTextSize; ++i) ASSERT_EQ(error.m_szText[i], u'\0') << i;
  error.Format("%s", std::string(5000, 'x').c_str());
  EXPECT_EQ(std::u16string(error.GetText()).size(), CErrorText::kMaxMessage);
  error.Format(nullptr);
  EXPECT_EQ(error.GetText()[0], u'\0');
}

}  // namespace
}  // namespace RvPocket
