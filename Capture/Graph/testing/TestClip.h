#pragma once
// Clip files for the tests of capturing from a clip: an uncompressed AVI with the synthetic
// camera's numbered pictures (RGB24) and, when asked, the synthetic tone (8 kHz mono PCM), which
// the capture graph plays through the platform's file source and AVI splitter.
#include <string>

namespace Capture::Testing {

struct TestClip {
  int width = 160;
  int height = 120;
  int pictures = 10;
  int frameIntervalMs = 100;
  bool sound = true;
};

// Writes the clip to path; false when the file cannot be written.
bool WriteTestClip(const std::string& path, const TestClip& clip);

}  // namespace Capture::Testing
