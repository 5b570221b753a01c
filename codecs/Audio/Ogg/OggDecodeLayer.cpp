#include <ogg/ogg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "codecs/Audio/Ogg/GrowingBuffer.h"
#include "codecs/Audio/Ogg/OggLayer.h"
#include "codecs/Audio/Ogg/VorbisAnalysis.h"
#include "codecs/Audio/Ogg/VorbisSampleConversion.h"

namespace Codecs {

struct OggDecoderState {
  ~OggDecoderState() {
    if (blockReady) vorbis_block_clear(&block);
    if (dspReady) vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    ogg_sync_clear(&sync);
    ogg_stream_clear(&stream);
  }

  ogg_stream_state stream{};
  ogg_sync_state sync{};
  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  bool dspReady = false;
  bool blockReady = false;
  int channels = 1;
  // Room for kOggConversionSamples samples of every channel.
  std::unique_ptr<int16_t[]> conversion;
  GrowingBuffer output;
};

namespace {

// Reads the header packets that an encoder with these settings makes (and drops).
bool ReadOwnHeaders(OggDecoderState* s, const OggSettings& settings) {
  VorbisAnalysis maker;
  if (maker.Open(settings) != 0) return false;
  ogg_packet headers[3];
  if (maker.HeaderOut(&headers[0], &headers[1], &headers[2]) != 0) return false;
  for (ogg_packet& header : headers) {
    if (vorbis_synthesis_headerin(&s->info, &s->comment, &header) != 0) return false;
  }
  return true;
}

}  // namespace

OggDecoderState* decode_init(const OggSettings& settings) {
  if (settings.channels <= 0) return nullptr;
  std::unique_ptr<OggDecoderState> state(new (std::nothrow) OggDecoderState);
  if (!state) return nullptr;
  vorbis_info_init(&state->info);
  vorbis_comment_init(&state->comment);
  ogg_sync_init(&state->sync);
  ogg_stream_init(&state->stream, kOggSerialNumber);
  if (!ReadOwnHeaders(state.get(), settings)) return nullptr;
  if (vorbis_synthesis_init(&state->dsp, &state->info) != 0) return nullptr;
  state->dspReady = true;
  if (vorbis_block_init(&state->dsp, &state->block) != 0) return nullptr;
  state->blockReady = true;
  state->channels = state->info.channels;
  state->conversion.reset(new (std::nothrow)
                              int16_t[static_cast<size_t>(kOggConversionSamples) * state->channels]);
  if (!state->conversion || !state->output.Allocate(kOggFrameBytes)) return nullptr;
  return state.release();
}

OggDecoderState* decode_init(int channels, int rate, int pageSamples, int managed, int minimum, int nominal,
                             int maximum, float quality) {
  return decode_init(OggSettings{channels, rate, pageSamples, managed, minimum, nominal, maximum, quality});
}

namespace {

// Converts and collects all sound the synthesis holds; false when the output cannot grow.
bool CollectPcm(OggDecoderState* s) {
  float** pcm = nullptr;
  int available;
  while ((available = vorbis_synthesis_pcmout(&s->dsp, &pcm)) > 0) {
    const int count = std::min(available, kOggConversionSamples);
    int16_t* out = s->conversion.get();
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < s->channels; ++c) *out++ = FloatToPcm16(pcm[c][i]);
    }
    const size_t bytes = static_cast<size_t>(count) * s->channels * sizeof(int16_t);
    // Only the converted samples are consumed; the rest come on the next round.
    vorbis_synthesis_read(&s->dsp, count);
    if (!s->output.Append(s->conversion.get(), bytes)) return false;
  }
  return true;
}

bool DecodePackets(OggDecoderState* s) {
  ogg_packet packet;
  int r;
  while ((r = ogg_stream_packetout(&s->stream, &packet)) != 0) {
    if (r < 0) continue;  // a gap in the page sequence; the next packet is whole again
    if (vorbis_synthesis(&s->block, &packet) == 0) vorbis_synthesis_blockin(&s->dsp, &s->block);
    if (!CollectPcm(s)) return false;
  }
  return true;
}

}  // namespace

int decode_frame(OggDecoderState* state, const uint8_t* data, int length, uint8_t* destination,
                 int capacity) {
  if (!state || !data || length <= 0 || length > kOggFrameBytes) return 0;
  state->output.Clear();
  // Each frame is framed on its own; the synthesis carries over from frame to frame.
  ogg_sync_reset(&state->sync);
  ogg_stream_reset(&state->stream);
  char* buffer = ogg_sync_buffer(&state->sync, length);
  if (!buffer) return 0;
  std::memcpy(buffer, data, length);
  ogg_sync_wrote(&state->sync, length);
  ogg_page page;
  int r;
  while ((r = ogg_sync_pageout(&state->sync, &page)) != 0) {
    if (r < 0) continue;  // bytes skipped before the next page
    // Pages of any other stream are refused by pagein and left out.
    if (ogg_stream_pagein(&state->stream, &page) != 0) continue;
    if (!DecodePackets(state)) return 0;
  }
  const size_t used = state->output.Used();
  if (destination == nullptr || capacity < 0 || used > static_cast<size_t>(capacity)) return 0;
  if (used > 0) std::memcpy(destination, state->output.Data(), used);
  return static_cast<int>(used);
}

void decode_clear(OggDecoderState* state) { delete state; }

}  // namespace Codecs
