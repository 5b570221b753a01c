#include "codecs/Video/Wrappers/DiffEncoderTuning.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/core/Paths.h"
#include "platform/registry/IniText.h"

namespace Codecs {
namespace {

// A whole decimal number in 0..INT32_MAX (leading and trailing blanks allowed).
bool ParseCount(const std::string& text, int64_t& out) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > std::numeric_limits<int32_t>::max()) return false;
  out = v;
  return true;
}

// The key rate is read with at most 255 characters, as a number from 0 to kDiffMaxFrameRate.
bool ParseRate(const std::string& text, float& out) {
  const std::string limited = text.substr(0, 255);
  char* end = nullptr;
  const float v = std::strtof(limited.c_str(), &end);
  if (end == limited.c_str() || *end != '\0' || !(v >= 0.0f && v <= kDiffMaxFrameRate)) return false;
  out = v;
  return true;
}

}  // namespace

const char* DiffTuningSection(int mode) { return mode == 1 ? "OBMC" : "WAVE"; }

std::string DiffTuningFile::DefaultPath() { return platform::UserRoot() + "/temp/pgcapture.ini"; }

DiffTuningFile::DiffTuningFile(std::string path) : path_(std::move(path)) {}

void DiffTuningFile::Load() {
  ++loads_;
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  text_ = text.str();
}

DiffTuning DiffTuningFile::Read(int mode) {
  Stamp now;
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0) {
    now = Stamp{true, st.st_dev, st.st_ino, st.st_size,
                int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
  }
  if (!loaded_ || !(now == stamp_)) {
    stamp_ = now;
    loaded_ = true;
    if (now.exists) {
      Load();
    } else {
      text_.clear();
    }
  }

  DiffTuning t;
  const char* section = DiffTuningSection(mode);
  auto value = [&](const char* key) { return platform::IniLookup(text_, section, key); };
  int64_t n = 0;
  if (const auto v = value("Fluctuation"); v && ParseCount(*v, n)) t.fluctuation = static_cast<int32_t>(n);
  if (const auto v = value("SAD"); v && ParseCount(*v, n)) t.sad = static_cast<int32_t>(n);
  if (const auto v = value("KeyPerSecond")) ParseRate(*v, t.keyPerSecond);
  // A zero up would make key frames free and a zero down divide by zero: each keeps its default.
  DiffTuning ratio;
  if (const auto v = value("dwKeyToDeltaRateUp"); v && ParseCount(*v, n) && n > 0)
    ratio.keyToDeltaUp = static_cast<uint32_t>(n);
  if (const auto v = value("dwKeyToDeltaRateDown"); v && ParseCount(*v, n) && n > 0)
    ratio.keyToDeltaDown = static_cast<uint32_t>(n);
  // A key frame never gets less room than a delta frame: a ratio below 1 keeps the default pair.
  if (ratio.keyToDeltaUp >= ratio.keyToDeltaDown) {
    t.keyToDeltaUp = ratio.keyToDeltaUp;
    t.keyToDeltaDown = ratio.keyToDeltaDown;
  }
  return t;
}

DiffBudget ComputeDiffBudget(float frameRate, int32_t bitRate, const DiffTuning& tuning, bool keyRate) {
  const float fps = (frameRate >= 1.0f) ? std::min(frameRate, kDiffMaxFrameRate) : 1.0f;  // also not-a-number
  const int64_t rate = std::max<int32_t>(bitRate, 0);
  const uint32_t down = tuning.keyToDeltaDown > 0 ? tuning.keyToDeltaDown : 1;
  const uint32_t up = std::max(tuning.keyToDeltaUp, down);
  DiffBudget b;
  b.frameRate = fps;
  // The key rate is held to the range a file may give; a rate that is not a number counts as 0.
  const float asked = tuning.keyPerSecond;
  b.keyPerSecond = keyRate ? fps : (asked > 0.0f ? std::min(asked, kDiffMaxFrameRate) : 0.0f);
  const float units =
      fps + b.keyPerSecond * static_cast<float>(up) / static_cast<float>(down) - b.keyPerSecond;
  // Bounded before the conversion, so that no value (not a number either) leaves the integer range.
  const float bounded = units >= 1.0f ? std::min(units, 2.0e9f) : 1.0f;
  b.units = std::clamp<int64_t>(static_cast<int64_t>(bounded), 1, std::numeric_limits<int32_t>::max());
  b.deltaBytes = (rate / b.units) / 8;
  b.keyBytes = b.deltaBytes * up / down;
  b.rateBytes = static_cast<int64_t>(static_cast<int16_t>(fps)) * b.deltaBytes;
  return b;
}

}  // namespace Codecs
