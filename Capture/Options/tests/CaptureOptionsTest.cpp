// Option keys read with their types and defaults: integers as atoi, fractions as "%f", flags
// on only for exactly "y", names matched exactly; and device names made fit for the option text.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "Capture/Options/CaptureOptions.h"

using namespace Capture;

namespace {

// "%g" drops trailing zeros, so 1.0f reads "1" and 12.5f reads "12.5", which lets fractions share
// the table's text column with integers and flags.
std::string Fraction(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

// Each case pairs an option text with a reader that turns one typed read into text, so integers,
// flags, fractions and strings are compared in the same way. The readers used by several cases are
// named first; the others stand in their rows.
TEST(CaptureOptions, KeysReadWithTheirTypesAndDefaults) {
  using Read = std::function<std::string(const CCaptureOptions&)>;
  const Read maxBitRate = [](const CCaptureOptions& o) {
    return std::to_string(o.GetInt(kOptionMaxBitRate));
  };
  const Read fixMedia = [](const CCaptureOptions& o) { return std::to_string(o.IsOn(kOptionFixMedia)); };
  const Read fps = [](const CCaptureOptions& o) { return Fraction(o.GetFraction(kOptionFps)); };
  const Read loop = [](const CCaptureOptions& o) { return std::to_string(o.GetInt(kOptionLoop, 0)); };
  // The fallback only stands in for a missing key. A key that is present but empty gives the empty
  // string, and the window takes that as a sign to keep its current logo.
  const Read logo = [](const CCaptureOptions& o) { return o.GetText(kOptionCustomLogo, "default logo"); };
  const struct {
    const char* text;
    const char* what;
    Read read;
    std::string expected;
  } cases[] = {
      {"", "b missing", maxBitRate, "9600"},
      {"b=\"12000\"", "b", maxBitRate, "12000"},
      {"b=\"fast\"", "b not a number", maxBitRate, "0"},
      {"b=\"  64k\"", "b as atoi", maxBitRate, "64"},
      {"", "fixmedia missing", fixMedia, "0"},
      {"fixmedia=\"y\"", "fixmedia y", fixMedia, "1"},
      {"fixmedia=\"yes\"", "fixmedia yes", fixMedia, "0"},
      {"fixmedia=\"Y\"", "fixmedia Y", fixMedia, "0"},
      {"FixMedia=\"y\"", "names are exact", fixMedia, "0"},
      {"", "fps missing", fps, "1"},
      {"fps=\"12.5\"", "fps fraction", fps, "12.5"},
      {"fps=\"slow\"", "fps not a number", fps, "0"},
      {"", "previewfps missing",
       [](const CCaptureOptions& o) { return Fraction(o.GetFraction(kOptionPreviewFps)); }, "5"},
      {"", "channelscount missing",
       [](const CCaptureOptions& o) { return std::to_string(o.GetInt(kOptionChannelsCount)); }, "1"},
      {"", "stype missing",
       [](const CCaptureOptions& o) { return std::to_string(o.GetInt(kOptionSessionKind)); }, "0"},
      {"", "loop takes the window's setting", loop, "0"},
      {"loop=\"1\"", "loop", loop, "1"},
      {"", "customlogo missing", logo, "default logo"},
      {"customlogo=\"\"", "customlogo empty keeps the logo", logo, ""},
      {"ch=\"Cam\" ch=\"Second\"", "the first pair counts",
       [](const CCaptureOptions& o) { return o.GetText(kOptionChannel); }, "Cam"},
      {"bandwidth1=\"20000\"", "indexed key",
       [](const CCaptureOptions& o) { return std::to_string(o.GetIndexedInt(kOptionBandwidth, 1)); },
       "20000"},
      {"bandwidth=\"20000\"", "indexed key missing takes the plain default",
       [](const CCaptureOptions& o) { return std::to_string(o.GetIndexedInt(kOptionBandwidth, 0)); }, "7000"},
  };
  for (const auto& c : cases) {
    CCaptureOptions options;
    // Even the empty text must give a positive parse result, as the "missing" cases start from it.
    // A failed parse would make the defaults below it meaningless, so the test stops here.
    ASSERT_GT(options.SetText(c.text), 0) << c.text;
    EXPECT_EQ(c.read(options), c.expected) << c.what;
  }
}

// Three texts go into one object, and after each step nothing of the text before may be left, not
// even after a parse that fails.
TEST(CaptureOptions, SettingTextReplacesEveryPair) {
  CCaptureOptions options;
  options.SetText("a=\"relay:80\" fixmedia=\"y\"");
  options.SetText("ch=\"Cam\"");
  EXPECT_FALSE(options.Has("a"));
  EXPECT_FALSE(options.IsOn(kOptionFixMedia));
  EXPECT_EQ(options.GetText(kOptionChannel), "Cam");
  // A malformed text keeps the pairs before the fault.
  EXPECT_LT(options.SetText("u=\"me\" p=\"unterminated"), 0);
  EXPECT_EQ(options.GetText(kOptionUser), "me");
  // The failed parse had already dropped the earlier pairs: "ch" does not come back.
  EXPECT_FALSE(options.Has("ch"));
}

TEST(CaptureOptions, DefaultLogoLiesBesideTheModule) {
  const std::string url = DefaultLogoUrl();
  // rfind with position 0 can only match at the very start, so this tests the prefix.
  EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
  // The last 8 characters are the length of "/zpr.jpg" with its slash.
  EXPECT_EQ(url.substr(url.size() - 8), "/zpr.jpg") << url;
}

// The attribute list has no escapes: a quote in a device name would end its value, so it and
// control characters are left out and the text still reads back pair by pair.
TEST(CaptureOptions, DeviceListsStayReadable) {
  // The old count of 5 is there on purpose. The first pair of a name is the one read, so a new
  // count appended behind it would still read as 5; the writer has to replace it.
  ZPRKernel::AttributeList pairs("ch=\"Cam\" videodevices=\"5\" ");
  WriteDeviceLists(pairs, {"USB \"Pro\" Camera\t2", "Plain"}, {"Mic\r\nline"});
  ZPRKernel::AttributeList reread(pairs.GetText());
  // A quote left inside a name would end its value early and change how the rest splits into
  // pairs, so the count after rereading must match.
  EXPECT_EQ(reread.GetCount(), pairs.GetCount());
  const struct {
    const char* name;
    const char* value;
  } expected[] = {
      {"ch", "Cam"},
      {"videodevices", "2"},
      {"audiodevices", "1"},
      {"videodevices0", "USB Pro Camera2"},
      {"videodevices1", "Plain"},
      {"audiodevices0", "Micline"},
  };
  // The fallback text tells a missing pair from one with an empty value.
  for (const auto& e : expected) EXPECT_STREQ(reread.Get(e.name, "(missing)").GetBuffer(), e.value) << e.name;
}

}  // namespace
