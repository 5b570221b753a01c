/*
 * Runs three set-partition coders side by side and joins their words into one budgeted section.
 * Encoding alternates between letting each component fill its writer and letting the multiplexer
 * take those words into the output, until the multiplexer reports the end; the word counts are
 * then written in front. Decoding splits the section into one word list per component first and
 * then decodes the planes one after another. Encoder and decoder of a component work on the same
 * lists, so one object must not run both at once.
 */
#include "codecs/Video/DiffCore/PlaneTreeCoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "kernel/base/Log.h"
#include "platform/core/Clock.h"

namespace Codecs {

// Members are built in declaration order, which this list relies on: the trees come before the
// lists made from them, and the lists before the coders that are given their addresses. With equal
// layouts chroma_ refers to luma_ itself.
CPlaneTreeCoder::CPlaneTreeCoder(const SubbandLayout& lumaLayout, const SubbandLayout& chromaLayout,
                                 int stopThreshold)
    : luma_(lumaLayout),
      ownChroma_(chromaLayout == lumaLayout ? nullptr : std::make_unique<CCoefficientTrees>(chromaLayout)),
      chroma_(ownChroma_ ? *ownChroma_ : luma_),
      lists_{SetPartitionLists(luma_), SetPartitionLists(chroma_), SetPartitionLists(chroma_)},
      writers_{CWordBitWriter(kLumaStepWords), CWordBitWriter(kChromaStepWords),
               CWordBitWriter(kChromaStepWords)},
      encoders_{CSetPartitionEncoder(luma_, kLumaOffset, stopThreshold, &lists_[0]),
                CSetPartitionEncoder(chroma_, 0, stopThreshold, &lists_[1]),
                CSetPartitionEncoder(chroma_, 0, stopThreshold, &lists_[2])},
      decoders_{CSetPartitionDecoder(luma_, kLumaOffset, stopThreshold, &lists_[0]),
                CSetPartitionDecoder(chroma_, 0, stopThreshold, &lists_[1]),
                CSetPartitionDecoder(chroma_, 0, stopThreshold, &lists_[2])} {}

int32_t CPlaneTreeCoder::Encode(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t* output,
                                size_t capacity, int64_t budget) {
  if (!Valid() || !y || !cb || !cr || !output) return kCannotCode;
  if (capacity < kMaxCountHeaderBytes) return kNoRoomForHeader;
  // The data goes behind room for the largest header and is moved up once the counts are known.
  const size_t room = std::min<size_t>(capacity - kMaxCountHeaderBytes, std::numeric_limits<int32_t>::max());
  // The sign is tested before the cast, as a negative budget would otherwise become a huge
  // unsigned one. Room is capped at the int32_t maximum so that the byte count fits the return
  // type.
  const size_t budgetBytes = budget <= 0 ? 0 : std::min<size_t>(static_cast<uint64_t>(budget), room);
  return EncodeComponents(y, cb, cr, output, budgetBytes);
}

int32_t CPlaneTreeCoder::EncodeComponents(const int16_t* y, const int16_t* cb, const int16_t* cr,
                                          uint8_t* output, size_t budgetBytes) {
  const int16_t* planes[kComponentCount] = {y, cb, cr};
  CWordBitWriter* writers[kComponentCount];
  bool done[kComponentCount];
  {
    ZPRKernel::LogScope log("m_pTreeCoder[0]->Init.", ZPRKernel::kLogLevelFrame);
    const uint32_t start = platform::GetTickCount();
    for (int c = 0; c < kComponentCount; ++c) {
      writers_[c].Reset();
      writers[c] = &writers_[c];
      encoders_[c].Init(&writers_[c], planes[c]);
      done[c] = false;
    }
    log.Printf("Timing: %u ms.\n", platform::GetTickCount() - start);
  }
  // The multiplexer gets its writers already reset, and writes behind the space kept for the
  // largest header.
  multiplexer_.Init(writers, output + kMaxCountHeaderBytes, budgetBytes);
  static constexpr uint32_t kStepWords[kComponentCount] = {kLumaStepWords, kChromaStepWords,
                                                           kChromaStepWords};
  do {
    // A step whose words run past the budget ends the section there; one word beyond the room
    // left is as good as a full buffer, which saves coding bits that would be cut away.
    const size_t roomWords = multiplexer_.RoomBytes() / 4;
    // With 4000 bytes left there is room for 1000 words, so luma is limited to 1001 and chroma
    // keeps its 256; with 400 bytes left all three are limited to 101.
    for (int c = 0; c < kComponentCount; ++c)
      writers_[c].SetStepWords(static_cast<uint32_t>(std::min<size_t>(kStepWords[c], roomWords + 1)));
    // The luma step does most of the work; its time goes to the log, at the per-frame level.
    ZPRKernel::LogScope log("m_pTreeCoder[0]->DoNextStep.", ZPRKernel::kLogLevelFrame);
    const uint32_t start = platform::GetTickCount();
    // A coder that has reported its end is not stepped again, while the multiplexer goes on with
    // the other components.
    if (!done[0]) done[0] = !encoders_[0].DoNextStep();
    log.Printf("Timing: %u ms.\n", platform::GetTickCount() - start);
    for (int c = 1; c < kComponentCount; ++c)
      if (!done[c]) done[c] = !encoders_[c].DoNextStep();
  } while (multiplexer_.DoNextStep());

  size_t header = 0;
  // The counts go out in the order Y, Cb, Cr, each directly after the one before, so the header's
  // length is known only after the last.
  for (int c = 0; c < kComponentCount; ++c) header += WriteWordCount(multiplexer_.Count(c), output + header);
  const size_t data = multiplexer_.BytesOutput();
  // Closes the gap between the actual header and the largest one. Source and target can overlap,
  // hence memmove.
  std::memmove(output + header, output + kMaxCountHeaderBytes, data);
  return static_cast<int32_t>(data);
}

bool CPlaneTreeCoder::Decode(int16_t* y, int16_t* cb, int16_t* cr, const uint8_t* section, size_t length) {
  if (!Valid() || !y || !cb || !cr || !section) return false;
  try {
    // Has to succeed before any plane is touched, as the word lists read below come from it.
    if (!demultiplexer_.Distribute(section, length)) return false;
    int16_t* planes[kComponentCount] = {y, cb, cr};
    for (int c = 0; c < kComponentCount; ++c) {
      const std::vector<uint32_t>& words = demultiplexer_.Words(c);
      CWordBitReader reader(words.data(), static_cast<uint32_t>(words.size()));
      decoders_[c].Decode(&reader, planes[c]);
    }
    return true;
  } catch (const std::bad_alloc&) {
    // Planes decoded before the allocation failed keep their coefficients, so the caller must not
    // take them as still zero.
    return false;
  }
}

}  // namespace Codecs
