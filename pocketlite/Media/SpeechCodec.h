#pragma once
// Call sound on the handheld: the speech libraries mvqhi (high rate) and mvqlo (low rate) as the
// audio compressor and decompressor of the handheld media graph, one object per sound subtype:
//
//   subtype  library    mode
//      6     high rate   0
//      7     low rate    0
//      8     high rate  20
//      9     low rate   20
//
// Each library keeps one encoder and one decoder state for the whole program, which its init
// function resets; a wrapper resets its library when it is made and again when it goes, so every
// wrapper starts from a fresh state. The graph has at most one sound chain at a time, so at most
// one wrapper of each direction exists.
#include <cstdint>

namespace PocketLite {

inline constexpr int kSubtypeSpeechHigh = 6;
inline constexpr int kSubtypeSpeechLow = 7;
inline constexpr int kSubtypeSpeechHighMode20 = 8;
inline constexpr int kSubtypeSpeechLowMode20 = 9;

struct SpeechKind {
  bool highRate = false;
  int mode = 0;  // 0 or 20
};

// The subtype of a library and mode (any non-zero mode counts as 20).
int SpeechSubtype(SpeechKind kind);
// The kind of subtypes 6 to 9; false for any other subtype.
bool SpeechKindOfSubtype(int subtype, SpeechKind& kind);

// The handheld graph's codec bases: the subtype each handles, and one coding operation that
// takes PCM or a coded block and fills the output, whose capacity comes in `outputLength` and
// whose used length goes out in it.
class CAudioCompressor {
 public:
  explicit CAudioCompressor(int subtype) : m_nSubtype(subtype) {}
  virtual ~CAudioCompressor() = default;
  CAudioCompressor(const CAudioCompressor&) = delete;
  CAudioCompressor& operator=(const CAudioCompressor&) = delete;
  virtual void Compress(const uint8_t* pcm, int length, uint8_t* output, int* outputLength) = 0;
  int Subtype() const { return m_nSubtype; }

 protected:
  int m_nSubtype;
};

class CAudioDecompressor {
 public:
  explicit CAudioDecompressor(int subtype) : m_nSubtype(subtype) {}
  virtual ~CAudioDecompressor() = default;
  CAudioDecompressor(const CAudioDecompressor&) = delete;
  CAudioDecompressor& operator=(const CAudioDecompressor&) = delete;
  virtual void Decompress(const uint8_t* coded, int length, uint8_t* output, int* outputLength) = 0;
  int Subtype() const { return m_nSubtype; }

 protected:
  int m_nSubtype;
};

// Both wrappers leave the output length unchanged when an argument is missing or the input is
// empty, and report 0 when the library wrote nothing (or claimed more than the capacity), so
// the filters never hand on an empty block.
class CSpeechEncoder : public CAudioCompressor {
 public:
  CSpeechEncoder(bool highRate, int mode);
  ~CSpeechEncoder() override;
  void Compress(const uint8_t* pcm, int length, uint8_t* output, int* outputLength) override;

 private:
  SpeechKind m_Kind;
};

class CSpeechDecoder : public CAudioDecompressor {
 public:
  CSpeechDecoder(bool highRate, int mode);
  ~CSpeechDecoder() override;
  void Decompress(const uint8_t* coded, int length, uint8_t* output, int* outputLength) override;

 private:
  SpeechKind m_Kind;
};

}  // namespace PocketLite
