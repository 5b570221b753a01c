#pragma once
// Turns a whole picture, or a residual already held as colour planes, into a coefficient section
// and back: colour conversion, the multi-level lifting transform and the zero-tree coder.
//
// Planes: the coder works on interleaved planes (Y, Cb, Cr of each pixel side by side) for the
// transform and on three separate planes (Y, then Cb, then Cr, pixel count samples each) for the
// coefficient coder. Reference planes passed in use that separate layout, 3 x pixel count int16.
//
// Results: sizes are bytes of word data (the count header not included); negative values are the
// errors listed with each operation. The optional post-filter of decoded pictures is not applied
// here: the caller runs it on the target after DecodePicture when it wants it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/Common/SubbandLayout.h"
#include "codecs/Video/DiffCore/LiftingTransform.h"
#include "codecs/Video/DiffCore/PlaneCopy.h"
#include "codecs/Video/DiffCore/PlaneTreeCoder.h"

namespace Codecs {

class CWaveletFrameCoder {
 public:
  // format: kPackedPixelFormat or kTwelveBitFormat (converted by the 5-6-5 forms, 2 bytes a pixel).
  // convertOnOutput: DecodePicture converts the decoded planes to pixels.
  // stopThreshold: 0 codes every bit plane, 1 stops one plane early.
  // Sides from 4 to 65535 and up to 2^27 pixels can be coded; a failed allocation leaves the coder
  // unusable (Valid() false) and every operation then fails.
  CWaveletFrameCoder(uint32_t width, uint32_t height, int format, bool convertOnOutput, int stopThreshold);
  CWaveletFrameCoder(const CWaveletFrameCoder&) = delete;
  CWaveletFrameCoder& operator=(const CWaveletFrameCoder&) = delete;

  bool Valid() const;
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t PixelCount() const { return pixelCount_; }

  // The interleaved planes (pixel count x 3 samples): after DecodePlanes, or DecodePicture without
  // conversion, they hold the decoded colour planes; callers may also fill them for EncodePlanes.
  int16_t* InterleavedPlanes() { return interleaved_.empty() ? nullptr : interleaved_.data(); }

  // Codes a picture (pixel count x 3 bytes, rows packed) in plain colour form; with `reference`
  // its planes are subtracted from the coefficients first. kPlanesMissing; kNotCoded (no picture
  // or output, or the coder failed).
  static constexpr int32_t kPlanesMissing = -1;
  static constexpr int32_t kNotCoded = -2;
  int32_t EncodePicture(const uint8_t* picture, uint8_t* output, size_t capacity, int64_t budget,
                        const int16_t* reference);
  // Codes colour planes given interleaved (transformed in place). Results as above.
  int32_t EncodePlanes(int16_t* interleaved, uint8_t* output, size_t capacity, int64_t budget);

  // Decodes a section. With `reference`: a delta frame's planes are added to it and the result
  // stored back (a key frame's planes replace it). Then the inverse transform, and with the
  // convert flag the conversion to `target` (offset or plain form; targetSize bytes).
  // 0, kPlanesMissing, kUndecodable (the section), kBadTarget (missing or too small).
  static constexpr int kUndecodable = -2;
  static constexpr int kBadTarget = -3;
  int DecodePicture(const uint8_t* section, size_t length, uint8_t* target, size_t targetSize,
                    int16_t* reference, bool keyFrame, bool offsetColour);
  // Decodes into the interleaved planes, inverse-transformed, not converted. 0, kPlanesMissing or
  // kUndecodable.
  int DecodePlanes(const uint8_t* section, size_t length);
  // The decoder driver's form of the two above: decodes a section and hands each reconstructed
  // picture row (the three components apart) to `rows`, keeping nothing. 0, kPlanesMissing or
  // kUndecodable.
  int DecodeRows(const uint8_t* section, size_t length, CLiftingTransform::RowSink& rows);
  // Brings reference coefficients up to date from a stored section: a key frame's planes replace
  // them, a delta frame's are added. 0; kNoReference; kKeyUndecodable (also when the planes are
  // missing); kDeltaUndecodable.
  static constexpr int kNoReference = -1;
  static constexpr int kKeyUndecodable = -3;
  static constexpr int kDeltaUndecodable = -4;
  int DecodeReference(const uint8_t* section, size_t length, int16_t* reference, bool previousWasKey);

 private:
  class PixelRows;
  class PlaneRows;

  int16_t* Plane(int component) { return planes_.data() + static_cast<size_t>(component) * pixelCount_; }
  bool DecodeCoefficients(const uint8_t* section, size_t length, int16_t* planes);
  // Decodes a section, brings `reference` up to date as DecodePicture describes and hands the
  // inverse-transformed rows to `rows`. 0, kPlanesMissing or kUndecodable.
  int DecodeToRows(const uint8_t* section, size_t length, int16_t* reference, bool keyFrame,
                   CLiftingTransform::RowSink& rows);
  void Split(const int16_t* interleaved);
  int32_t CodePlanes(uint8_t* output, size_t capacity, int64_t budget);

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t pixelCount_ = 0;
  int format_;
  bool convertOnOutput_;
  std::unique_ptr<CLiftingTransform> transform_;
  std::unique_ptr<CPlaneTreeCoder> treeCoder_;
  std::vector<int16_t> interleaved_;
  std::vector<int16_t> planes_;
  // The coefficient coder writes only the coefficients it finds, so the planes it decodes into
  // must be zero. Each decode leaves them so as it goes; only the encoder's use of the planes
  // leaves other values, and the next decode clears them first.
  bool planesZero_ = false;
};

}  // namespace Codecs
