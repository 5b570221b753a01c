#pragma once
// The codec ids that travel as a stream's audio type and video type in its format items. The
// capture side makes its encoders by these ids and the player its decoders.

namespace Codecs {

namespace CodecId {
constexpr int kAudioLpcB = 1;  // also 3 and 4
constexpr int kAudioPcm = 2;
constexpr int kAudioLpcA = 5;
constexpr int kAudioOgg16000 = 6;
constexpr int kAudioOgg8000 = 7;
constexpr int kAudioOgg32000 = 8;
constexpr int kLastAudio = 8;

constexpr int kVideoMpeg4 = 3;
constexpr int kVideoWavelet = 9;  // the ZPR encoder on the capture side
constexpr int kLastVideo = 9;
}  // namespace CodecId

enum class AudioCodecKind { None, LpcA, LpcB, Pcm, OggVorbis };

struct AudioCodecInfo {
  AudioCodecKind kind = AudioCodecKind::None;
  int bitRate = 0;  // nominal bits per second of the Ogg Vorbis types, 0 for the others
};

enum class VideoCodecKind { None, DifferenceWave, DifferenceObmc, Mpeg4, Wavelet };

struct VideoCodecInfo {
  VideoCodecKind kind = VideoCodecKind::None;
  // Arguments of the difference encoder; 0 for the other kinds.
  int mode = 0;  // 0 WAVE, 1 OBMC
  int precisionFlag = 0;
  int keyRateFlag = 0;  // every frame becomes a key frame
  int sceneFlag = 0;    // scene-change test on
};

// Kind None for ids outside the table.
AudioCodecInfo AudioCodecForId(int id);
VideoCodecInfo VideoCodecForId(int id);

}  // namespace Codecs
