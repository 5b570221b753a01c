/*
 * Produces numbered test pictures as if a camera had captured them, with brightness and contrast
 * that can be changed while it runs. The filter's control methods write to one settings object for
 * the whole process, and a pin that follows the settings reads it for every picture. On the pin's
 * side, formats are offered, checked and normalised first; buffer sizes and drawing then rely on
 * the picture size stored in the current format.
 */
#include "platform/media/SyntheticCamera.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/media/MediaGuids.h"
#include "platform/media/SyntheticPicture.h"

namespace platform {
namespace {

// Subtypes other than RGB24 and YUY2 also get 24; their size does not come from this value but
// from the fixed length in PictureBytes.
WORD BitsPerPixel(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_RGB24) return 24;
  if (subtype == MEDIASUBTYPE_YUY2) return 16;
  return 24;
}

// Takes minimum, maximum and step in that order, then the default and the current value.
DeviceControl IntegerControl(uint32_t id, const char* name, int32_t minimum, int32_t maximum, int32_t step,
                             int32_t defaultValue, int32_t value) {
  DeviceControl control;
  control.id = id;
  control.name = name;
  control.minimum = minimum;
  control.maximum = maximum;
  control.step = step;
  control.defaultValue = defaultValue;
  control.value = value;
  return control;
}

DeviceControl BrightnessControl(int32_t value) {
  return IntegerControl(SyntheticCameraSettings::kBrightnessId, "Brightness", -100, 100, 1,
                        SyntheticCameraSettings::kDefaultBrightness, value);
}

DeviceControl ContrastControl(int32_t value) {
  return IntegerControl(SyntheticCameraSettings::kContrastId, "Contrast", 0, 200, 10,
                        SyntheticCameraSettings::kDefaultContrast, value);
}

}  // namespace

// Allocated once and not deleted, so the reference stays valid even while static objects are
// destroyed at process exit.
SyntheticCameraSettings& SyntheticCameraSettings::Shared() {
  static SyntheticCameraSettings* settings = new SyntheticCameraSettings;
  return *settings;
}

std::vector<DeviceControl> SyntheticCameraSettings::Controls() const {
  return {BrightnessControl(m_brightness.load()), ContrastControl(m_contrast.load())};
}

// Needs a non-null value pointer, which GetControlValue checks. An unknown id leaves it untouched.
bool SyntheticCameraSettings::Get(uint32_t id, int32_t* value) const {
  switch (id) {
    case kBrightnessId: *value = m_brightness.load(); return true;
    case kContrastId: *value = m_contrast.load(); return true;
    default: return false;
  }
}

bool SyntheticCameraSettings::Set(uint32_t id, int32_t value) {
  switch (id) {
    // The control is built only to supply its limits and step; its own value of 0 plays no part in
    // what is stored, since the new value is passed separately.
    case kBrightnessId: m_brightness = RoundToControlStep(BrightnessControl(0), value); return true;
    case kContrastId: m_contrast = RoundToControlStep(ContrastControl(0), value); return true;
    default: return false;
  }
}

void SyntheticCameraSettings::Reset() {
  m_brightness = kDefaultBrightness;
  m_contrast = kDefaultContrast;
}

void SyntheticCameraSettings::Apply(BYTE* data, size_t length, const GUID& subtype) const {
  // Read once per picture, so a change made meanwhile cannot split one picture between two looks.
  // At the defaults the data is left as drawn.
  const int32_t brightness = m_brightness.load();
  const int32_t contrast = m_contrast.load();
  if (data == nullptr || (brightness == kDefaultBrightness && contrast == kDefaultContrast)) return;
  BYTE table[256];
  for (int sample = 0; sample < 256; ++sample)
    table[sample] = static_cast<BYTE>(std::clamp(128 + (sample - 128) * contrast / 100 + brightness, 0, 255));
  // Data of any other subtype passes unchanged, as its bytes are not plain samples.
  if (subtype == MEDIASUBTYPE_RGB24) {
    for (size_t i = 0; i < length; ++i) data[i] = table[data[i]];
  } else if (subtype == MEDIASUBTYPE_YUY2) {
    // Luma only (the even bytes): the colours stay.
    for (size_t i = 0; i < length; i += 2) data[i] = table[data[i]];
  }
}

// The first format becomes the pin's initial type, so the list must not be empty: at(0) throws
// otherwise. The base is initialised before the members, so it reads formats before they are moved
// away.
CSyntheticVideoPin::CSyntheticVideoPin(CLiveSource* filter, HRESULT* hr, const OLECHAR* pinName,
                                       std::vector<SyntheticVideoFormat> formats,
                                       REFERENCE_TIME frameInterval, const GUID& majorType)
    : CLiveSourceStream("synthetic video", hr, filter, pinName,
                        MakeVideoType(majorType, formats.at(0), frameInterval)),
      m_majorType(majorType),
      m_formats(std::move(formats)) {}

