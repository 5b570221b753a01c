#pragma once
// A clip as the recorder writes one with the difference codec, whose key frames come 15 s apart:
// 16 s of 160x120 pictures at five a second and PCM sound, through the clip-file writer. The
// encoder forces its key frames on the process clock, which steps with the pictures' times here,
// so the clip is made at once. Picture n lights cell n of a 10 x 8 grid of 16 x 15 cells (cell
// n % 80), so a picture tells its own number.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/Choice/CodecChoice.h"
#include "platform/core/Clock.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Sessions/ClipFile/URLSession.h"

namespace Testing {

constexpr int kSparseWidth = 160;
constexpr int kSparseHeight = 120;
constexpr int kSparseColumns = 10;
constexpr int kSparseRows = 8;
constexpr int64_t kSparsePictureMs = 200;
constexpr int64_t kSparseLengthMs = 16000;
// The difference codec's WAVE mode without the scene test (video type 7), PCM sound (type 2).
constexpr int kSparseVideoType = 7;
constexpr int kSparseAudioType = 2;

// Grey, and the lit cell lighter: a change from one picture to the next that the codec codes as
// a difference, not as a new scene (which would make a key frame).
constexpr uint8_t kSparseGrey = 90;
constexpr uint8_t kSparseLit = 200;

// Picture n: grey, with cell n lit.
inline std::vector<uint8_t> SparsePicture(int n) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kSparseWidth) * kSparseHeight * 3, kSparseGrey);
  const int cell = n % (kSparseColumns * kSparseRows);
  const int cellWidth = kSparseWidth / kSparseColumns, cellHeight = kSparseHeight / kSparseRows;
  for (int y = cell / kSparseColumns * cellHeight; y < (cell / kSparseColumns + 1) * cellHeight; ++y)
    for (int x = cell % kSparseColumns * cellWidth; x < (cell % kSparseColumns + 1) * cellWidth; ++x)
      for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * kSparseWidth + x) * 3 + c] = kSparseLit;
  return rgb;
}

// The lit cell of a picture of rows top to bottom (each `stride` bytes, `bytesPerPixel` a pixel).
inline int SparsePictureNumber(const uint8_t* bits, int stride, int bytesPerPixel) {
  const int cellWidth = kSparseWidth / kSparseColumns, cellHeight = kSparseHeight / kSparseRows;
  int best = -1;
  long bestSum = -1;
  for (int cell = 0; cell < kSparseColumns * kSparseRows; ++cell) {
    long sum = 0;
    for (int y = cell / kSparseColumns * cellHeight; y < (cell / kSparseColumns + 1) * cellHeight; ++y)
      for (int x = cell % kSparseColumns * cellWidth; x < (cell % kSparseColumns + 1) * cellWidth; ++x)
        sum += bits[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytesPerPixel];
    if (sum > bestSum) {
      bestSum = sum;
      best = cell;
    }
  }
  return best;
}

// Writes the clip to path; keyTimes receives the times of its key frames. Picture n is stamped
// firstMs + n x kSparsePictureMs, up to firstMs + lengthMs; without frames only the header and
// the streams are written. soundTailMs of sound follow the last picture, so the clip's length
// passes its last picture by that much. Without writeLength the clip is left as a writer stopped
// before it finished leaves one: no length in its header.
inline void WriteSparseKeyClip(const std::string& path, std::vector<int64_t>* keyTimes, int64_t firstMs = 0,
                               int64_t lengthMs = kSparseLengthMs, bool frames = true,
                               int64_t soundTailMs = 0, bool writeLength = true) {
  using namespace Transport;
  int64_t clipTime = firstMs;
  platform::ScopedClockForTesting clock([&clipTime] { return static_cast<uint64_t>(1000000 + clipTime); });
  std::unique_ptr<Codecs::CVideoEncoder> video =
      Codecs::MakeVideoEncoder(kSparseVideoType, kSparseWidth, kSparseHeight, 5.0f, 100000, 1);
  std::unique_ptr<Codecs::CMediaCodec> sound = Codecs::MakeAudioEncoder(kSparseAudioType);
  ASSERT_TRUE(video && sound);

  auto* connect = new CFramePacket(kNetworkVersion);
  auto* streams = new CStreamsProtocolItem("clips", "ref");
  streams->AddItem(
      new CVideoFormatItem(kSparseVideoType, kSparseWidth, kSparseHeight, nullptr, 0, 0, 100000));
  streams->AddItem(new CAudioFormatItem(kSparseAudioType, 1));
  connect->AddItem(streams);
  platform::Event stop;
  ClipSessionOptions options;
  options.sender = true;
  options.url = path.c_str();
  options.stop = &stop;
  options.connectPacket.reset(connect);
  options.fileVersion = kClipFormatRv11;
  CURLSession writer(std::move(options));
  ASSERT_TRUE(writer.IsConnected()) << writer.GetError().GetText();

  // 200 ms of a quiet 500 Hz square wave.
  std::vector<uint8_t> pcm(static_cast<size_t>(kSparsePictureMs) * 16);
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const int16_t sample = (i / 8) % 2 ? 2000 : -2000;
    pcm[2 * i] = static_cast<uint8_t>(sample & 0xFF);
    pcm[2 * i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
  }
  for (int n = 0; frames && clipTime <= firstMs + lengthMs; ++n, clipTime += kSparsePictureMs) {
    const std::vector<uint8_t> picture = SparsePicture(n);
    ASSERT_TRUE(video->Encode(picture.data(), 0)) << n;
    ASSERT_TRUE(sound->Encode(pcm.data(), static_cast<int>(pcm.size()))) << n;
    CFramePacket packet(kNetworkVersion);
    if (video->GetOutputLength() > 0) {
      auto* frame = new CVideoFrameItem(video->GetOutput(), video->GetOutputLength(), video->IsKeyFrame(), 0);
      frame->SetTime(clipTime);
      packet.AddItem(frame);
      if (video->IsKeyFrame()) keyTimes->push_back(clipTime);
    }
    auto* block = new CAudioFrameItem(sound->GetOutput(), sound->GetOutputLength(), 1, 1);
    block->SetTime(clipTime);
    packet.AddItem(block);
    ASSERT_EQ(writer.SendFrame(&packet, &stop), 1) << writer.GetError().GetText();
  }
  for (int64_t tail = kSparsePictureMs; frames && tail <= soundTailMs; tail += kSparsePictureMs) {
    ASSERT_TRUE(sound->Encode(pcm.data(), static_cast<int>(pcm.size())));
    CFramePacket packet(kNetworkVersion);
    auto* block = new CAudioFrameItem(sound->GetOutput(), sound->GetOutputLength(), 1, 1);
    block->SetTime(firstMs + lengthMs + tail);
    packet.AddItem(block);
    ASSERT_EQ(writer.SendFrame(&packet, &stop), 1) << writer.GetError().GetText();
  }
  if (writeLength) writer.Finish();
}

}  // namespace Testing
