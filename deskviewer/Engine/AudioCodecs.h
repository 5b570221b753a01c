#pragma once
// The sound codecs of the media graph, each for one subtype.
#include <cstdint>

#include "deskviewer/Engine/MediaSample.h"
#include "deskviewer/Engine/OggDecoder.h"

namespace DeskViewer {

class CAudioDecompressor {
 public:
  explicit CAudioDecompressor(int subtype) : m_nSubtype(subtype) {}
  virtual ~CAudioDecompressor() = default;
  // Decodes `in` into `out`; outLength: the capacity in, the bytes written out (0 for nothing).
  virtual void Decompress(const uint8_t* in, int inLength, uint8_t* out, int& outLength) = 0;
  int GetSubtype() const { return m_nSubtype; }

 private:
  int m_nSubtype;
};

class CAudioCompressor {
 public:
  explicit CAudioCompressor(int subtype) : m_nSubtype(subtype) {}
  virtual ~CAudioCompressor() = default;
  virtual void Compress(const uint8_t* in, int inLength, uint8_t* out, int& outLength) = 0;
  int GetSubtype() const { return m_nSubtype; }

 private:
  int m_nSubtype;
};

// PCM passes unchanged (as much as the output holds).
class CPcmDecompressor : public CAudioDecompressor {
 public:
  CPcmDecompressor() : CAudioDecompressor(kSubtypePcm) {}
  void Decompress(const uint8_t* in, int inLength, uint8_t* out, int& outLength) override;
};

class CPcmCompressor : public CAudioCompressor {
 public:
  CPcmCompressor() : CAudioCompressor(kSubtypePcm) {}
  void Compress(const uint8_t* in, int inLength, uint8_t* out, int& outLength) override;
};

// Ogg Vorbis frames (subtype 11) to PCM.
class COGGAudioDecompressor : public CAudioDecompressor {
 public:
  COGGAudioDecompressor();
  ~COGGAudioDecompressor() override;
  void Decompress(const uint8_t* in, int inLength, uint8_t* out, int& outLength) override;
  bool IsReady() const { return m_pState != nullptr; }

 private:
  OggDecodeState* m_pState;
};

}  // namespace DeskViewer
