#pragma once
// How a capture stream makes its encoder by codec id: the codec table's makers
// (codecs/Choice/CodecChoice.h) unless a test gives its own.
#include <functional>
#include <memory>

#include "codecs/Choice/CodecChoice.h"

namespace Transport {

using AudioEncoderMaker = std::function<std::unique_ptr<Codecs::CMediaCodec>(int codecId)>;
using VideoEncoderMaker = std::function<std::unique_ptr<Codecs::CVideoEncoder>(
    int codecId, int width, int height, float frameRate, int bitRate, int colourFlag)>;

}  // namespace Transport
