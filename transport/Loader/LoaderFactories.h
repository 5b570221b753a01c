#pragma once
// What a loader makes as it plays: its session by mode, its decoders by the types the format
// items announce (the codec table's makers), and its wave-out thread. Each maker can be replaced
// (tests, the handheld).
#include <cstdint>
#include <functional>
#include <memory>

#include "codecs/Choice/CodecChoice.h"
#include "platform/sync/Event.h"
#include "shared/ErrorText.h"
#include "transport/Packet/FramePacket.h"
#include "transport/Sessions/Base/PlayerSite.h"
#include "transport/Sessions/Base/Session.h"
#include "transport/WaveOut/WaveOutThread.h"

namespace Transport {

// Loader modes.
enum LoaderMode : int {
  kModeHttpStream = 0,
  kModeVideoMail = 1,
  kModeDatagram = 2,
  kModeClipFile = 3,
  kModeZprSource = 4,
  kModeModem = 5,
};

// Everything a session of any mode is made from.
struct LoaderSessionRequest {
  int mode = kModeHttpStream;
  IPlayerSite* site = nullptr;
  const char* source = nullptr;
  const char* videoMailFirst = nullptr;
  const char* videoMailSecond = nullptr;
  // The loader's disconnect event, every session's stop event (the modem link also waits on it);
  // shared, so that a session's own threads may hold it.
  std::shared_ptr<platform::Event> disconnect;
  std::unique_ptr<CFramePacket> packet;  // moves into the session
  uint32_t bufferTimeMs = 0;
};

// A new session for the request (connected or not), or none with the reason in `why`.
using LoaderSessionMaker =
    std::function<std::unique_ptr<CSession>(LoaderSessionRequest& request, Shared::CErrorText& why)>;
// An audio decoder for types 1..8; videoMail selects the LPC codecs' fixed-count decoding.
using AudioDecoderMaker = std::function<std::unique_ptr<Codecs::CAudioDecoder>(int type, int videoMail)>;
// A video decoder for types 1..9; null with the loader's text for the type in `why` (left
// empty for the usual texts).
using VideoDecoderMaker = std::function<std::unique_ptr<Codecs::CVideoDecoder>(
    int type, int width, int height, int wordSwap, Shared::CErrorText& why)>;
// Which sound types a build plays: 0 for a type it decodes, else the refresh result with the
// loader's text in *text (the handheld has no decoder for some types the format allows).
using AudioTypeCheck = std::function<int(int type, const char** text)>;
using WaveOutMaker = std::function<std::unique_ptr<CWaveOutThread>(void* window)>;

std::unique_ptr<CSession> MakeLoaderSession(LoaderSessionRequest& request, Shared::CErrorText& why);
std::unique_ptr<Codecs::CVideoDecoder> MakeVideoDecoder(int type, int width, int height, int wordSwap,
                                                        Shared::CErrorText& why);

struct LoaderFactories {
  LoaderSessionMaker session = MakeLoaderSession;
  AudioDecoderMaker audioDecoder = Codecs::MakeAudioDecoder;
  AudioTypeCheck audioTypeCheck;  // none: every type 1..8
  VideoDecoderMaker videoDecoder = MakeVideoDecoder;
  WaveOutMaker waveOut = [](void* window) { return std::make_unique<CWaveOutThread>(window); };
  // The glyph strip of the elapsed-time overlay; empty: "rvchars.bmp" beside the module
  // ("none.bmp" in the clip-file mode).
  std::string timeFontPath;
};

}  // namespace Transport
