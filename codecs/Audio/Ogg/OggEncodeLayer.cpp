#include <ogg/ogg.h>

#include <memory>
#include <new>

#include "codecs/Audio/Ogg/GrowingBuffer.h"
#include "codecs/Audio/Ogg/OggLayer.h"
#include "codecs/Audio/Ogg/VorbisAnalysis.h"

namespace Codecs {

struct OggEncoderState {
  ~OggEncoderState() {
    if (streamReady) ogg_stream_clear(&stream);
  }

  ogg_stream_state stream{};
  bool streamReady = false;
  VorbisAnalysis vorbis;
  // Page pacing: samples fed but not yet carried by a page.
  int channels = 1;
  int64_t pendingSamples = 0;
  int pageThreshold = 0;
  int64_t lastGranule = 0;
  bool flushFirst = true;
  GrowingBuffer output;
};

OggEncoderState* encode_initialise(const OggSettings& settings) {
  if (settings.channels <= 0) return nullptr;
  std::unique_ptr<OggEncoderState> state(new (std::nothrow) OggEncoderState);
  if (!state || state->vorbis.Open(settings) != 0) return nullptr;
  if (ogg_stream_init(&state->stream, kOggSerialNumber) != 0) return nullptr;
  state->streamReady = true;
  // The headers never travel: the decoder makes its own from the same settings.
  ogg_packet identification, comment, codebooks;
  if (state->vorbis.HeaderOut(&identification, &comment, &codebooks) != 0) return nullptr;
  state->channels = settings.channels;
  state->pageThreshold = settings.pageSamples;
  if (!state->output.Allocate(kOggFrameBytes)) return nullptr;
  return state.release();
}

OggEncoderState* encode_initialise(int channels, int rate, int pageSamples, int managed, int minimum,
                                   int nominal, int maximum, float quality) {
  return encode_initialise(
      OggSettings{channels, rate, pageSamples, managed, minimum, nominal, maximum, quality});
}

namespace {

void FeedPcm(OggEncoderState* s, const uint8_t* pcm, int length) {
  const int channels = s->channels;
  const int samples = length / (channels * 2);
  // Writing no samples would tell Vorbis that the sound has ended.
  if (samples == 0) return;
  float** buffer = vorbis_analysis_buffer(&s->vorbis.Dsp(), samples);
  for (int i = 0; i < samples; ++i) {
    for (int c = 0; c < channels; ++c) {
      const uint8_t* p = pcm + (i * channels + c) * 2;
      const int16_t sample = static_cast<int16_t>(p[0] | (p[1] << 8));
      buffer[c][i] = sample / 32768.0f;
    }
  }
  vorbis_analysis_wrote(&s->vorbis.Dsp(), samples);
  s->pendingSamples += samples;
}

// Moves every finished Vorbis packet into the Ogg stream.
void PacketsIntoStream(OggEncoderState* s) {
  vorbis_dsp_state* dsp = &s->vorbis.Dsp();
  vorbis_block* block = &s->vorbis.Block();
  while (vorbis_analysis_blockout(dsp, block) == 1) {
    vorbis_analysis(block, nullptr);
    vorbis_bitrate_addblock(block);
    ogg_packet packet;
    while (vorbis_bitrate_flushpacket(dsp, &packet) == 1) ogg_stream_packetin(&s->stream, &packet);
  }
}

// The next page to send, or false. A page is forced out once more samples than the threshold
// wait, which bounds the sound delay of a frame.
bool NextPage(OggEncoderState* s, ogg_page* page) {
  if (s->flushFirst) {
    if (ogg_stream_flush(&s->stream, page) != 0) return true;
    s->flushFirst = false;
  }
  PacketsIntoStream(s);
  const int got = s->pendingSamples > s->pageThreshold ? ogg_stream_flush(&s->stream, page)
                                                       : ogg_stream_pageout(&s->stream, page);
  if (got == 0) return false;
  // A page on which no packet ends carries no granule position; its samples leave the count
  // with the page that ends their packet.
  const int64_t granule = ogg_page_granulepos(page);
  if (granule >= 0) {
    s->pendingSamples += s->lastGranule - granule;
    s->lastGranule = granule;
  }
  return true;
}

}  // namespace

int encode_frame(OggEncoderState* state, const uint8_t* pcm, int length, uint8_t** out) {
  if (!state || !pcm || length < 0 || !out) return kOggBadArguments;
  state->output.Clear();
  FeedPcm(state, pcm, length);
  ogg_page page;
  while (NextPage(state, &page)) {
    if (!state->output.Append(page.header, page.header_len)) return kOggHeaderNotKept;
    if (!state->output.Append(page.body, page.body_len)) return kOggBodyNotKept;
  }
  *out = state->output.Data();
  return static_cast<int>(state->output.Used());
}

void encode_clear(OggEncoderState* state) { delete state; }

}  // namespace Codecs
