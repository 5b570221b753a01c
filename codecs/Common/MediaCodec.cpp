/*
 * Holds the output buffer that encoders share and replaces it when an input needs more room.
 */
#include "codecs/Common/MediaCodec.h"

#include <new>

namespace Codecs {

CMediaCodec::~CMediaCodec() = default;

int64_t CMediaCodec::GetDelay() { return 0; }

uint8_t* CMediaCodec::GetOutput() { return output_.get(); }

int CMediaCodec::GetOutputLength() { return output_ ? outputLength_ : 0; }

bool CMediaCodec::EnsureOutput(int inputLength) {
  const int need = GetMaxOutputSize(inputLength);
  if (output_ && outputCapacity_ >= need) return true;
  output_.reset();
  outputLength_ = 0;
  outputCapacity_ = 0;
  // Reached with a negative need only when no buffer existed, as an existing one passes the
  // capacity test above.
  if (need < 0) return false;
  output_.reset(new (std::nothrow) uint8_t[need > 0 ? need : 1]);
  if (!output_) return false;
  outputCapacity_ = need;
  return true;
}

}  // namespace Codecs
