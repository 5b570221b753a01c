#pragma once
// The renderer the graph's Render gives 24-bit pictures (CLSID_VideoRenderer): it keeps the newest
// picture and hands each one, at its time, to the process's video presenter, which the program
// installs once it has a window to show pictures in. Without a presenter pictures are kept, not
// shown.
#include <functional>
#include <mutex>
#include <vector>

#include "platform/media/ClockedRenderer.h"

namespace platform {

// header: the picture's bitmap header (height < 0: rows top to bottom); bits: its rows, each
// padded to 4 bytes.
using VideoPresenter = std::function<void(const BITMAPINFOHEADER& header, const BYTE* bits)>;

// Installs the presenter for every video renderer of the process; null removes it.
void SetVideoPresenter(VideoPresenter presenter);

class CVideoRenderer final : public CClockedRenderer {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  explicit CVideoRenderer(IUnknown* outer);

  // Accepts uncompressed 24-bit video with a VIDEOINFOHEADER.
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;

  // A copy of the newest picture and its header; false before the first.
  bool CurrentPicture(BITMAPINFOHEADER* header, std::vector<BYTE>* bits);

 private:
  std::mutex m_pictureLock;
  BITMAPINFOHEADER m_header{};
  std::vector<BYTE> m_bits;
};

}  // namespace platform
