#pragma once
// A clip recorded as a user records one: the capture engine over the synthetic camera and
// microphone (wavelet pictures of 160x120 at 10 per second, PCM sound) sends through its uploader
// into a clip file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Capture/Graph/MediaSources.h"
#include "Capture/Window/testing/HeadlessCaptureHost.h"
#include "platform/com/Runtime.h"
#include "platform/core/Clock.h"

namespace Testing {

// Records about recordMs into clip (an "rvvp:" address); waitMs bounds the engine's start.
inline void RecordSyntheticClip(const std::string& clip, uint64_t recordMs, uint32_t waitMs) {
  ASSERT_TRUE(platform::SUCCEEDED(platform::CoInitializeEx(nullptr, platform::COINIT_MULTITHREADED)));
  {
    Capture::Testing::HeadlessCaptureHost capture;
    capture->SetSettleWait(0);
    capture->SetParams(("fixmedia=\"y\" stype=\"3\" a=\"" + clip +
                        "\" ch=\"clip\" video=\"9\" audio=\"2\" width=\"160\" height=\"120\" fps=\"10\" "
                        "bandwidth=\"200000\" b=\"200000\"")
                           .c_str());
    capture->Start();
    ASSERT_TRUE(capture->Online());
    const uint64_t end = platform::NowMs() + recordMs;
    capture.PumpUntil([&] { return platform::NowMs() >= end; }, waitMs);
  }
  Capture::CMediaSources::Deinit();
  platform::CoUninitialize();
  // Leaving the engine closes the uploader, whose send thread finishes the clip with its duration.
}

}  // namespace Testing
