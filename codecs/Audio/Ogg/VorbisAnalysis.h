#pragma once
// The analysis (encoding) side of libvorbis for one stream: information record, comment record,
// analysis state and block, set up together and cleared together.
#include <vorbis/codec.h>

#include "codecs/Audio/Ogg/OggSettings.h"

namespace Codecs {

class VorbisAnalysis {
 public:
  VorbisAnalysis() = default;
  VorbisAnalysis(const VorbisAnalysis&) = delete;
  VorbisAnalysis& operator=(const VorbisAnalysis&) = delete;
  ~VorbisAnalysis() { Close(); }

  // 0 on success; on failure nothing stays open.
  int Open(const OggSettings& settings);
  void Close();

  // The identification, comment and codebook packets. They point into this object and stay valid
  // until the next call into it. 0, or kNotReady before the analysis is set up.
  static constexpr int kNotReady = -1;
  int HeaderOut(ogg_packet* identification, ogg_packet* comment, ogg_packet* codebooks);

  vorbis_info& Info() { return info_; }
  vorbis_dsp_state& Dsp() { return dsp_; }
  vorbis_block& Block() { return block_; }

 private:
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  bool infoReady_ = false;
  bool dspReady_ = false;
  bool blockReady_ = false;
};

}  // namespace Codecs