// YUY2 takes two bytes per pixel: 160 x 120 gives 38400. The magnitudes are used because a
// negative height only states the row order. For the remaining subtypes the size is fixed,
// whatever the width and height.
DWORD CSyntheticVideoPin::PictureBytes(const GUID& subtype, LONG width, LONG height) {
  if (subtype == MEDIASUBTYPE_RGB24) return ImageSize24(width, height);
  if (subtype == MEDIASUBTYPE_YUY2) return static_cast<DWORD>(std::abs(width) * 2 * std::abs(height));
  return kDvFrameBytes;
}

CMediaType CSyntheticVideoPin::MakeVideoType(const GUID& majorType, const SyntheticVideoFormat& format,
                                             REFERENCE_TIME frameInterval) {
  CMediaType type(majorType);
  type.SetSubtype(&format.subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  // Without memory for the format block the caller gets an empty type, not a half-filled one.
  if (info == nullptr) return CMediaType();
  info->AvgTimePerFrame = frameInterval;
  BITMAPINFOHEADER& header = info->bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = format.width;
  header.biHeight = format.height;
  header.biPlanes = 1;
  header.biBitCount = BitsPerPixel(format.subtype);
  // For subtypes other than RGB24 the first field of the GUID serves as the compression code, as
  // is usual for FOURCC subtypes.
  header.biCompression = format.subtype == MEDIASUBTYPE_RGB24 ? BI_RGB : format.subtype.Data1;
  header.biSizeImage = PictureBytes(format.subtype, format.width, format.height);
  // Each picture is complete in itself, which is also why FillCapture marks every sample as a sync
  // point.
  type.SetTemporalCompression(false);
  type.SetSampleSize(header.biSizeImage);
  return type;
}

std::vector<CMediaType> CSyntheticVideoPin::OfferedFormats() {
  // Each offer carries the current format's frame interval, so a changed rate shows in the whole
  // list.
  const REFERENCE_TIME interval = Period(Format());
  std::vector<CMediaType> offered;
  for (const SyntheticVideoFormat& format : m_formats)
    offered.push_back(MakeVideoType(m_majorType, format, interval));
  return offered;
}

// The size need not be a listed one: any within the side limits passes if some listed format has
// the same subtype and row order. The block's length is checked before it is read as a
// VIDEOINFOHEADER.
bool CSyntheticVideoPin::AcceptsFormat(const CMediaType& type) {
  if (type.majortype != m_majorType || type.formattype != FORMAT_VideoInfo) return false;
  if (type.cbFormat < sizeof(VIDEOINFOHEADER) || type.pbFormat == nullptr) return false;
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  const BITMAPINFOHEADER& header = info->bmiHeader;
  // The interval becomes the capture period, so zero or less cannot be used.
  if (info->AvgTimePerFrame <= 0) return false;
  if (header.biWidth < kMinSide || header.biWidth > kMaxSide) return false;
  // Limits the magnitude, as a negative height means rows stored top down.
  if (std::abs(header.biHeight) < kMinSide || std::abs(header.biHeight) > kMaxSide) return false;
  return std::any_of(m_formats.begin(), m_formats.end(), [&](const SyntheticVideoFormat& f) {
    return f.subtype == type.subtype && (f.height < 0) == (header.biHeight < 0);
  });
}

// Works the dependent fields out again from subtype and size instead of keeping the sender's,
// because DecideBufferSize and FillCapture take the picture's length from biSizeImage. YUY2 at 320
// x 240 always ends up with 153600 bytes. A type without a full video header comes back as it was.
CMediaType CSyntheticVideoPin::Normalise(const CMediaType& type) {
  CMediaType normal = type;
  if (normal.formattype != FORMAT_VideoInfo || normal.cbFormat < sizeof(VIDEOINFOHEADER)) return normal;
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(normal.pbFormat);
  BITMAPINFOHEADER& header = info->bmiHeader;
  header.biBitCount = BitsPerPixel(normal.subtype);
  header.biSizeImage = PictureBytes(normal.subtype, header.biWidth, header.biHeight);
  normal.SetSampleSize(header.biSizeImage);
  return normal;
}

// Falls back to the default interval when the format has no video header to read.
REFERENCE_TIME CSyntheticVideoPin::Period(const CMediaType& format) {
  const BITMAPINFOHEADER* header = VideoBitmapHeader(format);
  if (header == nullptr) return kDefaultFrameInterval;
  return reinterpret_cast<const VIDEOINFOHEADER*>(format.pbFormat)->AvgTimePerFrame;
}

HRESULT CSyntheticVideoPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  const CMediaType format = Format();
  const BITMAPINFOHEADER* header = VideoBitmapHeader(format);
  if (header == nullptr) return E_FAIL;
  // The buffer size is that of one whole picture in the current format.
  return AskForBuffers(allocator, *properties, 2, static_cast<LONG>(header->biSizeImage));
}

