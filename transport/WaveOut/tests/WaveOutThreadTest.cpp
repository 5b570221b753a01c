// The wave-out thread plays only the newest block, never makes the writer wait for the device,
// plays nothing through an output that could not open, and keeps the volume within its steps.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/core/testing/ReturnsWithin.h"
#include "shared/LogHook.h"
#include "transport/WaveOut/RecordingAudioOutput.h"
#include "transport/WaveOut/WaveOutThread.h"

using namespace Transport;
using Block = std::vector<uint8_t>;

namespace {

int WriteBlock(CWaveOutThread& thread, const Block& block) {
  return thread.Write(block.data(), static_cast<int>(block.size()));
}

}  // namespace

TEST(WaveOutThread, BlocksArrivingDuringPlaybackLeaveOnlyTheNewest) {
  auto owned = std::make_unique<CRecordingAudioOutput>();
  CRecordingAudioOutput* output = owned.get();
  CWaveOutThread thread(std::move(owned));
  ASSERT_EQ(thread.Start(), 1);

  const Block a(300, 0xA), b(500, 0xB), c(200, 0xC);
  output->Hold();
  ASSERT_EQ(WriteBlock(thread, a), 1);
  ASSERT_TRUE(output->WaitForBlocks(1, 5000));  // the device is busy with A

  // The writer does not wait for the busy device: the writes return while the device still holds
  // A, which it does for up to 10 s unless released; a writer that waited for it would still be
  // waiting when the test stops waiting, at half that.
  constexpr uint32_t kWritesWaitMs = 5000;
  int written[2] = {0, 0};
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kWritesWaitMs, [&] {
    written[0] = WriteBlock(thread, b);
    written[1] = WriteBlock(thread, c);
  })) << "the writer waited for the busy device";
  EXPECT_EQ(written[0], 1);
  EXPECT_EQ(written[1], 1);

  output->Release();
  ASSERT_TRUE(output->WaitForBlocks(2, 5000));
  // A block written once C has played comes next: nothing else was left to play before it.
  const Block d(100, 0xD);
  ASSERT_EQ(WriteBlock(thread, d), 1);
  ASSERT_TRUE(output->WaitForBlocks(3, 5000));
  EXPECT_EQ(output->Blocks(), (std::vector<Block>{a, c, d}));
}

TEST(WaveOutThread, WritesBeforeStartPlayOnlyTheLast) {
  auto owned = std::make_unique<CRecordingAudioOutput>();
  CRecordingAudioOutput* output = owned.get();
  CWaveOutThread thread(std::move(owned));
  const Block a(100, 1), b(40, 2);
  EXPECT_EQ(WriteBlock(thread, a), 1);
  EXPECT_EQ(WriteBlock(thread, b), 1);
  EXPECT_EQ(thread.Write(nullptr, 10), 1);  // empty blocks are ignored
  EXPECT_EQ(thread.Write(a.data(), 0), 1);
  ASSERT_EQ(thread.Start(), 1);
  ASSERT_TRUE(output->WaitForBlocks(1, 5000));
  const Block after(60, 3);
  ASSERT_EQ(WriteBlock(thread, after), 1);
  ASSERT_TRUE(output->WaitForBlocks(2, 5000));
  EXPECT_EQ(output->Blocks(), (std::vector<Block>{b, after}));
}

TEST(WaveOutThread, ClosedOutputPlaysNothing) {
  auto output = std::make_shared<CRecordingAudioOutput>(false);
  auto thread = std::make_unique<CWaveOutThread>(std::make_unique<CSharedRecordingOutput>(output));
  EXPECT_EQ(thread->Start(), 0);
  EXPECT_EQ(WriteBlock(*thread, Block(64, 5)), 1);  // still copied, never played
  thread->ApplyVolume();
  // A stop bound far longer than the test waits: the thread had nothing to wait for.
  constexpr uint32_t kStopReturnWaitMs = 20000;
  thread->SetStopWait(3 * kStopReturnWaitMs);
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kStopReturnWaitMs, [&] { thread.reset(); }))
      << "the destruction waited out its stop bound";
  // Ended: anything it would have played or set has reached the output.
  EXPECT_TRUE(output->Blocks().empty());
  EXPECT_TRUE(output->Volumes().empty());
}

TEST(WaveOutThread, VolumeStepsStayWithinZeroToSixteen) {
  auto owned = std::make_unique<CRecordingAudioOutput>();
  CRecordingAudioOutput* output = owned.get();
  CWaveOutThread thread(std::move(owned));
  EXPECT_EQ(thread.GetVolumeStep(), 16);
  ASSERT_EQ(thread.Start(), 1);  // applies the starting step
  struct Step {
    int set, kept;
  };
  const Step steps[] = {{0, 0}, {15, 15}, {20, 16}, {-3, 0}};
  for (const Step& s : steps) {
    thread.SetVolumeStep(s.set);
    EXPECT_EQ(thread.GetVolumeStep(), s.kept);
    thread.ApplyVolume();
  }
  EXPECT_EQ(output->Volumes(), (std::vector<int>{16, 0, 15, 16, 0}));
}

TEST(WaveOutThread, OutputComesFromTheInstalledMaker) {
  std::vector<std::string> scopes;
  Shared::SetLogSink([&](Shared::LogKind kind, const std::string& text) {
    if (kind == Shared::LogKind::Scope) scopes.push_back(text);
  });
  int window = 0;
  void* askedFor = nullptr;
  SetAudioOutputMaker([&](void* w) {
    askedFor = w;
    return std::make_unique<CRecordingAudioOutput>(false);
  });
  {
    CWaveOutThread thread(&window);
    EXPECT_EQ(askedFor, &window);
    EXPECT_EQ(thread.Start(), 0);  // the maker's output is closed
  }
  SetAudioOutputMaker(nullptr);
  Shared::SetLogSink(nullptr);
  EXPECT_EQ(scopes, (std::vector<std::string>{"CWaveOutThread::CWaveOutThread"}));

  // Without a maker, the null output plays (and discards) everything.
  CWaveOutThread silent(&window);
  EXPECT_EQ(silent.Start(), 1);
  EXPECT_EQ(WriteBlock(silent, Block(10, 1)), 1);
}
