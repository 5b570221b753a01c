// The per-user root folder follows its environment variable, a server lifts its descriptor
// limit, the test clock replaces the process clock, and text converts between UTF-8 and UTF-16
// without ever failing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/core/Clock.h"
#include "platform/core/DestroyInPlace.h"
#include "platform/core/Paths.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/UrlScheme.h"
#include "platform/core/Utf16.h"

using namespace platform;

static void FunctionInTheProgram() {}

TEST(Paths, UserRootFromVariableIsCreated) {
  std::string dir = std::string(testing::TempDir()) + "core_root_test/a/b/";
  setenv(kUserRootVariable, dir.c_str(), 1);
  std::string root = UserRoot();
  unsetenv(kUserRootVariable);
  EXPECT_EQ(root, dir.substr(0, dir.size() - 1));
  struct stat st {};
  ASSERT_EQ(stat(root.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(Paths, ExecutableAndSlashes) {
  EXPECT_FALSE(ExecutablePath().empty());
  // The test program links platform_core as a shared library that lives in build/lib.
  EXPECT_NE(ModuleDirOf(reinterpret_cast<const void*>(&ExecutableDir)), ExecutableDir());
  EXPECT_EQ(ModuleDirOf(reinterpret_cast<const void*>(&FunctionInTheProgram)), ExecutableDir());
  EXPECT_EQ(ModulePathOf(nullptr), ExecutablePath());
  std::string library = ModulePathOf(reinterpret_cast<const void*>(&ExecutableDir));
  EXPECT_EQ(library.substr(library.rfind('/') + 1), "libplatform_core.so");
  EXPECT_EQ(ToSlashes("c:\\temp\\x.ini"), "c:/temp/x.ini");
}

// A server started under the usual soft limit of open descriptors takes all its hard limit
// allows.
TEST(ProcessLimits, RaiseDescriptorLimitLiftsTheSoftLimitToTheHardOne) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = std::min<rlim_t>(saved.rlim_max, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const uint64_t raised = RaiseDescriptorLimit();
  rlimit now{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_max, saved.rlim_max);  // the hard limit stays
  EXPECT_EQ(raised, now.rlim_cur);
  if (saved.rlim_max != RLIM_INFINITY)
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
  else
    EXPECT_GT(now.rlim_cur, lowered.rlim_cur);
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(Clock, TestClockReplacesAndRestores) {
  uint64_t before = NowMs();
  SetClockForTesting([] { return uint64_t{0x100000005}; });
  EXPECT_EQ(NowMs(), 0x100000005u);
  EXPECT_EQ(GetTickCount(), 5u);
  SetClockForTesting(nullptr);
  EXPECT_GE(NowMs(), before);
}

TEST(Utf16, WellFormedTextRoundTrips) {
  // ASCII, two- and three-byte forms, and a character outside the basic plane (a surrogate pair).
  const std::string text = "Tarvo \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5";
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, (std::u16string{u"Tarvo \u00E9t\u00E9 \u20AC "} + char16_t{0xD83C} + char16_t{0xDFA5}));
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  EXPECT_EQ(Utf8ToUtf16(std::string("a\0b", 3)).size(), 3u);  // zeros are characters like any other
}

TEST(Utf16, MalformedSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"\x80x", u"\uFFFDx"},                              // stray continuation byte
      {"\xC3", u"\uFFFD"},                                // truncated at the end
      {"\xE2\x82x", u"\uFFFD\uFFFDx"},                    // truncated before another character
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // over-long form of '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xFF", u"\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);

  // Unpaired surrogates in UTF-16.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t{0xD800}, u'a'}),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t{0xDC00}}), "a\xEF\xBF\xBD");
}

// An object whose destructor waits for a worker's call that reads the owner's pointer to it:
// the pointer still names the object until the destructor is over, then it is cleared.
TEST(DestroyInPlace, TheOwnersPointerNamesTheObjectUntilItsDestructorEnds) {
  struct Watched;
  struct Owner {
    std::unique_ptr<Watched> watched;
  } owner;
  struct Watched {
    Owner* owner = nullptr;
    Watched** seen = nullptr;
    ~Watched() { *seen = owner->watched.get(); }
  };
  Watched* seen = nullptr;
  owner.watched = std::make_unique<Watched>();
  owner.watched->owner = &owner;
  owner.watched->seen = &seen;
  Watched* const object = owner.watched.get();
  DestroyInPlace(owner.watched);
  EXPECT_EQ(seen, object) << "reset() would have shown the destructor an empty pointer";
  EXPECT_EQ(owner.watched, nullptr);
  DestroyInPlace(owner.watched);  // nothing to do once empty
}

// A URL's scheme is case-insensitive: "HTTP://host/" is a web address as "http://host/" is, and
// every caller deciding what an address is (a page to open, a clip over the web, an upload) asks
// the same question.
TEST(UrlScheme, SchemesMatchWhateverTheirLetterCase) {
  const struct {
    const char* url;
    bool web;
  } cases[] = {
      {"http://127.0.0.1/mail", true},
      {"HTTP://127.0.0.1/mail", true},
      {"HtTpS://host/x", true},
      {"https://", false},
      {"ftp://host/x", false},
      {"file:///etc/passwd", false},
      {"httpx://host/", false},
      {"http:/host", false},
      {"", false},
      {"/tmp/http://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsWebUrl(c.url), c.web) << c.url;
  EXPECT_TRUE(platform::StartsWithScheme("RVVP:clip.rvv", "rvvp:"));
  EXPECT_TRUE(platform::StartsWithScheme("Htzt://host/m.zvt", "htzt:"));
  EXPECT_FALSE(platform::StartsWithScheme("rvv:clip", "rvvp:"));
}
