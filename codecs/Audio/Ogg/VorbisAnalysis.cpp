/*
 * Builds the libvorbis analysis state in stages, each resting on the one before, and clears it in
 * reverse. One flag per stage lets Close undo a partly finished Open and makes a repeated Close
 * harmless.
 */
#include "codecs/Audio/Ogg/VorbisAnalysis.h"

namespace Codecs {

int VorbisAnalysis::Open(const OggSettings& settings) {
  Close();
  vorbis_comment_init(&comment_);
  int r = SetUpVorbisEncoder(&info_, settings);
  if (r != 0) {
    // SetUpVorbisEncoder has already cleared info_, and infoReady_ is still false, so Close would
    // skip comment_.
    vorbis_comment_clear(&comment_);
    return r;
  }
  infoReady_ = true;
  if ((r = vorbis_analysis_init(&dsp_, &info_)) != 0) {
    Close();
    return r;
  }
  dspReady_ = true;
  if ((r = vorbis_block_init(&dsp_, &block_)) != 0) {
    Close();
    return r;
  }
  blockReady_ = true;
  return 0;
}

void VorbisAnalysis::Close() {
  if (blockReady_) vorbis_block_clear(&block_);
  if (dspReady_) vorbis_dsp_clear(&dsp_);
  if (infoReady_) {
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
  }
  blockReady_ = dspReady_ = infoReady_ = false;
}

int VorbisAnalysis::HeaderOut(ogg_packet* identification, ogg_packet* comment, ogg_packet* codebooks) {
  if (!dspReady_) return kNotReady;
  return vorbis_analysis_headerout(&dsp_, &comment_, identification, comment, codebooks);
}

}  // namespace Codecs
