#pragma once
// The codec ids that travel as a stream's audio type and video type in its format items, and what
// each id means: the codec's kind and the settings its encoder and its decoder are made with. The
// capture side makes its encoders from this table and the player its decoders
// (codecs/Choice/CodecChoice.h), so that the two ends of a stream cannot disagree.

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

// How one Ogg Vorbis stream is set up. Encoder and decoder of a stream must use equal settings:
// the decoder rebuilds the header packets, which never travel, from them.
struct OggSettings {
  int channels = 1;
  int rate = 8000;         // samples per second
  int pageSamples = 2000;  // a page is forced out once more samples than this wait
  int managed = 1;
  int minimum = -1;  // bits per second, -1 or less for none
  int nominal = -1;
  int maximum = -1;
  float quality = 0.0f;  // accepted and not used
};

enum class AudioCodecKind { None, LpcA, LpcB, Pcm, OggVorbis };

struct AudioCodecInfo {
  AudioCodecKind kind = AudioCodecKind::None;
  // The LPC codecs' first argument (the silence threshold) on each side: the player decodes every
  // LPC type with the same one. 0 for the other kinds.
  float lpcEncodeThreshold = 0.0f;
  float lpcDecodeThreshold = 0.0f;
  OggSettings ogg;  // the Ogg Vorbis kind's stream, on both sides
};

enum class VideoCodecKind { None, DifferenceWave, DifferenceObmc, Mpeg4, Wavelet };

struct VideoCodecInfo {
  VideoCodecKind kind = VideoCodecKind::None;
  // Arguments of the difference encoder; 0 for the other kinds. The decoder takes mode and
  // precision flag.
  int mode = 0;  // 0 WAVE, 1 OBMC
  int precisionFlag = 0;
  int keyRateFlag = 0;  // every frame becomes a key frame
  int sceneFlag = 0;    // scene-change test on
};

// Kind None for ids outside the table.
AudioCodecInfo AudioCodecForId(int id);
VideoCodecInfo VideoCodecForId(int id);

// The settings of audio types 6, 7 and 8; false for any other type.
bool OggSettingsForAudioType(int audioType, OggSettings* settings);

}  // namespace Codecs
