#pragma once
// The stream format record of the viewers' media graphs: packed, 25 bytes, never on a wire.
#include <cstdint>

namespace DeskViewer {

inline constexpr uint8_t kFormatHasVideo = 0x01;
inline constexpr uint8_t kFormatHasSound = 0x02;
inline constexpr uint16_t kViewerMediaType = 213;

#pragma pack(push, 1)
struct MediaFormat {
  int32_t valid = 0;  // non-zero when the format is set
  int16_t width = 0;  // pixels; used by their absolute values
  int16_t height = 0;
  uint8_t flags = 0;  // kFormatHasVideo, kFormatHasSound
  uint16_t videoType = 0;
  uint16_t audioType = 0;
  int32_t extra = 0;    // copied into every video sample
  int32_t rate = 0;     // read by the handheld graph only
  int32_t version = 0;  // read by the handheld graph only
};
#pragma pack(pop)
static_assert(sizeof(MediaFormat) == 25, "the format record is 25 bytes");

// The format a started channel plays in this program: 160 x 120 pictures with sound, both of
// type 213, rate 1200.
MediaFormat SiteStreamFormat();
// The talk-back format: sound only, audio type 213, rate 2400.
MediaFormat TalkBackFormat();

}  // namespace DeskViewer
