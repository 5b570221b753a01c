#pragma once
// The synthetic camera: a live video capture source whose capture pin ("Capture") delivers
// numbered, time-stamped pictures (SyntheticPicture.h), one per frame interval of the graph's
// clock. It offers RGB24 and YUY2 at several sizes and takes any size within its bounds through
// IAMStreamConfig; its default is RGB24 320 x 240 (bottom-up) at 15 frames a second.
//
// Its settings (IDeviceControls) are "Brightness" (-100 to 100, added to every colour sample or
// luma) and "Contrast" (0 to 200 percent, each sample's distance from mid-grey scaled by it).
// They belong to the device, not to one filter of it: every synthetic camera in the process
// draws with them, as every filter of a real camera sees its settings.
#include <atomic>
#include <vector>

#include "platform/media/DeviceControls.h"
#include "platform/media/LiveSource.h"
#include "platform/media/MediaGuids.h"

namespace platform {

struct SyntheticVideoFormat {
  GUID subtype;
  LONG width;
  // Negative: rows top to bottom (RGB24 only).
  LONG height;
};

// The synthetic camera's settings, shared by every synthetic camera in the process.
class SyntheticCameraSettings {
 public:
  static constexpr uint32_t kBrightnessId = 1;
  static constexpr uint32_t kContrastId = 2;
  static constexpr int32_t kDefaultBrightness = 0;
  static constexpr int32_t kDefaultContrast = 100;

  static SyntheticCameraSettings& Shared();
  std::vector<DeviceControl> Controls() const;
  // false for an id that is no control; a value is clamped and rounded to the control's step.
  bool Get(uint32_t id, int32_t* value) const;
  bool Set(uint32_t id, int32_t value);
  // Back to the defaults (tests).
  void Reset();
  // Applies the settings to a picture of the format (RGB24 or YUY2); nothing at the defaults.
  void Apply(BYTE* data, size_t length, const GUID& subtype) const;

 private:
  std::atomic<int32_t> m_brightness{kDefaultBrightness};
  std::atomic<int32_t> m_contrast{kDefaultContrast};
};

class CSyntheticVideoPin : public CLiveSourceStream {
 public:
  static constexpr REFERENCE_TIME kDefaultFrameInterval = kUnitsPerSecond / 15;
  static constexpr LONG kMinSide = 16;
  static constexpr LONG kMaxSide = 4096;
  // The bytes of one DV frame, whatever the size the format names.
  static constexpr DWORD kDvFrameBytes = 120000;

  // formats: the first is the current one. majorType: MEDIATYPE_Video, or MEDIATYPE_Interleaved
  // for a DV camera's single stream.
  CSyntheticVideoPin(CLiveSource* filter, HRESULT* hr, const OLECHAR* pinName,
                     std::vector<SyntheticVideoFormat> formats,
                     REFERENCE_TIME frameInterval = kDefaultFrameInterval,
                     const GUID& majorType = MEDIATYPE_Video);

  // The media type of a format: a VIDEOINFOHEADER with the picture's size and bit depth.
  static CMediaType MakeVideoType(const GUID& majorType, const SyntheticVideoFormat& format,
                                  REFERENCE_TIME frameInterval);
  // The bytes of one picture of the format.
  static DWORD PictureBytes(const GUID& subtype, LONG width, LONG height);

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

 protected:
  std::vector<CMediaType> OfferedFormats() override;
  bool AcceptsFormat(const CMediaType& type) override;
  CMediaType Normalise(const CMediaType& type) override;
  REFERENCE_TIME Period(const CMediaType& format) override;
  HRESULT FillCapture(IMediaSample* sample, uint64_t sequence, uint64_t period, REFERENCE_TIME start,
                      REFERENCE_TIME stop) override;

  GUID m_majorType;
  std::vector<SyntheticVideoFormat> m_formats;
  // Set for the synthetic camera's own pin: its pictures follow the shared settings.
  bool m_followsSettings = false;
  friend class CSyntheticCamera;
};

class CSyntheticCamera : public CLiveSource, public IDeviceControls {
 public:
  // {4F0E2A7B-6C1D-4E38-9B52-7A3D61C0E915}
  static constexpr CLSID kClassId = {
      0x4F0E2A7B, 0x6C1D, 0x4E38, {0x9B, 0x52, 0x7A, 0x3D, 0x61, 0xC0, 0xE9, 0x15}};
  static constexpr const char* kFriendlyName = "Synthetic Camera";

  static std::vector<SyntheticVideoFormat> DefaultFormats();
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);

  // A camera with its capture pin and settings.
  explicit CSyntheticCamera(IUnknown* outer);

  DECLARE_IUNKNOWN
  // IDeviceControls only for the camera itself: a derived camera has no settings.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT GetControls(std::vector<DeviceControl>* controls) override;
  HRESULT GetControlValue(uint32_t id, int32_t* value) override;
  HRESULT SetControlValue(uint32_t id, int32_t value) override;

 protected:
  // A camera without pins, for a derived camera that makes its own.
  CSyntheticCamera(IUnknown* outer, const char* objectName);

 private:
  bool m_hasSettings = false;
};

}  // namespace platform
