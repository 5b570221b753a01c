/*
 * Accepts uncompressed 24-bit RGB video, keeps a copy of the latest full picture and passes each
 * one to a process-wide presenter. The copy and the presenter have separate locks that are never
 * held together, so a presenter may call CurrentPicture while it is being run.
 */
#include "platform/media/VideoRenderer.h"

#include <cstring>

#include "platform/media/MediaGuids.h"

namespace platform {
namespace {

std::mutex g_presenterLock;
VideoPresenter g_presenter;

}  // namespace

// The presenter runs under this same lock, so once this returns the old one is no longer running.
// A presenter must not call this itself, or it would deadlock.
void SetVideoPresenter(VideoPresenter presenter) {
  std::lock_guard<std::mutex> hold(g_presenterLock);
  g_presenter = std::move(presenter);
}

HRESULT CVideoRenderer::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CVideoRenderer>(outer, iid, out);
}

CVideoRenderer::CVideoRenderer(IUnknown* outer)
    : CClockedRenderer("video renderer", outer, CLSID_VideoRenderer, u"In") {}

HRESULT CVideoRenderer::CheckMediaType(const CMediaType* type) {
  if (type->majortype != MEDIATYPE_Video || type->subtype != MEDIASUBTYPE_RGB24 ||
      type->formattype != FORMAT_VideoInfo)
    return S_FALSE;
  const BITMAPINFOHEADER* header = VideoBitmapHeader(*type);
  // A negative height is accepted, since it only marks top-row-first order; zero is refused.
  if (header == nullptr || header->biBitCount != 24 || header->biCompression != BI_RGB ||
      header->biWidth <= 0 || header->biHeight == 0)
    return S_FALSE;
  return S_OK;
}

HRESULT CVideoRenderer::DoRenderSample(IMediaSample* sample) {
  const BITMAPINFOHEADER* header = VideoBitmapHeader(InputType());
  BYTE* data = nullptr;
  if (header == nullptr || FAILED(sample->GetPointer(&data))) return S_OK;
  const DWORD needed = ImageSize24(header->biWidth, header->biHeight);
  // A short sample keeps the picture before it.
  if (static_cast<DWORD>(sample->GetActualDataLength()) < needed) return S_OK;
  {
    std::lock_guard<std::mutex> hold(m_pictureLock);
    m_header = *header;
    m_bits.assign(data, data + needed);
  }
  std::lock_guard<std::mutex> hold(g_presenterLock);
  // The data is the sample's own buffer, so a presenter must copy what it wants to keep after
  // returning.
  if (g_presenter) g_presenter(*header, data);
  return S_OK;
}

bool CVideoRenderer::CurrentPicture(BITMAPINFOHEADER* header, std::vector<BYTE>* bits) {
  std::lock_guard<std::mutex> hold(m_pictureLock);
  // Until a full sample has arrived there is no picture, and the outputs stay untouched.
  if (m_bits.empty()) return false;
  *header = m_header;
  *bits = m_bits;
  return true;
}

}  // namespace platform
