#pragma once
// A media sample describes its stream and carries one block of that stream's data. The
// data is lent, never owned: a sample handed down a chain is valid for that call only.
#include <cstdint>
#include <memory>

namespace DeskViewer {

inline constexpr int kMajorVideo = 0;
inline constexpr int kMajorAudio = 1;

// Subtypes: the graph's own numbers.
inline constexpr int kSubtypePicture24 = 2;   // 24-bit picture, rows bottom-up
inline constexpr int kSubtypePcm = 5;         // 16-bit mono PCM at 8000 Hz
inline constexpr int kSubtypeTalkBack = 8;    // the target type of the talk-back chain
inline constexpr int kSubtypeWavelet = 10;    // received wavelet pictures; a new sample's default
inline constexpr int kSubtypeOggVorbis = 11;  // received Ogg Vorbis sound

class CMediaSample {
 public:
  virtual ~CMediaSample() = default;
  // A new sample of the same kind: major type, subtype and flag copied, no data.
  virtual std::unique_ptr<CMediaSample> Clone() const;

  int majorType = kMajorVideo;
  int subtype = kSubtypeWavelet;
  uint8_t* data = nullptr;
  int length = 0;
  int flag = 0;  // received video: 1 for a key frame; 1 for every decoded or recorded block
};

class CVideoSample : public CMediaSample {
 public:
  std::unique_ptr<CMediaSample> Clone() const override;

  int16_t width = 0;
  int16_t height = 0;  // a negative height is used by its absolute value
  int32_t extra = 0;   // the stream format's extra value
};

}  // namespace DeskViewer
