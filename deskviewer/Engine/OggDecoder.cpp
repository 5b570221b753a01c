/*
 * Turns one Ogg page of Vorbis audio at a time into interleaved 16-bit PCM. decode_init sets up
 * the library objects, feeds them three stored header packets and returns the state that the
 * caller passes to decode_frame and at last to decode_clear. In a frame the bytes pass through the
 * sync layer to a page, through the stream layer to packets, and through the synthesis to
 * fixed-point samples, which CollectPcm converts into a growable block. That block is copied out
 * only when it fits the caller's buffer.
 */
#include "deskviewer/Engine/OggDecoder.h"

#include <tremor/ivorbiscodec.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/core/ByteOrder.h"

namespace DeskViewer {

struct OggDecodeState {
  ogg_stream_state stream;
  vorbis_info info;
  vorbis_comment comment;
  ogg_sync_state sync;
  vorbis_dsp_state dsp;
  vorbis_block block;
  // Both flags tell decode_clear which library objects exist, because a decode_init that fails
  // half-way is cleaned up there too.
  bool dspReady = false;
  bool blockReady = false;
  int16_t interleaved[kOggConversionSamples * 2];  // up to two channels
  // Owned through calloc, realloc and free. The block keeps its grown capacity between frames,
  // while outputUsed starts again at 0.
  uint8_t* output = nullptr;
  size_t outputCapacity = 0;
  size_t outputUsed = 0;
};

namespace {

// Feeds the stored packets to the header reader: false on any refusal or a short store.
bool ReadHeaders(OggDecodeState* s, const uint8_t* stored, size_t size) {
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    // at never passes size, so size - at cannot wrap. With size 10 and a first length of 6, at
    // becomes 10 and the next round stops because 0 < 4.
    if (stored == nullptr || size - at < 4) return false;
    const uint32_t length = platform::LoadBE32(stored + at);
    at += 4;
    if (length > size - at) return false;
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char*>(stored + at);
    packet.bytes = static_cast<long>(length);
    // The library accepts the identification header only from a packet marked as the beginning of
    // the stream.
    packet.b_o_s = i == 0 ? 1 : 0;
    packet.packetno = i;
    if (vorbis_synthesis_headerin(&s->info, &s->comment, &packet) != 0) return false;
    at += length;
  }
  return true;
}

// Appends bytes to the output block, doubling it while it is too small: false when it cannot grow.
bool AppendOutput(OggDecodeState* s, const void* bytes, size_t n) {
  if (s->outputUsed + n > s->outputCapacity) {
    // Starting from at least 1 lets the doubling make progress. From 65535 bytes, a need of 70000
    // gives 131070.
    size_t capacity = std::max<size_t>(s->outputCapacity, 1);
    while (capacity < s->outputUsed + n) capacity *= 2;
    // A failed realloc leaves the old block allocated, so s->output is replaced only after success
    // and decode_clear can still free it.
    auto* grown = static_cast<uint8_t*>(std::realloc(s->output, capacity));
    if (grown == nullptr) return false;
    s->output = grown;
    s->outputCapacity = capacity;
  }
  std::memcpy(s->output + s->outputUsed, bytes, n);
  s->outputUsed += n;
  return true;
}

// Converts every sample the synthesis holds to 16 bits and appends it.
void CollectPcm(OggDecodeState* s) {
  const int channels = std::clamp(s->info.channels, 1, 2);
  ogg_int32_t** pcm = nullptr;
  int available;
  // pcmout only shows the samples that are ready; vorbis_synthesis_read below removes them, and
  // without it this loop would not end.
  while ((available = vorbis_synthesis_pcmout(&s->dsp, &pcm)) > 0) {
    const int n = std::min(available, kOggConversionSamples);
    int16_t* out = s->interleaved;
    for (int i = 0; i < n; ++i) {
      // The shift drops 9 bits of the fixed-point sample. A value of 16777216 becomes 32768 and is
      // clamped to 32767, where a bare cast would wrap to -32768.
      for (int c = 0; c < channels; ++c)
        *out++ = static_cast<int16_t>(std::clamp(pcm[c][i] >> 9, -32768, 32767));
    }
    AppendOutput(s, s->interleaved, static_cast<size_t>(n) * channels * sizeof(int16_t));
    vorbis_synthesis_read(&s->dsp, n);
  }
}

}  // namespace