HRESULT CSyntheticVideoPin::FillCapture(IMediaSample* sample, uint64_t sequence, uint64_t,
                                        REFERENCE_TIME start, REFERENCE_TIME stop) {
  // A copy taken for this picture, so drawing, settings and stamp all work on the same format.
  const CMediaType format = Format();
  const BITMAPINFOHEADER* header = VideoBitmapHeader(format);
  BYTE* data = nullptr;
  if (header == nullptr || FAILED(sample->GetPointer(&data))) return E_FAIL;
  // The smaller of the two keeps the writes inside the buffer when it is shorter than the picture.
  const LONG length = std::min<LONG>(sample->GetSize(), static_cast<LONG>(header->biSizeImage));
  DrawSyntheticPicture(data, static_cast<size_t>(length), format.subtype, header->biWidth, header->biHeight,
                       static_cast<uint32_t>(sequence));
  if (m_followsSettings) SyntheticCameraSettings::Shared().Apply(data, static_cast<size_t>(length), format.subtype);
  // Stamped after the settings are applied, so brightness and contrast cannot alter the stamp. The
  // time goes in as milliseconds: 330,000 units of 100 ns become 33.
  WriteSyntheticStamp(data, static_cast<size_t>(length), static_cast<uint32_t>(sequence),
                      start / kUnitsPerMs);
  sample->SetActualDataLength(length);
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  return S_OK;
}

std::vector<SyntheticVideoFormat> CSyntheticCamera::DefaultFormats() {
  std::vector<SyntheticVideoFormat> formats;
  // Five sizes in two subtypes make ten formats, with RGB24 at 320 x 240 first and therefore the
  // initial one. All heights are positive, so AcceptsFormat refuses top-down pictures for this
  // list.
  const LONG sizes[][2] = {{320, 240}, {160, 120}, {176, 144}, {352, 288}, {640, 480}};
  for (const GUID& subtype : {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2})
    for (const auto& size : sizes) formats.push_back({subtype, size[0], size[1]});
  return formats;
}

HRESULT CSyntheticCamera::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CSyntheticCamera>(outer, iid, out);
}

CSyntheticCamera::CSyntheticCamera(IUnknown* outer) : CSyntheticCamera(outer, "synthetic camera") {
  // The pointer is not kept here: a CSourceStream adds itself to its filter, and CSource deletes
  // the pins it still has. If the allocation fails, the camera simply has no such pin.
  auto* pin = new (std::nothrow) CSyntheticVideoPin(this, nullptr, u"Capture", DefaultFormats());
  if (pin != nullptr) pin->m_followsSettings = true;
  m_hasSettings = true;
}

HRESULT CSyntheticCamera::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // A camera built without settings does not reveal the interface, so clients see no controls they
  // could not use.
  if (iid == IID_IDeviceControls && m_hasSettings) return GetInterface(static_cast<IDeviceControls*>(this), out);
  return CLiveSource::NonDelegatingQueryInterface(iid, out);
}

// The values belong to the process, not to this filter: a change through one camera shows in every
// other that follows the settings.
HRESULT CSyntheticCamera::GetControls(std::vector<DeviceControl>* controls) {
  if (controls == nullptr) return E_POINTER;
  *controls = SyntheticCameraSettings::Shared().Controls();
  return S_OK;
}

HRESULT CSyntheticCamera::GetControlValue(uint32_t id, int32_t* value) {
  if (value == nullptr) return E_POINTER;
  return SyntheticCameraSettings::Shared().Get(id, value) ? S_OK : E_INVALIDARG;
}

HRESULT CSyntheticCamera::SetControlValue(uint32_t id, int32_t value) {
  return SyntheticCameraSettings::Shared().Set(id, value) ? S_OK : E_INVALIDARG;
}

// Sets up the filter without a pin; the constructor above delegates here, then adds the pin and
// turns the settings on.
CSyntheticCamera::CSyntheticCamera(IUnknown* outer, const char* objectName)
    : CLiveSource(objectName, outer, kClassId) {}

}  // namespace platform
