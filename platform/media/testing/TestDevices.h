#pragma once
// Capture devices with the faults the capture code branches on, for its tests and this layer's:
// each is a synthetic camera or microphone with one thing changed, listed through a device
// provider so that it is reached as a real device is, through the system device enumerator and
// the capture graph builder.
//
// Cameras (TestCameraOptions presets): a "~Capture" pin that lists no types, an interleaved DV
// pin, a DV camera, an extra "VP" (video port) pin, an analogue input fed by one or two chained
// crossbars, no capture pin at all, top-down pictures (negative height), width 162, YUY2 only, a
// media type changed inside a sample, short and zero-length samples, a Run that fails and a
// device that stops delivering. Names: duplicates, a '"', a name that starts an earlier one and
// one that cannot be read; a device whose binding fails. Microphones that offer only 8000 Hz
// stereo or 11025 Hz mono. And an overlay mixer and a DV decoder, which the system does not have,
// for tests to register under their class ids.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/CaptureInterfaces.h"
#include "platform/media/CrossbarFilter.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"

namespace platform::Testing {

// Every Route of a test camera's crossbars, in order: which crossbar (0 next to the camera), output
// and input.
struct CrossbarRoute {
  int crossbar;
  LONG output;
  LONG input;
};
struct CrossbarRouteLog {
  std::mutex lock;
  std::vector<CrossbarRoute> routes;
};

enum class SampleLength { Full, Half, Zero };

struct TestCameraOptions {
  std::u16string pinName = u"Capture";
  // False: the capture pin's EnumMediaTypes lists nothing (it still connects with its format).
  bool listTypes = true;
  GUID majorType = MEDIATYPE_Video;
  std::vector<SyntheticVideoFormat> formats = CSyntheticCamera::DefaultFormats();
  bool capturePin = true;
  bool videoPortPin = false;
  // 0, 1 or 2 crossbars upstream of an analogue video input pin.
  int crossbars = 0;
  std::shared_ptr<CrossbarRouteLog> routeLog;
  // What Run answers instead of running (S_OK: it runs).
  HRESULT runResult = S_OK;
  // After this many pictures the device delivers nothing more (-1: it goes on).
  int stopAfter = -1;
  // From this picture on (-1: never) pictures come in changeTo, the first carrying the new type.
  int changeTypeAt = -1;
  SyntheticVideoFormat changeTo{MEDIASUBTYPE_RGB24, 320, 240};
  SampleLength length = SampleLength::Full;

  static TestCameraOptions TildeCapturePin();
  static TestCameraOptions InterleavedPin();
  static TestCameraOptions DvCamera();
  static TestCameraOptions VideoPortPin();
  static TestCameraOptions Crossbars(int count, std::shared_ptr<CrossbarRouteLog> log);
  static TestCameraOptions NoCapturePin();
  static TestCameraOptions OnlyFormat(const GUID& subtype, LONG width, LONG height);
};

// A test camera; created anew for every bind.
HRESULT CreateTestCamera(const TestCameraOptions& options, REFIID iid, void** out);
DeviceEntry TestCameraEntry(std::string name, TestCameraOptions options = {});
// A device whose binding fails with result.
DeviceEntry FailingBindEntry(std::string name, HRESULT result);
// A device listed without a readable name.
DeviceEntry UnnamedEntry();

// A microphone offering only the formats given.
HRESULT CreateTestMicrophone(const std::vector<WAVEFORMATEX>& formats, SampleLength length, REFIID iid,
                             void** out);
DeviceEntry TestMicrophoneEntry(std::string name, std::vector<WAVEFORMATEX> formats,
                                SampleLength length = SampleLength::Full);

// The overlay mixer: an input pin for a video port, an output pin, and the DirectDraw object,
// surface and rectangles it was given.
class CFakeOverlayMixer final : public CBaseFilter, public IDDrawExclModeVideo {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  explicit CFakeOverlayMixer(IUnknown* outer);
  ~CFakeOverlayMixer() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;

  HRESULT SetDDrawObject(IDirectDraw* directDraw) override;
  HRESULT GetDDrawObject(IDirectDraw** directDraw, BOOL* external) override;
  HRESULT SetDDrawSurface(IDirectDrawSurface* surface) override;
  HRESULT GetDDrawSurface(IDirectDrawSurface** surface, BOOL* external) override;
  HRESULT SetDrawParameters(const RECT* source, const RECT* target) override;

  RECT Source() const { return m_source; }
  RECT Target() const { return m_target; }

 private:
  CriticalSection m_lock;
  CBasePin* m_input;
  CBasePin* m_output;
  IUnknown* m_directDraw = nullptr;
  IUnknown* m_surface = nullptr;
  RECT m_source{};
  RECT m_target{};
};

// The DV decoder: only its display resolution.
class CFakeDvDecoder final : public CBaseFilter, public IIPDVDec {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  explicit CFakeDvDecoder(IUnknown* outer);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

  HRESULT get_IPDisplay(int* resolution) override;
  HRESULT put_IPDisplay(int resolution) override;

 private:
  CriticalSection m_lock;
  int m_resolution = DVDECODERRESOLUTION_720x480;
};

}  // namespace platform::Testing