OggDecodeState* decode_init() { return decode_init(kStoredVorbisHeaders, kStoredVorbisHeadersSize); }

OggDecodeState* decode_init(const uint8_t* storedHeaders, size_t size) {
  // Zeroed, so that nothing is read before it was written.
  auto* s = static_cast<OggDecodeState*>(std::calloc(1, sizeof(OggDecodeState)));
  if (s == nullptr) return nullptr;
  vorbis_info_init(&s->info);
  vorbis_comment_init(&s->comment);
  ogg_sync_init(&s->sync);
  ogg_stream_init(&s->stream, kOggStreamSerial);
  // The headers go first because the synthesis is set up from what they put into info.
  if (!ReadHeaders(s, storedHeaders, size) || vorbis_synthesis_init(&s->dsp, &s->info) != 0) {
    decode_clear(s);
    return nullptr;
  }
  s->dspReady = true;
  if (vorbis_block_init(&s->dsp, &s->block) != 0) {
    decode_clear(s);
    return nullptr;
  }
  s->blockReady = true;
  s->output = static_cast<uint8_t*>(std::calloc(kOggOutputStart, 1));
  if (s->output == nullptr) {
    decode_clear(s);
    return nullptr;
  }
  s->outputCapacity = kOggOutputStart;
  return s;
}

int decode_frame(OggDecodeState* s, const uint8_t* frame, int length, uint8_t* output, int capacity,
                 int* consumed) {
  // Cleared before the checks, so that each early return reports nothing consumed.
  if (consumed != nullptr) *consumed = 0;
  if (s == nullptr || frame == nullptr || length <= 0 || output == nullptr) return 0;
  s->outputUsed = 0;
  if (length >= kOggLargestFrame) return 0;
  // Each frame is framed on its own; the synthesis carries over from frame to frame.
  ogg_sync_reset(&s->sync);
  ogg_stream_reset(&s->stream);
  char* buffer = ogg_sync_buffer(&s->sync, length);
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, frame, static_cast<size_t>(length));
  ogg_sync_wrote(&s->sync, length);
  ogg_page page;
  int r;
  // A negative result means that bytes were skipped to find a page start, so the search goes on; 0
  // means that no whole page is left.
  while ((r = ogg_sync_pageout(&s->sync, &page)) < 0) {
  }
  if (r == 0) return 0;
  if (ogg_stream_pagein(&s->stream, &page) != 0) return 0;
  ogg_packet packet;
  while ((r = ogg_stream_packetout(&s->stream, &packet)) != 0) {
    // A negative result marks a gap in the packets, and later packets of the page can still be
    // decoded.
    if (r < 0) continue;
    if (vorbis_synthesis(&s->block, &packet) == 0) vorbis_synthesis_blockin(&s->dsp, &s->block);
    CollectPcm(s);
  }
  // The output is all or nothing: 5000 bytes of sound for a capacity of 4096 return 0, though the
  // synthesis has already moved on.
  if (s->outputUsed == 0 || capacity < 0 || static_cast<size_t>(capacity) < s->outputUsed) return 0;
  std::memcpy(output, s->output, s->outputUsed);
  if (consumed != nullptr) *consumed = length;
  return static_cast<int>(s->outputUsed);
}

void decode_clear(OggDecodeState* s) {
  if (s == nullptr) return;
  ogg_stream_clear(&s->stream);
  // The block goes before the synthesis it belongs to, and info goes after both because the
  // synthesis still refers to it while being cleared.
  if (s->blockReady) vorbis_block_clear(&s->block);
  if (s->dspReady) vorbis_dsp_clear(&s->dsp);
  vorbis_comment_clear(&s->comment);
  vorbis_info_clear(&s->info);
  ogg_sync_clear(&s->sync);
  std::free(s->output);
  std::free(s);
}

}  // namespace DeskViewer
