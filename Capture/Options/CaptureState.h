#pragma once
// The capture state that the control reports through onstate: which media the capture sends
// and captures, computed from the window's flags and what its capture limits allow.
#include <cstdint>

#include "Capture/Options/CaptureLimits.h"

namespace Capture {

struct CaptureStateInputs {
  bool GraphPlaying = false;  // the graph's stopped event is not set
  bool HasUploader = false;
  bool Online = false;
  bool UseVideo = false;                   // video is wanted
  bool UseAudio = false;                   // sound is wanted
  const CCaptureLimits* Limits = nullptr;  // what is allowed; nothing without limits
  bool MediaSendVideo = false;             // the current graph captures video
  bool ShowPreview = false;
  bool FromFile = false;
};

// The onstate bits (PgXCapture.h): sending video and sound (graph playing, online with an
// uploader, the medium wanted and allowed), capturing video and sound (graph playing, wanted
// and allowed), capturing from a clip, and the preview shown while video is captured.
int32_t CaptureStateValue(const CaptureStateInputs& inputs);

}  // namespace Capture
