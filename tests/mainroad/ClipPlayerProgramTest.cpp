// A clip recorded through the capture engine's uploader plays in the clip player program
// (`rvvplay --headless`), found through the clip type's registry keys: the picture it shows at
// 0 s and the one it shows after a seek to the clip's middle carry the camera's frame numbers of
// those times (the synthetic camera's white row moves one row a picture, ten pictures a second).
// In a clip of the difference codec, whose key frames come 15 s apart, a seek anywhere goes on
// from the time asked for with that time's picture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

#include "TarvoXIE/FileSource/ClipSourceRegistration.h"
#include "platform/gdi/Png.h"
#include "platform/gdi/Surface.h"
#include "tests/mainroad/RecordedClip.h"
#include "tests/mainroad/SparseKeyClip.h"
#include "transport/Packet/FixedItems.h"

namespace {

constexpr uint32_t kWaitMs = 10000;
constexpr uint64_t kRecordMs = 4000;
constexpr int kHeight = 120;
constexpr int64_t kPictureMs = 100;
// Rows the white row may be off: the camera's pictures are timed by a loaded machine's clock.
constexpr int kRowSlack = 8;
// A camera that falls behind its clock drops the pictures it missed, and its row moves one row
// a picture delivered: between two times the row may lag the pictures' count by up to this
// share of them, never lead it.
constexpr int kMostDroppedShare = 2;
// How far after the time asked for a seek may land: the first picture at or after it, which a
// loaded machine's camera may have sent late.
constexpr int64_t kLandingSlackMs = 500;

struct PlayerRun {
  int status = -1;
  std::string output;  // standard output, then standard error
};

// Runs the player headless with the arguments; what it printed and its exit status. `output`
// sends standard output elsewhere (">/dev/full"), standard error still read.
PlayerRun Player(const std::string& arguments, const std::string& output = "") {
  PlayerRun run;
  const std::string command =
      std::string("TARVO_SOUND_OUT=none '") + RVVPLAY + "' --headless " + arguments + " 2>&1 " + output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  run.status = pclose(pipe);
  return run;
}

int64_t Number(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return -1;
  return std::stoll(match[1]);
}

// The picture number a sparse clip's shot shows.
int ShotNumber(const std::string& png) {
  std::shared_ptr<platform::Surface> picture = platform::ReadPng(png);
  if (!picture || picture->Width() != Testing::kSparseWidth) return -1;
  return Testing::SparsePictureNumber(picture->Bits(), static_cast<int>(picture->Stride()),
                                      picture->BytesPerPixel());
}

// The white row of a shot, counted from its top.
int WhiteRow(const std::string& png) {
  std::shared_ptr<platform::Surface> shot = platform::ReadPng(png);
  if (!shot) return -1;
  int best = -1;
  long bestSum = -1;
  for (int y = 0; y < shot->Height(); ++y) {
    const uint8_t* row = shot->Bits() + shot->Stride() * static_cast<size_t>(y);
    long sum = 0;
    for (int x = 0; x < shot->Width() * shot->BytesPerPixel(); ++x) sum += row[x];
    if (sum > bestSum) {
      bestSum = sum;
      best = y;
    }
  }
  return best;
}

// Whether the row moved from `from` to `to` by about `pictures` rows, whichever way the camera
// moves its row, less any pictures the camera dropped.
bool RowMovedBy(int from, int to, int pictures) {
  for (int moved : {(to - from + kHeight) % kHeight, (from - to + kHeight) % kHeight}) {
    if (moved <= pictures + kRowSlack && moved >= pictures - pictures / kMostDroppedShare - kRowSlack)
      return true;
  }
  return false;
}

TEST(ClipPlayerProgram, ShowsTheRightPicturesAtTheStartAndAfterASeekToTheMiddle) {
  std::string folder = ::testing::TempDir() + "rvvplayXXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string clip = "rvvp:" + folder + "/recorded.rvv";
  ASSERT_NO_FATAL_FAILURE(::Testing::RecordSyntheticClip(clip, kRecordMs, kWaitMs));
  ASSERT_EQ(TarvoXIE::RegisterClipType("rvvplay \"%L\""), platform::S_OK);

  const std::string first = folder + "/start.png";
  const PlayerRun start = Player("--shot 0 '" + first + "' '" + clip + "'");
  ASSERT_EQ(start.status, 0) << start.output;
  const int64_t firstAt = Number(start.output, "shot .* at (\\d+) ms");
  ASSERT_GE(firstAt, 0) << start.output;
  // The player looks for the shot's picture between its own naps: on a busy machine a few
  // pictures may have followed the first by then, and the shot tells the time of the one taken.
  EXPECT_LT(firstAt, 1000);

  // The recorded clip's header may not carry its length: a run to the end tells it.
  const PlayerRun whole = Player("'" + clip + "'");
  ASSERT_EQ(whole.status, 0) << whole.output;
  const int64_t duration = Number(whole.output, "played to \\d+ ms of (\\d+) ms");
  ASSERT_GE(duration, 2000) << whole.output;
  // At the end the position is the clip's length.
  const int64_t playedTo = Number(whole.output, "played to (\\d+) ms of");
  EXPECT_EQ(playedTo, duration) << whole.output;
  EXPECT_NE(whole.output.find(", ended"), std::string::npos) << whole.output;

  const std::string middle = folder + "/middle.png";
  const double half = static_cast<double>(duration) / 2000;
  const PlayerRun seek = Player("--seek " + std::to_string(half) + " --shot " + std::to_string(half) + " '" +
                                middle + "' '" + clip + "'");
  ASSERT_EQ(seek.status, 0) << seek.output;
  const int64_t landed = Number(seek.output, "landed at (\\d+) ms");
  const int64_t middleAt = Number(seek.output, "shot .* at (\\d+) ms");
  ASSERT_GE(landed, 0) << seek.output;
  // The seek holds: playing goes on from the time asked for, not from an earlier key frame, with
  // the first picture at or after that time (a camera late on a loaded machine may leave a gap).
  EXPECT_GE(landed, static_cast<int64_t>(half * 1000)) << seek.output;
  EXPECT_LT(landed, static_cast<int64_t>(half * 1000) + kLandingSlackMs) << seek.output;
  // The shot is taken at the first picture shown at or after the middle; a loaded machine may show
  // it late, so it is only asked to come before the clip's end (its rows tell whether the picture
  // is the one of its time).
  EXPECT_GE(middleAt, duration / 2 - 1000) << seek.output;
  EXPECT_LT(middleAt, duration) << seek.output;

  const int startRow = WhiteRow(first);
  const int middleRow = WhiteRow(middle);
  ASSERT_GE(startRow, 0);
  ASSERT_GE(middleRow, 0);
  const int pictures = static_cast<int>((middleAt - firstAt) / kPictureMs);
  EXPECT_TRUE(RowMovedBy(startRow, middleRow, pictures))
      << "rows " << startRow << " and " << middleRow << " for " << pictures << " pictures apart";

  // A failed run leaves its clip and shots to look at.
  if (HasFailure()) return;
  for (const std::string& file : {first, middle, folder + "/recorded.rvv"}) std::remove(file.c_str());
  rmdir(folder.c_str());
}

// Seeks back and on in a clip whose only key frames are at its start and at 15 s: each lands at
// the time asked for and shows that time's picture, decoded from the key frame before it; played
// on from the last seek, the clip ends at its length.
TEST(ClipPlayerProgram, SeeksInAClipWithKeyFramesFarApartGoOnFromTheTimeAskedFor) {
  std::string folder = ::testing::TempDir() + "rvvsparseXXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string clip = folder + "/sparse.rvv";
  std::vector<int64_t> keyTimes;
  ASSERT_NO_FATAL_FAILURE(Testing::WriteSparseKeyClip(clip, &keyTimes));
  // The codec starts with two key frames; the recorder marks the first and the one 15 s on.
  ASSERT_EQ(keyTimes, (std::vector<int64_t>{0, 200, 15200}));

  std::vector<std::string> shots;
  for (const int seconds : {2, 5, 10, 14}) {
    SCOPED_TRACE(seconds);
    const std::string shot = folder + "/at-" + std::to_string(seconds) + ".png";
    shots.push_back(shot);
    const std::string at = std::to_string(seconds);
    // The last run has no shot: it plays on to the clip's end.
    const std::string shotArgs = seconds == 14 ? "" : "--shot " + at + " '" + shot + "' ";
    const PlayerRun run = Player("--seek " + at + " " + shotArgs + "'" + clip + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const int64_t landed = Number(run.output, "landed at (\\d+) ms");
    EXPECT_GE(landed, seconds * 1000) << run.output;
    EXPECT_LT(landed, seconds * 1000 + Testing::kSparsePictureMs) << run.output;
    if (seconds == 14) {
      EXPECT_EQ(Number(run.output, "played to (\\d+) ms of"), Testing::kSparseLengthMs) << run.output;
      EXPECT_EQ(Number(run.output, "played to \\d+ ms of (\\d+) ms"), Testing::kSparseLengthMs)
          << run.output;
      EXPECT_NE(run.output.find(", ended"), std::string::npos) << run.output;
      continue;
    }
    const int64_t shotAt = Number(run.output, "shot .* at (\\d+) ms");
    ASSERT_GE(shotAt, seconds * 1000) << run.output;
    std::shared_ptr<platform::Surface> picture = platform::ReadPng(shot);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->Width(), Testing::kSparseWidth);
    // The shot is taken at the first look after its time: its picture is that time's or, on a
    // busy machine, a later one up to the one the shot's time tells, never one from before.
    const int number = Testing::SparsePictureNumber(picture->Bits(), static_cast<int>(picture->Stride()),
                                                     picture->BytesPerPixel());
    EXPECT_GE(number * Testing::kSparsePictureMs, seconds * 1000) << "shot at " << shotAt << " ms";
    EXPECT_LE(number * Testing::kSparsePictureMs, shotAt) << "shot at " << shotAt << " ms";
  }

  if (HasFailure()) return;
  for (const std::string& file : shots) std::remove(file.c_str());
  std::remove(clip.c_str());
  rmdir(folder.c_str());
}

// A clip whose first picture is stamped 180 ms, as a camera that took a moment to start records
// one, and whose sound goes on 400 ms after its last picture: play, seeks and shots all tell the
// clip's own times, and each time told is that of the picture shown. A seek at or after the last
// picture (before the clip's length or past it) lands on that picture at once and says so.
TEST(ClipPlayerProgram, PlaySeeksAndShotsTellTheClipsOwnTimeOfThePictureShown) {
  constexpr int64_t kFirstMs = 180;
  constexpr int64_t kLengthMs = 9000;
  constexpr int64_t kLastMs = kFirstMs + kLengthMs;  // the 46th picture (number 45)
  constexpr int64_t kSoundTailMs = 400;
  std::string folder = ::testing::TempDir() + "rvvstampsXXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string clip = folder + "/late-start.rvv";
  std::vector<int64_t> keyTimes;
  ASSERT_NO_FATAL_FAILURE(
      Testing::WriteSparseKeyClip(clip, &keyTimes, kFirstMs, kLengthMs, true, kSoundTailMs));
  const std::string shot = folder + "/shot.png";

  const struct {
    const char* what;
    std::string arguments;
    int64_t landedAt;  // -1: no seek
    int64_t shotAt;    // the time of the picture the shot shows
    bool saysLastPicture;
  } cases[] = {
      {"plain play: a shot at 4.9 s shows the picture stamped 4980 ms", "--shot 4.9", -1, 4980, false},
      {"a seek lands at the first picture at or after its time", "--seek 5.119 --shot 5.119", 5180, 5180,
       false},
      {"a seek to 0 lands at the first picture, not the one after", "--seek 0 --shot 0", kFirstMs, kFirstMs,
       false},
      {"a seek past the end lands at the last picture", "--seek 30 --shot 16", kLastMs, kLastMs, true},
      {"a seek between the last picture and the length lands at the last picture", "--seek 9.38 --shot 9.38",
       kLastMs, kLastMs, true},
      // The run is far shorter than the 9 s of playing on from the first picture, after which the
      // seek comes: only a landing shown at once, not one found by playing on, ends in time. The
      // run ends with its shot, so the room left for a slow machine costs nothing.
      {"a seek past the end shows the last picture at once, within a run under half the clip",
       "--seek 30 --seconds 4 --shot 16", kLastMs, kLastMs, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(shot.c_str());
    const PlayerRun run = Player(c.arguments + " '" + shot + "' '" + clip + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    if (c.landedAt >= 0) {
      EXPECT_EQ(Number(run.output, "landed at (\\d+) ms"), c.landedAt) << run.output;
    }
    EXPECT_EQ(run.output.find("the last picture") != std::string::npos, c.saysLastPicture) << run.output;
    // The shot's time is that of its picture, and the picture is the one stamped with it.
    EXPECT_EQ(Number(run.output, "shot .* at (\\d+) ms"), c.shotAt) << run.output;
    EXPECT_EQ(ShotNumber(shot), static_cast<int>((c.shotAt - kFirstMs) / Testing::kSparsePictureMs))
        << run.output;
  }

  if (HasFailure()) return;
  std::filesystem::remove_all(folder);
}

// What a headless run could not write fails it, naming the file or standard output with the
// system's reason: a shot into a missing folder, or the run's report on a full standard output
// (where seeks landed and shots were taken is what the run was asked for).
TEST(ClipPlayerProgram, AShotOrAReportThatCannotBeWrittenFailsWithItsReason) {
  std::string folder = ::testing::TempDir() + "rvvwritesXXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string clip = folder + "/clip.rvv";
  std::vector<int64_t> keyTimes;
  ASSERT_NO_FATAL_FAILURE(Testing::WriteSparseKeyClip(clip, &keyTimes, 0, 2000, true, 0));
  const std::string missing = folder + "/missing/shot.png";
  const struct {
    const char* what;
    std::string arguments;
    std::string output;
    std::string said;
  } cases[] = {
      {"a shot into a missing folder", "--shot 0.5 '" + missing + "'", "", missing + ": No such file or directory"},
      {"the report on a full standard output", "--shot 0.5 '" + folder + "/shot.png'", ">/dev/full",
       "standard output: No space left on device"},
      {"a plain run's report on a full standard output", "--seconds 1", ">/dev/full",
       "standard output: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PlayerRun run = Player(c.arguments + " '" + clip + "'", c.output);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
  }
  if (HasFailure()) return;
  std::filesystem::remove_all(folder);
}

// A clip cut short (the first half of its file) plays what it holds and reports where play
// stopped; one that holds only its header shows nothing and says so at once. Both end with 3.
TEST(ClipPlayerProgram, AClipThatEndsEarlyOrHoldsNoPictureSaysSoAndFails) {
  std::string folder = ::testing::TempDir() + "rvvshortXXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string whole = folder + "/whole.rvv";
  const std::string empty = folder + "/empty.rvv";
  std::vector<int64_t> keyTimes;
  ASSERT_NO_FATAL_FAILURE(Testing::WriteSparseKeyClip(whole, &keyTimes, 0, 4000));
  ASSERT_NO_FATAL_FAILURE(Testing::WriteSparseKeyClip(empty, &keyTimes, 0, 4000, false));
  const uintmax_t headerSize = std::filesystem::file_size(empty);
  const uintmax_t wholeSize = std::filesystem::file_size(whole);
  ASSERT_LT(headerSize, wholeSize / 4);

  const struct {
    const char* what;
    uintmax_t keep;
    const char* arguments;
    const char* says;
  } cases[] = {
      {"the first half", wholeSize / 2, "", "ended early"},
      {"the header alone", headerSize, "", "holds no picture"},
      // Past its bytes but within the header's length: it lands on the last picture it holds.
      {"the first half, sought past its bytes", wholeSize / 2, "--seek 3 ", "ended early"},
      {"the first half, sought past its length", wholeSize / 2, "--seek 6 ", "ended early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = folder + "/cut.rvv";
    std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, c.keep);
    const PlayerRun run = Player(c.arguments + ("'" + cut + "'"));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    // The clip's header still gives its whole length; play stopped well before it.
    EXPECT_EQ(Number(run.output, "played to \\d+ ms of (\\d+) ms"), 4000) << run.output;
    const int64_t playedTo = Number(run.output, "played to (\\d+) ms of");
    EXPECT_GE(playedTo, 0) << run.output;
    EXPECT_LT(playedTo, 3000) << run.output;
    // After a seek, where it ended is the clip's own time of the last picture it holds, the one
    // the seek landed on, not the time the seek asked for.
    if (*c.arguments != '\0') {
      EXPECT_EQ(Number(run.output, "landed at (\\d+) ms, the last picture"), playedTo) << run.output;
    }
  }

  if (HasFailure()) return;
  std::filesystem::remove_all(folder);
}

// Where each record of a clip file ends, from the first one after its last marker on (the offset
// of that record's length first). Empty when the file holds no marker or its records do not run
// to its end.
std::vector<uintmax_t> RecordsFromTheLastMarker(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string marker(reinterpret_cast<const char*>(Transport::CMarkerItem::kBytes),
                           sizeof Transport::CMarkerItem::kBytes);
  const size_t found = bytes.rfind(marker);
  if (found == std::string::npos) return {};
  std::vector<uintmax_t> ends{found + marker.size()};
  for (uintmax_t at = ends.back(); at < bytes.size();) {
    if (bytes.size() - at < 4) return {};
    const auto* length = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    at += 4 + (uintmax_t{length[0]} << 24 | uintmax_t{length[1]} << 16 | uintmax_t{length[2]} << 8 | length[3]);
    if (at > bytes.size()) return {};
    ends.push_back(at);
  }
  return ends;
}

// A clip of 4 s whose file is cut inside a picture, so that play stops at the picture before it,
// soon after the player's first picture: the clip's end may come before the player seeks. A seek
// lands on the first picture at or after its time, or on the last whole picture when none comes
// (in the clip's last second or past its length too); the player then tells the clip's own time
// of that picture, says the clip ended early with the loader's reason, and ends 3. A clip cut
// inside its first key frame holds no picture and says so.
TEST(ClipPlayerProgram, ASeekInACutClipLandsOnItsLastWholePictureAndSaysItEndedEarly) {
  constexpr int64_t kLengthMs = 4000;
  std::string folder = ::testing::TempDir() + "rvvcutseekXXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string whole = folder + "/whole.rvv";
  std::vector<int64_t> keyTimes;
  ASSERT_NO_FATAL_FAILURE(Testing::WriteSparseKeyClip(whole, &keyTimes, 0, kLengthMs));
  ASSERT_EQ(keyTimes, (std::vector<int64_t>{0, 200}));
  // The clip's last marker is the one before its first picture; a record follows for each picture.
  const std::vector<uintmax_t> ends = RecordsFromTheLastMarker(whole);
  ASSERT_EQ(ends.size(), static_cast<size_t>(kLengthMs / Testing::kSparsePictureMs + 2));
  // Inside the record of picture n.
  auto inside = [&ends](size_t n) { return ends[n] + (ends[n + 1] - ends[n]) / 2; };

  const struct {
    const char* what;
    uintmax_t keep;
    int64_t lastMs;  // the clip time of the last whole picture; -1: none
  } cuts[] = {
      {"cut inside the first key frame", inside(0), -1},
      {"cut inside the key frame at 200 ms", inside(1), 0},
      {"cut inside the picture at 400 ms", inside(2), 200},
      {"cut inside the picture at 2400 ms", inside(12), 2200},
  };
  const int64_t seeks[] = {100, 2000, 3500, 30000};
  const std::string cut = folder + "/cut.rvv";
  for (const auto& c : cuts) {
    std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, c.keep);
    for (const int64_t seekMs : seeks) {
      SCOPED_TRACE(std::string(c.what) + ", sought to " + std::to_string(seekMs) + " ms");
      const PlayerRun run = Player("--seek " + std::to_string(seekMs / 1000.0) + " '" + cut + "'");
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3) << run.output;
      if (c.lastMs < 0) {
        EXPECT_TRUE(std::regex_search(run.output, std::regex("holds no picture: \\S"))) << run.output;
        EXPECT_EQ(run.output.find("landed"), std::string::npos) << run.output;
        continue;
      }
      if (seekMs <= c.lastMs) {
        const int64_t first = (seekMs + Testing::kSparsePictureMs - 1) / Testing::kSparsePictureMs *
                              Testing::kSparsePictureMs;
        EXPECT_EQ(Number(run.output, "landed at (\\d+) ms\n"), first) << run.output;
      } else {
        EXPECT_EQ(Number(run.output, "landed at (\\d+) ms, the last picture"), c.lastMs) << run.output;
      }
      EXPECT_EQ(Number(run.output, "played to (\\d+) ms of 4000 ms, ended early\n"), c.lastMs) << run.output;
      const std::regex reason("ended at " + std::to_string(c.lastMs) + " ms, before its length of 4000 ms: \\S");
      EXPECT_TRUE(std::regex_search(run.output, reason)) << run.output;
    }
  }

  if (HasFailure()) return;
  std::filesystem::remove_all(folder);
}

// A clip whose writer was stopped before it wrote the length into its header: seeks are judged
// against the pictures the clip holds, not against how much of it was read when the seek came.
TEST(ClipPlayerProgram, AClipWithoutALengthInItsHeaderIsSoughtByThePicturesItHolds) {
  constexpr int64_t kLengthMs = 4000;
  std::string folder = ::testing::TempDir() + "rvvnolengthXXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string clip = folder + "/unfinished.rvv";
  std::vector<int64_t> keyTimes;
  ASSERT_NO_FATAL_FAILURE(Testing::WriteSparseKeyClip(clip, &keyTimes, 0, kLengthMs, true, 0, false));
  const std::string shot = folder + "/shot.png";

  const struct {
    const char* arguments;
    int64_t landedAt;
    bool saysLastPicture;
  } cases[] = {
      {"--seek 2 --shot 2", 2000, false},
      {"--seek 3.4 --shot 3.4", 3400, false},
      {"--seek 30 --shot 30", kLengthMs, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::remove(shot.c_str());
    const PlayerRun run = Player(std::string(c.arguments) + " '" + shot + "' '" + clip + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Number(run.output, "landed at (\\d+) ms"), c.landedAt) << run.output;
    EXPECT_EQ(run.output.find("the last picture") != std::string::npos, c.saysLastPicture) << run.output;
    EXPECT_EQ(ShotNumber(shot), static_cast<int>(c.landedAt / Testing::kSparsePictureMs)) << run.output;
  }

  if (HasFailure()) return;
  std::filesystem::remove_all(folder);
}

// A seek goes from the key frame before the time asked for to that time as fast as the pictures
// decode, whether or not the header gives the clip's length: without a length the player does not
// play up to the time asked for in real time. A run given less time than real time would take to
// get there (12 s from the key frame at 0) lands on the time asked for and shows its picture;
// the budget leaves room for a slow machine or a sanitizer build, and costs nothing when the
// shot comes sooner, as the run ends with it.
TEST(ClipPlayerProgram, ASeekInAClipWithoutItsLengthDecodesForwardAtOnce) {
  std::string folder = ::testing::TempDir() + "rvvseekfastXXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string unfinished = folder + "/unfinished.rvv";
  const std::string whole = folder + "/whole.rvv";
  std::vector<int64_t> keyTimes;
  ASSERT_NO_FATAL_FAILURE(
      Testing::WriteSparseKeyClip(unfinished, &keyTimes, 0, Testing::kSparseLengthMs, true, 0, false));
  ASSERT_NO_FATAL_FAILURE(Testing::WriteSparseKeyClip(whole, &keyTimes, 0, Testing::kSparseLengthMs));
  const std::string shot = folder + "/shot.png";
  // Well short of the 12 s and 16 s real time would need.
  constexpr int kSeekBudgetSeconds = 6;
  for (const std::string& clip : {unfinished, whole}) {
    for (const char* seek : {"12", "30"}) {
      SCOPED_TRACE(clip + " --seek " + seek);
      std::remove(shot.c_str());
      const PlayerRun run =
          Player(std::string("--seek ") + seek + " --shot " + seek + " '" + shot + "' --seconds " +
                 std::to_string(kSeekBudgetSeconds) + " '" + clip + "'");
      EXPECT_EQ(run.status, 0) << run.output;
      const int64_t landing = std::min<int64_t>(std::stoll(seek) * 1000, Testing::kSparseLengthMs);
      EXPECT_EQ(Number(run.output, "landed at (\\d+) ms"), landing) << run.output;
      // The pictures number their cells, which come round again after the last.
      EXPECT_EQ(ShotNumber(shot), static_cast<int>(landing / Testing::kSparsePictureMs) %
                                      (Testing::kSparseColumns * Testing::kSparseRows))
          << run.output;
    }
  }

  if (HasFailure()) return;
  std::filesystem::remove_all(folder);
}

// A clip whose stored picture size is damaged past any a codec takes (160x120 made 23290x23160)
// is refused at once with the reason, not played as silence until the run's time is up: in its
// header it is no clip the player can read (1); in its format record the loader stops there and
// the clip holds no picture (3).
TEST(ClipPlayerProgram, AClipWithADamagedPictureSizeIsRefusedWithItsReason) {
  std::string folder = ::testing::TempDir() + "rvvdamagedXXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string clip = folder + "/damaged.rvv";
  std::vector<int64_t> keyTimes;
  ASSERT_NO_FATAL_FAILURE(Testing::WriteSparseKeyClip(clip, &keyTimes, 0, 4000));
  std::string written;
  {
    std::ifstream in(clip, std::ios::binary);
    written.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The size as the format items store it, 160 then 120, big-endian; the first is the header's.
  const std::string size("\x00\xa0\x00\x78", 4);
  const size_t header = written.find(size);
  ASSERT_NE(header, std::string::npos);
  ASSERT_NE(written.find(size, header + 1), std::string::npos);
  const struct {
    bool inHeader;
    int exitCode;
    const char* says;
  } cases[] = {
      {true, 1, "The picture size 23290x23160 is beyond 4096x4096"},
      {false, 3, "holds no picture: Refresh. Invalid picture size 23290 x 23160"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::string bytes = written;
    for (size_t at = c.inHeader ? header : bytes.find(size, header + 1); at != std::string::npos;
         at = c.inHeader ? std::string::npos : bytes.find(size, at + 1))
      for (size_t i = at; i < at + 3; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    std::ofstream(clip, std::ios::binary | std::ios::trunc) << bytes;
    const PlayerRun run = Player("'" + clip + "'");
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }

  if (HasFailure()) return;
  std::filesystem::remove_all(folder);
}

// A clip whose second half is overwritten with bytes that are no frames: the loader stops
// there. The player says where, with the loader's reason after its own words, and ends with 3.
TEST(ClipPlayerProgram, AClipTheLoaderStopsEarlySaysTheLoadersReason) {
  std::string folder = ::testing::TempDir() + "rvvrefusedXXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string clip = folder + "/refused.rvv";
  std::vector<int64_t> keyTimes;
  ASSERT_NO_FATAL_FAILURE(Testing::WriteSparseKeyClip(clip, &keyTimes, 0, 4000));
  {
    std::fstream file(clip, std::ios::in | std::ios::out | std::ios::binary);
    const auto size = static_cast<std::streamoff>(std::filesystem::file_size(clip));
    file.seekp(size / 2);
    for (std::streamoff i = size / 2; i < size; ++i) file.put(static_cast<char>(i * 37 % 251));
  }
  const PlayerRun run = Player("'" + clip + "'");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3) << run.output;
  EXPECT_NE(run.output.find("ended early"), std::string::npos) << run.output;
  // "... before its length of 4000 ms: REASON", the reason in the loader's words.
  const std::regex reason("before its length of 4000 ms: \\S");
  EXPECT_TRUE(std::regex_search(run.output, reason)) << run.output;
  EXPECT_LE(Number(run.output, "played to (\\d+) ms of"), 2500) << run.output;

  if (HasFailure()) return;
  std::filesystem::remove_all(folder);
}

}  // namespace
