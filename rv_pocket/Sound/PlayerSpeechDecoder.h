#pragma once
// The handheld player's sound decoder: video-mail sound through the speech libraries, the
// high-rate mvqhi for sound types 1, 3 and 4 and the low-rate mvqlo for type 5, where the
// desktop player uses the speech codecs themselves. In video-mail mode the libraries decode in
// mode 20, which gives the desktop player's PCM byte for byte.
//
// Each library keeps one decoder state for the process: a decoder resets its library when it is
// made and again when it goes, and the loader keeps one decoder at a time.
#include <cstdint>
#include <memory>

#include "codecs/Common/AudioDecoder.h"

namespace RvPocket {

class CPlayerSpeechDecoder : public Codecs::CAudioDecoder {
 public:
  CPlayerSpeechDecoder(bool highRate, bool videoMail);
  ~CPlayerSpeechDecoder() override;

  // PCM bytes now at the start of the PCM buffer (0 when the frame gave none); kInvalidInput for
  // no input, a length of 0 or less, or no PCM buffer, without calling the library.
  int Decode(const uint8_t* data, int length) override;

  bool HighRate() const { return m_bHighRate; }
  int Mode() const { return m_nMode; }

 private:
  bool m_bHighRate;
  int m_nMode;
};

// The loader's sound types on the handheld.
inline constexpr int kAudioTypeSupported = 0;
// Types 6 to 8 pass the loader's type check, but the handheld has no decoder for them.
inline constexpr int kUnsupportedAudioType = -12;
inline constexpr const char* kUnsupportedAudioTypeText = "Refresh. Unsupported audio type.";
// Any type outside 1 to 8, and the uncompressed type 2, which the handheld does not play.
inline constexpr int kUnknownAudioType = -112;
inline constexpr const char* kUnknownAudioTypeText = "Refresh. Unknown audio type.";

// kAudioTypeSupported for types 1, 3, 4 and 5; otherwise one of the two failures above, with the
// loader's text in *text when asked.
int CheckHandheldAudioType(int type, const char** text = nullptr);

// The loader's decoder for a sound type (its maker): null for the types CheckHandheldAudioType
// refuses, or when out of memory.
std::unique_ptr<Codecs::CAudioDecoder> MakeHandheldAudioDecoder(int type, int videoMail);

}  // namespace RvPocket
