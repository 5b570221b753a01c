/*
 * Feeds each speech frame to one of two process-wide libraries, picked by a flag fixed at
 * construction, and leaves the PCM in the base class's buffer. The maker runs the type check
 * first, so the refused types touch no library.
 */
#include "rv_pocket/Sound/PlayerSpeechDecoder.h"

#include <new>

#include "outside/mvqhi/MvqHi.h"
#include "outside/mvqlo/MvqLo.h"

namespace RvPocket {
namespace {

constexpr int kVideoMailMode = 20;

void ResetLibrary(bool highRate) { highRate ? DecodeInitHi() : DecodeInitLo(); }

}  // namespace

CPlayerSpeechDecoder::CPlayerSpeechDecoder(bool highRate, bool videoMail)
    : m_bHighRate(highRate), m_nMode(videoMail ? kVideoMailMode : 0) {
  ResetLibrary(highRate);
}

CPlayerSpeechDecoder::~CPlayerSpeechDecoder() { ResetLibrary(m_bHighRate); }

int CPlayerSpeechDecoder::Decode(const uint8_t* data, int length) {
  if (data == nullptr || length <= 0 || GetPcmBuffer() == nullptr) return kInvalidInput;
  const auto decode = m_bHighRate ? DecodeHi : DecodeLo;
  const uint32_t capacity = static_cast<uint32_t>(GetPcmCapacity());
  const uint32_t bytes = decode(m_nMode, data, static_cast<uint32_t>(length), GetPcmBuffer(), capacity);
  // A count above the capacity, which includes a negative code read as unsigned, becomes 0, so a
  // caller that copies the returned number of bytes stays inside the buffer.
  return bytes <= capacity ? static_cast<int>(bytes) : 0;
}

int CheckHandheldAudioType(int type, const char** text) {
  int result = kAudioTypeSupported;
  const char* reason = nullptr;
  if (type == 1 || type == 3 || type == 4 || type == 5) {
    result = kAudioTypeSupported;
  } else if (type >= 6 && type <= 8) {
    result = kUnsupportedAudioType;
    reason = kUnsupportedAudioTypeText;
  } else {
    result = kUnknownAudioType;
    reason = kUnknownAudioTypeText;
  }
  if (text) *text = reason;
  return result;
}

std::unique_ptr<Codecs::CAudioDecoder> MakeHandheldAudioDecoder(int type, int videoMail) {
  if (CheckHandheldAudioType(type) != kAudioTypeSupported) return nullptr;
  // After the check just 1, 3, 4 and 5 are left, so "not 5" is enough to select the high-rate
  // library.
  std::unique_ptr<CPlayerSpeechDecoder> decoder(new (std::nothrow)
                                                    CPlayerSpeechDecoder(type != 5, videoMail != 0));
  // Returning null here also destroys a decoder that got no PCM buffer.
  if (!decoder || decoder->GetPcmCapacity() == 0) return nullptr;
  return decoder;
}

}  // namespace RvPocket
