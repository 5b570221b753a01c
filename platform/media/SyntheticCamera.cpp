#include "platform/media/SyntheticCamera.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/media/MediaGuids.h"
#include "platform/media/SyntheticPicture.h"

namespace platform {
namespace {

WORD BitsPerPixel(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_RGB24) return 24;
  if (subtype == MEDIASUBTYPE_YUY2) return 16;
  return 24;
}

}  // namespace

CSyntheticVideoPin::CSyntheticVideoPin(CLiveSource* filter, HRESULT* hr, const OLECHAR* pinName,
                                       std::vector<SyntheticVideoFormat> formats,
                                       REFERENCE_TIME frameInterval, const GUID& majorType)
    : CLiveSourceStream("synthetic video", hr, filter, pinName,
                        MakeVideoType(majorType, formats.at(0), frameInterval)),
      m_majorType(majorType),
      m_formats(std::move(formats)) {}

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
  if (info == nullptr) return CMediaType();
  info->AvgTimePerFrame = frameInterval;
  BITMAPINFOHEADER& header = info->bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = format.width;
  header.biHeight = format.height;
  header.biPlanes = 1;
  header.biBitCount = BitsPerPixel(format.subtype);
  header.biCompression = format.subtype == MEDIASUBTYPE_RGB24 ? BI_RGB : format.subtype.Data1;
  header.biSizeImage = PictureBytes(format.subtype, format.width, format.height);
  type.SetTemporalCompression(false);
  type.SetSampleSize(header.biSizeImage);
  return type;
}

std::vector<CMediaType> CSyntheticVideoPin::OfferedFormats() {
  const REFERENCE_TIME interval = Period(Format());
  std::vector<CMediaType> offered;
  for (const SyntheticVideoFormat& format : m_formats)
    offered.push_back(MakeVideoType(m_majorType, format, interval));
  return offered;
}

bool CSyntheticVideoPin::AcceptsFormat(const CMediaType& type) {
  if (type.majortype != m_majorType || type.formattype != FORMAT_VideoInfo) return false;
  if (type.cbFormat < sizeof(VIDEOINFOHEADER) || type.pbFormat == nullptr) return false;
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (info->AvgTimePerFrame <= 0) return false;
  if (header.biWidth < kMinSide || header.biWidth > kMaxSide) return false;
  if (std::abs(header.biHeight) < kMinSide || std::abs(header.biHeight) > kMaxSide) return false;
  return std::any_of(m_formats.begin(), m_formats.end(), [&](const SyntheticVideoFormat& f) {
    return f.subtype == type.subtype && (f.height < 0) == (header.biHeight < 0);
  });
}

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

REFERENCE_TIME CSyntheticVideoPin::Period(const CMediaType& format) {
  const BITMAPINFOHEADER* header = VideoBitmapHeader(format);
  if (header == nullptr) return kDefaultFrameInterval;
  return reinterpret_cast<const VIDEOINFOHEADER*>(format.pbFormat)->AvgTimePerFrame;
}

HRESULT CSyntheticVideoPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  const CMediaType format = Format();
  const BITMAPINFOHEADER* header = VideoBitmapHeader(format);
  if (header == nullptr) return E_FAIL;
  return AskForBuffers(allocator, *properties, 2, static_cast<LONG>(header->biSizeImage));
}

HRESULT CSyntheticVideoPin::FillCapture(IMediaSample* sample, uint64_t sequence, uint64_t,
                                        REFERENCE_TIME start, REFERENCE_TIME stop) {
  const CMediaType format = Format();
  const BITMAPINFOHEADER* header = VideoBitmapHeader(format);
  BYTE* data = nullptr;
  if (header == nullptr || FAILED(sample->GetPointer(&data))) return E_FAIL;
  const LONG length = std::min<LONG>(sample->GetSize(), static_cast<LONG>(header->biSizeImage));
  DrawSyntheticPicture(data, static_cast<size_t>(length), format.subtype, header->biWidth, header->biHeight,
                       static_cast<uint32_t>(sequence));
  WriteSyntheticStamp(data, static_cast<size_t>(length), static_cast<uint32_t>(sequence),
                      start / kUnitsPerMs);
  sample->SetActualDataLength(length);
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  return S_OK;
}

std::vector<SyntheticVideoFormat> CSyntheticCamera::DefaultFormats() {
  std::vector<SyntheticVideoFormat> formats;
  const LONG sizes[][2] = {{320, 240}, {160, 120}, {176, 144}, {352, 288}, {640, 480}};
  for (const GUID& subtype : {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2})
    for (const auto& size : sizes) formats.push_back({subtype, size[0], size[1]});
  return formats;
}

HRESULT CSyntheticCamera::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CSyntheticCamera>(outer, iid, out);
}

CSyntheticCamera::CSyntheticCamera(IUnknown* outer) : CSyntheticCamera(outer, "synthetic camera") {
  new (std::nothrow) CSyntheticVideoPin(this, nullptr, u"Capture", DefaultFormats());
}

CSyntheticCamera::CSyntheticCamera(IUnknown* outer, const char* objectName)
    : CLiveSource(objectName, outer, kClassId) {}

}  // namespace platform
