#include "codecs/Video/Wrappers/DiffEncoderTuning.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "platform/core/Paths.h"

namespace Codecs {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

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

// The key rate is read with at most 255 characters, as a finite number of at least 0.
bool ParseRate(const std::string& text, float& out) {
  const std::string limited = text.substr(0, 255);
  char* end = nullptr;
  const float v = std::strtof(limited.c_str(), &end);
  if (end == limited.c_str() || *end != '\0' || !std::isfinite(v) || v < 0) return false;
  out = v;
  return true;
}

}  // namespace

const char* DiffTuningSection(int mode) { return mode == 1 ? "OBMC" : "WAVE"; }

std::string DiffTuningFile::DefaultPath() { return platform::UserRoot() + "/temp/pgcapture.ini"; }

DiffTuningFile::DiffTuningFile(std::string path) : path_(std::move(path)) {}

void DiffTuningFile::Load() {
  values_.clear();
  ++loads_;
  std::ifstream in(path_);
  std::string line, section;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      section = close == std::string::npos ? "" : Lower(Trim(line.substr(1, close - 1)));
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos || section.empty()) continue;
    // The first value of a key counts, as with the platform's profile calls.
    values_[section].emplace(Lower(Trim(line.substr(0, equals))), Trim(line.substr(equals + 1)));
  }
}

DiffTuning DiffTuningFile::Read(int mode) {
  Stamp now;
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0) {
    now = Stamp{true, st.st_dev, st.st_ino, st.st_size, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
  }
  if (!loaded_ || !(now == stamp_)) {
    stamp_ = now;
    loaded_ = true;
    if (now.exists) {
      Load();
    } else {
      values_.clear();
    }
  }

  DiffTuning t;
  const auto section = values_.find(Lower(DiffTuningSection(mode)));
  if (section == values_.end()) return t;
  auto text = [&](const char* key) -> const std::string* {
    const auto it = section->second.find(Lower(key));
    return it == section->second.end() ? nullptr : &it->second;
  };
  int64_t n = 0;
  if (const std::string* v = text("Fluctuation"); v && ParseCount(*v, n)) t.fluctuation = static_cast<int32_t>(n);
  if (const std::string* v = text("SAD"); v && ParseCount(*v, n)) t.sad = static_cast<int32_t>(n);
  if (const std::string* v = text("KeyPerSecond")) ParseRate(*v, t.keyPerSecond);
  if (const std::string* v = text("dwKeyToDeltaRateUp"); v && ParseCount(*v, n)) t.keyToDeltaUp = static_cast<uint32_t>(n);
  // A zero divisor would divide by zero: it keeps the default.
  if (const std::string* v = text("dwKeyToDeltaRateDown"); v && ParseCount(*v, n) && n > 0)
    t.keyToDeltaDown = static_cast<uint32_t>(n);
  return t;
}

DiffBudget ComputeDiffBudget(float frameRate, int32_t bitRate, const DiffTuning& tuning, bool keyRate) {
  const float fps = (frameRate >= 1.0f) ? std::min(frameRate, 32767.0f) : 1.0f;  // also not-a-number
  const int64_t rate = std::max<int32_t>(bitRate, 0);
  const uint32_t up = tuning.keyToDeltaUp;
  const uint32_t down = tuning.keyToDeltaDown > 0 ? tuning.keyToDeltaDown : 1;
  DiffBudget b;
  b.frameRate = fps;
  b.keyPerSecond = keyRate ? fps : std::max(tuning.keyPerSecond, 0.0f);
  const float units = fps + b.keyPerSecond * static_cast<float>(up) / static_cast<float>(down) - b.keyPerSecond;
  b.units = std::clamp<int64_t>(static_cast<int64_t>(std::min(units, 2.0e9f)), 1, std::numeric_limits<int32_t>::max());
  b.deltaBytes = (rate / b.units) / 8;
  b.keyBytes = b.deltaBytes * up / down;
  b.rateBytes = static_cast<int64_t>(static_cast<int16_t>(fps)) * b.deltaBytes;
  return b;
}

}  // namespace Codecs
