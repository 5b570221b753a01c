// The player's video decoder maker: the codec table's, with the loader's usual texts.
#include "codecs/Choice/CodecChoice.h"
#include "transport/Loader/LoaderFactories.h"

namespace Transport {

std::unique_ptr<Codecs::CVideoDecoder> MakeVideoDecoder(int type, int width, int height, int wordSwap,
                                                        Shared::CErrorText&) {
  return Codecs::MakeVideoDecoder(type, width, height, wordSwap);
}

}  // namespace Transport
