/*
 * Writes a small AVI whose content is fully determined by the TestClip values, one picture and its
 * share of sound at a time.
 */
#include "Capture/Graph/testing/TestClip.h"

#include <vector>

#include "platform/media/AviFile.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/SyntheticPicture.h"

namespace Capture::Testing {

using namespace platform;

// An existing false return may leave a partial file behind, since nothing here deletes it.
bool WriteTestClip(const std::string& path, const TestClip& clip) {
  const WAVEFORMATEX format = PcmFormat(8000, 1, 16);
  AviWriter writer;
  // A null sound format opens the file for pictures alone.
  if (!writer.Open(path, clip.width, clip.height, static_cast<REFERENCE_TIME>(clip.frameIntervalMs) * 10000,
                   clip.sound ? &format : nullptr))
    return false;
  std::vector<uint8_t> picture(ImageSize24(clip.width, clip.height));
  // Each picture is followed by the sound that plays during it, so the two stay interleaved.
  std::vector<uint8_t> sound(static_cast<size_t>(format.nSamplesPerSec / 1000 * clip.frameIntervalMs) *
                             format.nBlockAlign);
  // Carries the tone's position from one block to the next. At 100 ms per picture each block is
  // 800 samples, or 1600 bytes.
  uint64_t firstSample = 0;
  bool written = true;
  for (int i = 0; i < clip.pictures && written; ++i) {
    DrawSyntheticPicture(picture.data(), picture.size(), MEDIASUBTYPE_RGB24, clip.width, clip.height,
                         static_cast<uint32_t>(i));
    written = writer.AddPicture(picture.data(), static_cast<uint32_t>(picture.size()));
    if (clip.sound && written) {
      FillSyntheticTone(sound.data(), sound.size(), format, firstSample);
      firstSample += sound.size() / format.nBlockAlign;
      written = writer.AddSound(sound.data(), static_cast<uint32_t>(sound.size()));
    }
  }
  // Close comes first in the expression so that it runs even after a failed write.
  return writer.Close() && written;
}

}  // namespace Capture::Testing
