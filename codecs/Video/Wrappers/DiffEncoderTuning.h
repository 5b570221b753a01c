#pragma once
// Tuning of the difference encoder: thresholds and key-frame rates that an operator may change
// in a small INI file while the encoder runs, and the per-frame byte budgets derived from them.
//
// The file is "pgcapture.ini" in the folder "temp" under the per-user root folder:
//   [WAVE]            (mode 0 and every mode other than 1)
//   Fluctuation=12
//   SAD=7
//   KeyPerSecond=0.01
//   dwKeyToDeltaRateUp=2
//   dwKeyToDeltaRateDown=1
//   [OBMC]            (mode 1), the same keys
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace Codecs {

// The budgets count frame rates up to this many frames per second (the codec takes the rate's
// 16-bit integer part); a tuning's key rate is held to the same bound.
inline constexpr float kDiffMaxFrameRate = 32767.0f;

struct DiffTuning {
  int32_t fluctuation = 12;    // the codec's fluctuation threshold
  int32_t sad = 7;             // the codec's SAD threshold
  float keyPerSecond = 0.01f;  // key frames per second
  uint32_t keyToDeltaUp = 2;   // a key frame costs up / down delta frames
  uint32_t keyToDeltaDown = 1;
};

// The section a coding mode reads: "OBMC" for mode 1, "WAVE" otherwise.
const char* DiffTuningSection(int mode);

class DiffTuningFile {
 public:
  // The per-user file: <root>/temp/pgcapture.ini.
  static std::string DefaultPath();

  explicit DiffTuningFile(std::string path = DefaultPath());

  // The values of the mode's section, found by the profile rules of INI files. The file is read
  // again only when its size, time or identity changed since the last read. A missing file or
  // key, or a value outside its range, gives the default: thresholds are whole numbers from 0 to
  // 2^31 - 1, the key rate a number from 0 to kDiffMaxFrameRate, up and down whole numbers from 1
  // to 2^31 - 1, and an up below down (a key frame cheaper than a delta frame) gives both defaults.
  DiffTuning Read(int mode);

  // How many times the file was actually read (for tests of the change detection).
  int Loads() const { return loads_; }

 private:
  struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const Stamp&) const = default;
  };

  void Load();

  std::string path_;
  Stamp stamp_;
  bool loaded_ = false;
  int loads_ = 0;
  std::string text_;  // the file as last read; empty when it is missing
};

// The difference encoder's budgets for one frame.
struct DiffBudget {
  float frameRate = 1;     // the frame rate the budgets assume: at least 1
  float keyPerSecond = 0;  // after the key-rate flag
  int64_t units = 1;       // delta-frame units per second, at least 1
  int64_t deltaBytes = 0;  // one unit: the delta-frame budget in bytes
  int64_t keyBytes = 0;    // the key-frame budget: deltaBytes x up / down
  int64_t rateBytes = 0;   // whole frames per second x deltaBytes
};

// units = trunc(frame rate + key per second x up / down - key per second), at least 1;
// deltaBytes = (bit rate / units) / 8. With the key-rate flag every frame is a key frame (key per
// second = frame rate). Frame rates below 1 count as 1 and negative bit rates as 0, so tiny rates
// give budgets of 0 (the codec's shortest frames) and never a wrapped value. Whatever the tuning
// holds, the key rate counts as 0 to kDiffMaxFrameRate (0 when it is not a number), a down of 0
// as 1 and an up below down as down, so the key budget is never below the delta budget.
DiffBudget ComputeDiffBudget(float frameRate, int32_t bitRate, const DiffTuning& tuning, bool keyRate);

}  // namespace Codecs
