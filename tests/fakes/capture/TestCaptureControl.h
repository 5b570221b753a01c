#pragma once
// The test capture control: an in-process server of class PgCapture (the capture control's class
// id) that stands in for the real control while it is missing. Hosts drive it as they drive the
// real one; tests also reach it through ITestCaptureControl to read the calls it recorded, turn
// broadcasting on and fire its event.
//
// Hosted in a window (see platform/comhost), it creates its own child window there; Start, Stop,
// Setup and TogglePreview need that window, get_Options adds "videodevice" and "audiodevice" only
// while it exists, and Setup records the cursor point.
//
// In broadcasting mode Start opens a capture session ("/startc") to the relay named by the
// option "a", with the options "user", "password" and "channel", and sends numbered synthetic
// pictures coded for video type 9 at 160 x 120, at the option "fps" (4 when absent), until Stop.
// After the relay's first acknowledgement it reports onstate 1|4 (sending video); Stop reports 0,
// and so does a broadcast that ends by itself (its session could not open, or dropped). The mode
// is off unless the environment variable kBroadcastVariable is "1" when an object is made, or
// SetBroadcasting turns it on.
//
// Events are fired on the host's thread: the broadcast thread queues its states and posts a
// message to the control's window, whose procedure fires them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"

namespace Fakes {

inline constexpr const char* kBroadcastVariable = "TARVO_TEST_CAPTURE_BROADCAST";

// How long Stop waits for the broadcast thread before leaving it to end by itself.
inline constexpr uint32_t kStopWaitMs = 5000;
// The frame rate when the options give none.
inline constexpr float kDefaultFps = 4.0f;

// {12D3B1FB-DA82-40F6-8987-29B1B4A6E85D}
inline constexpr platform::IID IID_ITestCaptureControl = {
    0x12D3B1FB, 0xDA82, 0x40F6, {0x89, 0x87, 0x29, 0xB1, 0xB4, 0xA6, 0xE8, 0x5D}};

class ITestCaptureControl : public platform::IUnknown {
 public:
  static constexpr const platform::IID& kIid = IID_ITestCaptureControl;
  // Every call of its capture and persistence interfaces, in order: the member's name, with its
  // argument for put_Options ("put_Options <text>") and its point for Setup ("Setup <x>,<y>").
  virtual std::vector<std::string> Calls() = 0;
  virtual void SetBroadcasting(bool on) = 0;
  // Fires onstate with the state at once, on the calling thread.
  virtual platform::HRESULT FireState(int32_t state) = 0;

 protected:
  ~ITestCaptureControl() = default;
};

}  // namespace Fakes
