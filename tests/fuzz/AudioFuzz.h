#pragma once
// The input layout of the sound decoder harnesses and the seeds they start from:
//   options (1: the harness's own), then the coded frames as records.
// The first frames are decoded, each as the player decodes the sound of one audio frame item.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "codecs/Common/AudioDecoder.h"
#include "codecs/Common/MediaCodec.h"
#include "tests/fuzz/FuzzSupport.h"

namespace Testing {

using AudioDecoderMaker = std::function<std::unique_ptr<Codecs::CAudioDecoder>(uint8_t options)>;

// Decodes the input's frames with a decoder the maker makes (none: nothing to do).
void DecodeAudioInput(const uint8_t* data, size_t size, const AudioDecoderMaker& make);

// A seed of what `encoder` makes of `blocks` blocks of the synthetic microphone's sound, each
// `blockBytes` bytes of 16-bit PCM at 8000 samples per second.
std::string AudioSeed(Codecs::CMediaCodec& encoder, uint8_t options, int blocks, int blockBytes);

}  // namespace Testing
