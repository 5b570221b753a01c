// INI and profile text that programs read from files anyone on the machine may edit: the
// difference encoder's tuning file, win.ini (the codec's frame rate) and the profile calls on
// private files. The input gives a section, a key and a value (three records) and then the text.
//
// Checks: writing a plain value through the profile rules reads back as that value and writing
// it again changes nothing; the tuning read from any text gives budgets in range, the key-frame
// budget never below the delta budget.
#include <string>

#include "codecs/Video/Diff/FrameRateSetting.h"
#include "codecs/Video/Wrappers/DiffEncoderTuning.h"
#include "platform/core/Paths.h"
#include "platform/registry/IniText.h"
#include "platform/registry/Profile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// A value that the profile rules store and give back unchanged: one line, no blanks around it,
// not wrapped in quotes.
bool IsPlainValue(std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos || value.find('\0') != std::string_view::npos)
    return false;
  if (!value.empty() &&
      (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' || value.back() == '\t'))
    return false;
  return !(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front());
}

// A name that stays one name on its line: a section name without ']', a key without '=' that
// does not read as a section or a comment.
bool IsPlainName(std::string_view name, bool isKey) {
  if (name.find_first_of(isKey ? "\r\n=\0" : "\r\n]\0", 0, 4) != std::string_view::npos) return false;
  const size_t first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos) return !isKey;
  return !isKey || (name[first] != '[' && name[first] != ';');
}

void CheckTuning(const std::string& text, float frameRate, int32_t bitRate) {
  Codecs::DiffTuningFile file(Testing::WriteScratchFile("pgcapture.ini", text));
  for (int mode : {0, 1}) {
    const Codecs::DiffTuning tuning = file.Read(mode);
    for (bool keyRate : {false, true}) {
      const Codecs::DiffBudget budget = Codecs::ComputeDiffBudget(frameRate, bitRate, tuning, keyRate);
      FUZZ_CHECK(budget.units >= 1);
      FUZZ_CHECK(budget.deltaBytes >= 0 && budget.keyBytes >= budget.deltaBytes);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::InputReader input(data, size);
  const std::string section(input.Record());
  const std::string key(input.Record());
  const std::string value(input.Record());
  const std::string text(input.Rest());

  platform::IniLookup(text, section, key);
  if (IsPlainName(section, false) && IsPlainName(key, true) && IsPlainValue(value)) {
    const std::string written = platform::IniUpdate(text, section, key.c_str(), value.c_str());
    FUZZ_CHECK(platform::IniLookup(written, section, key) == value);
    FUZZ_CHECK(platform::IniUpdate(written, section, key.c_str(), value.c_str()) == written);
  }
  platform::IniUpdate(text, section, key.c_str(), nullptr);
  platform::IniUpdate(text, section, nullptr, nullptr);

  const std::string file = Testing::WriteScratchFile("private.ini", text);
  platform::GetPrivateProfileString(section, key, "default", file, 16);
  platform::GetPrivateProfileInt(section, key, -1, file);

  // The same text as win.ini, where the codec finds its frame rate.
  platform::MakeDirs(platform::UserRoot() + "/windows");
  Testing::WriteScratchFile("root/windows/win.ini", text);
  Codecs::ReadFrameRate();

  // Frame rate and bit rate from the value record, as a capture preset may give them.
  const float frameRate =
      value.size() >= 4 ? static_cast<float>(static_cast<uint8_t>(value[0])) / 4.0f : 10.0f;
  const int32_t bitRate = value.size() >= 4 ? static_cast<int32_t>(static_cast<uint8_t>(value[1]) << 16 |
                                                                   static_cast<uint8_t>(value[2]) << 8 |
                                                                   static_cast<uint8_t>(value[3]))
                                            : 64000;
  CheckTuning(text, frameRate, bitRate);
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // Texts written by the profile writer: a tuning file with both sections, and a win.ini.
  std::string tuning;
  for (const char* section : {"WAVE", "OBMC"}) {
    tuning = platform::IniUpdate(tuning, section, "Fluctuation", "12");
    tuning = platform::IniUpdate(tuning, section, "SAD", "7");
    tuning = platform::IniUpdate(tuning, section, "KeyPerSecond", "0.5");
    tuning = platform::IniUpdate(tuning, section, "dwKeyToDeltaRateUp", "3");
    tuning = platform::IniUpdate(tuning, section, "dwKeyToDeltaRateDown", "2");
  }
  std::string winIni = "; written by hand\r\n";
  winIni = platform::IniUpdate(winIni, "ZIVuruvira", "FrameRate", "12.5");
  winIni = platform::IniUpdate(winIni, "ZPRModem", "InitializationString", "ATZ&F");
  return {
      SeedWriter().Record("OBMC").Record("KeyPerSecond").Record("2.25").Bytes(tuning).Text(),
      SeedWriter().Record("ZIVuruvira").Record("FrameRate").Record("\x28\x00\xFA\x00").Bytes(winIni).Text(),
      // A line ending in two carriage returns, which a write once changed again at each pass.
      SeedWriter().Record("A").Record("k").Record("v").Bytes("[A]\n; hand\r\r\n").Text(),
  };
}
