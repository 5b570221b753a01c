/*
 * Fits UDP endpoints, speech codecs, a video decoder and a sound output into the desktop media
 * graph by overriding its Make methods. Received blocks pass from an endpoint through
 * UdpReceiveSource to the decoding filters; video goes on as flipped pictures, sound as PCM to the
 * wave device. Captured sound is coded block by block and leaves through UdpSender. Stream
 * parameters travel through the desktop interfaces as CUdpChainParams, from which UdpOf takes the
 * datagram part again. Notices for the window go through one shared SessionSink, whose lock lets
 * Detach cut the window off while chains still run.
 */
#include "pocketlite/Session/HandheldGraph.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace PocketLite {

using DeskViewer::CMediaSample;
using DeskViewer::CVideoSample;
using DeskViewer::ObserverRef;

namespace {

// Every chain's receive buffer: one datagram's largest block and its header byte.
constexpr uint32_t kHandheldReceiveBytes = kUdpBufferBytes;

// Null for null parameters, for parameters of another class and for a kind other than datagram;
// callers then make no provider. The result is borrowed from `params`, so whoever needs it longer
// has to clone it.
const CUdpParams* UdpOf(const DeskViewer::CConnectionParams* params) {
  const auto* chain = dynamic_cast<const CUdpChainParams*>(params);
  return chain != nullptr && chain->kind == kUdpParamsDatagram ? &chain->Udp() : nullptr;
}

// A datagram endpoint behind the desktop filters' provider shape. `event` is the chain's: set
// while the chain is to stop, it ends the endpoint's waits; the adapter keeps it alive.
class UdpProvider : public DeskViewer::CMediaProvider {
 public:
  UdpProvider(const CUdpParams& udp, std::shared_ptr<platform::Event> event,
              std::shared_ptr<SessionSink> sink, bool sending)
      : DeskViewer::CMediaProvider(nullptr, event, nullptr),
        m_pSink(std::move(sink)),
        m_Endpoint(&udp, event.get(), m_pSink.get(), sending) {}

  // Every endpoint failure, a mere timeout included, becomes kProviderReceiveFailed; the window
  // learns the cause only through the sink's notices. `length` is the capacity on entry and is
  // overwritten only on success, so 32000 becomes 200 for a block of 200 bytes but stays 32000
  // after a failure. The event argument is unused because the endpoint got the chain's event when
  // it was made.
  int Receive(uint8_t* buffer, uint32_t* length, int* key, platform::Event*) override {
    if (buffer == nullptr) return DeskViewer::kProviderNoBuffer;
    if (length == nullptr || key == nullptr) return DeskViewer::kProviderNoLength;
    int got = static_cast<int>(*length);
    if (m_Endpoint.Receive(buffer, &got, key) != kUdpReceived) return DeskViewer::kProviderReceiveFailed;
    *length = static_cast<uint32_t>(got);
    return DeskViewer::kProviderDone;
  }
  // A socket that is not writable in time, an oversized block and a missing socket all come back
  // as the same send failure.
  int Send(const uint8_t* data, uint32_t length, int flag) override {
    if (data == nullptr) return DeskViewer::kProviderNoBuffer;
    return m_Endpoint.Send(data, static_cast<int>(length), flag) == kUdpReceived
               ? DeskViewer::kProviderDone
               : DeskViewer::kProviderSendFailed;
  }
  void SelectInput(int) override {}

 private:
  // Declared before m_Endpoint, which is given its raw pointer: the sink member is thus set first
  // and released last.
  std::shared_ptr<SessionSink> m_pSink;
  CUdpEndpoint m_Endpoint;
};

class UdpReceiveSource : public DeskViewer::CNetworkReceiveSource {
 public:
  UdpReceiveSource(const CMediaSample& descriptor, const DeskViewer::CConnectionParams* params,
                   std::shared_ptr<SessionSink> sink, ObserverRef observer)
      : CNetworkReceiveSource(kHandheldReceiveBytes, descriptor, params, std::move(observer)),
        m_pSink(std::move(sink)) {}

 protected:
  // The endpoint binds the stream's port while it is constructed, so datagrams can arrive only
  // from this call on.
  std::unique_ptr<DeskViewer::CMediaProvider> MakeProvider() override {
    const CUdpParams* udp = UdpOf(Params());
    if (udp == nullptr) return nullptr;
    return std::make_unique<UdpProvider>(*udp, StopEvent(), m_pSink, false);
  }

 private:
  std::shared_ptr<SessionSink> m_pSink;
};

class UdpSender : public DeskViewer::CNetworkSenderFilter {
 public:
  // The base is initialised before the members, so it gets a copy of graphEvent and the move into
  // m_pEvent comes afterwards.
  UdpSender(const DeskViewer::CConnectionParams* params, std::shared_ptr<platform::Event> graphEvent,
            std::shared_ptr<SessionSink> sink, ObserverRef observer)
      : CNetworkSenderFilter(params, graphEvent, std::move(observer)),
        m_pEvent(std::move(graphEvent)),
        m_pSink(std::move(sink)) {
    // A clone, because MakeProvider runs later and must not rely on the caller's `params`. m_pUdp
    // stays null for other kinds and when the clone fails, and then no provider is made.
    if (const CUdpParams* udp = UdpOf(params)) m_pUdp = udp->Clone();
  }

 protected:
  std::unique_ptr<DeskViewer::CMediaProvider> MakeProvider() override {
    if (!m_pUdp) return nullptr;
    return std::make_unique<UdpProvider>(*m_pUdp, m_pEvent, m_pSink, true);
  }

 private:
  std::shared_ptr<platform::Event> m_pEvent;
  std::shared_ptr<SessionSink> m_pSink;
  std::unique_ptr<CUdpParams> m_pUdp;
};

// The speech decoder of one subtype in the desktop codec shape; it keeps its library state
// while the subtype stays the same.
class SpeechDecompressor : public DeskViewer::CAudioDecompressor {
 public:
  SpeechDecompressor(int subtype, SpeechKind kind)
      : DeskViewer::CAudioDecompressor(subtype), m_Decoder(kind.highRate, kind.mode) {}
  // outLength is the room in `out` on entry and the number of bytes written on return.
  void Decompress(const uint8_t* in, int inLength, uint8_t* out, int& outLength) override {
    m_Decoder.Decompress(in, inLength, out, &outLength);
  }

 private:
  CSpeechDecoder m_Decoder;
};

// Codes every block with a freshly reset encoder, so each block decodes on its own whatever
// the peer missed before it.
class FreshSpeechCompressor : public DeskViewer::CAudioCompressor {
 public:
  FreshSpeechCompressor(int subtype, SpeechKind kind) : DeskViewer::CAudioCompressor(subtype), m_Kind(kind) {}
  // The encoder lives for this one call, so nothing is carried from block to block. Silence, or
  // too little room in `out`, comes back as an outLength of 0.
  void Compress(const uint8_t* in, int inLength, uint8_t* out, int& outLength) override {
    CSpeechEncoder encoder(m_Kind.highRate, m_Kind.mode);
    encoder.Compress(in, inLength, out, &outLength);
  }

 private:
  SpeechKind m_Kind;
};

class SpeechDecoderFilter : public DeskViewer::CAudioDecoderFilter {
 public:
  using CAudioDecoderFilter::CAudioDecoderFilter;

 protected:
  // Subtypes 6 to 9 have a codec; for others, such as 5 or 10, the result is null.
  std::unique_ptr<DeskViewer::CAudioDecompressor> MakeCodec(int subtype) override {
    SpeechKind kind;
    if (!SpeechKindOfSubtype(subtype, kind)) return nullptr;
    return std::make_unique<SpeechDecompressor>(subtype, kind);
  }
};

class SpeechCompressorFilter : public DeskViewer::CAudioCompressorFilter {
 public:
  using CAudioCompressorFilter::CAudioCompressorFilter;

 protected:
  // Takes the same subtypes as SpeechDecoderFilter, so what one side can code the other can
  // decode.
  std::unique_ptr<DeskViewer::CAudioCompressor> MakeCodec(int targetType) override {
    SpeechKind kind;
    if (!SpeechKindOfSubtype(targetType, kind)) return nullptr;
    return std::make_unique<FreshSpeechCompressor>(targetType, kind);
  }
};

}  // namespace

// Any rate other than kHighRateSpeech counts as the low one, and any version but 0 selects mode
// 20. The high rate gives subtype 6 for version 0 and 8 otherwise; the low rate gives 7 and 9.
int SpeechSubtypeOfFormat(const MediaFormat& format) {
  return SpeechSubtype(SpeechKind{format.rate == kHighRateSpeech, format.version != 0 ? 20 : 0});
}

// Tests the rate just as SpeechSubtypeOfFormat does; the two must agree, or the captured blocks
// would not suit the chosen codec.
uint32_t CaptureBlockOfFormat(const MediaFormat& format) {
  return format.rate == kHighRateSpeech ? kHighRateCaptureBytes : kLowRateCaptureBytes;
}

// --- parameters and the sink ---

CUdpChainParams::CUdpChainParams(const CUdpParams& udp) : m_Udp(udp) {
  // Repeated in the base's fields, where code that knows only CConnectionParams can read them;
  // UdpOf checks this kind, not the one inside m_Udp.
  kind = udp.m_nKind;
  port = udp.m_nPort;
}

std::unique_ptr<DeskViewer::CConnectionParams> CUdpChainParams::Clone() const {
  auto clone = std::make_unique<CUdpChainParams>(m_Udp);
  // The constructor took the kind from m_Udp; this object's own may have been changed since, so it
  // is copied over.
  clone->kind = kind;
  return clone;
}

// The exclusive lock waits until every running callback has returned, and later ones find no
// window. After this returns the sink no longer touches the window, so it may be destroyed. It
// must not be called from inside one of the window's callbacks, whose thread still holds the
// shared lock.
void SessionSink::Detach() {
  std::unique_lock<std::shared_mutex> hold(m_Lock);
  m_pWindow = nullptr;
}

// A shared lock keeps the window attached during the call but does not keep callbacks apart:
// several chain threads may be in the window at once.
void SessionSink::OnDisconnected(uint32_t) {
  std::shared_lock<std::shared_mutex> hold(m_Lock);
  if (m_pWindow) m_pWindow->OnStreamSignal();
}

// The signs of width and height are dropped for the window. The bytes still belong to the sample,
// and the video decoder reuses its picture buffer for the next frame, so the window has to draw or
// copy them before it returns.
int SessionSink::DrawPicture(CMediaSample* sample) {
  auto* video = dynamic_cast<CVideoSample*>(sample);
  if (video == nullptr || video->data == nullptr) return 0;
  std::shared_lock<std::shared_mutex> hold(m_Lock);
  if (m_pWindow)
    m_pWindow->OnPicture(video->subtype, video->data, video->length, std::abs(video->width),
                         std::abs(video->height));
  return 0;
}

// Nothing here remembers earlier calls, so each one reaches an attached window as OnFirstData, not
// just the first.
void SessionSink::OnSoundQueued() {
  std::shared_lock<std::shared_mutex> hold(m_Lock);
  if (m_pWindow) m_pWindow->OnFirstData();
}

void SessionSink::CountBytes(int bytes) {
  std::shared_lock<std::shared_mutex> hold(m_Lock);
  if (m_pWindow) m_pWindow->OnBytesReceived(bytes);
}

// Called by the endpoint through the raw pointer from UdpProvider, both when a wait runs out and
// when the numbering rules drop a datagram.
void SessionSink::OnNothingReceived() {
  std::shared_lock<std::shared_mutex> hold(m_Lock);
  if (m_pWindow) m_pWindow->OnNothingReceived();
}

void SessionSink::OnPortInUse(uint16_t port) {
  std::shared_lock<std::shared_mutex> hold(m_Lock);
  if (m_pWindow) m_pWindow->OnPortInUse(port);
}

// --- the graph ---

namespace {

// Null stays null, so a stream without parameters remains absent. The constructor below passes
// these objects as temporaries that end with the base's construction, so the base has to clone
// what it keeps.
std::unique_ptr<CUdpChainParams> ChainParams(const CUdpParams* udp) {
  return udp != nullptr ? std::make_unique<CUdpChainParams>(*udp) : nullptr;
}

}  // namespace

// The observer link gets only a raw pointer to the sink; m_pSink holds the reference. sink.get()
// is evaluated with the base, before `sink` is moved into the member.
CHandheldGraph::CHandheldGraph(const CUdpParams* video, const CUdpParams* soundIn, const CUdpParams* soundOut,
                               const MediaFormat& receive, const MediaFormat* send,
                               std::shared_ptr<SessionSink> sink)
    : CMediaGraph(ChainParams(video).get(), ChainParams(soundIn).get(), ChainParams(soundOut).get(), 1, 1,
                  &receive, send, std::make_shared<DeskViewer::ObserverLink>(sink.get(), 0)),
      m_Receive(receive),
      m_pSink(std::move(sink)) {
  if (send != nullptr) m_Send = *send;
}

// Sound runs one way at a time and receiving wins: (1, 1) becomes (1, 0), while (0, 1) passes
// unchanged.
void CHandheldGraph::Enable(int audioIn, int audioOut) {
  CMediaGraph::Enable(audioIn, audioIn ? 0 : audioOut);
}

std::shared_ptr<DeskViewer::CNetworkReceiveSource> CHandheldGraph::MakeReceiveSource(
    const CMediaSample& descriptor, const DeskViewer::CConnectionParams* params) {
  // The sink goes along besides the observer because the endpoint reports silence and a held port
  // straight to it.
  return std::make_shared<UdpReceiveSource>(descriptor, params, m_pSink, Observer());
}

std::shared_ptr<DeskViewer::CMediaFilter> CHandheldGraph::MakeVideoDecoder() {
  return std::make_shared<CHandheldVideoDecoderFilter>(Observer());
}

std::shared_ptr<DeskViewer::CMediaFilter> CHandheldGraph::MakeAudioDecoder() {
  return std::make_shared<SpeechDecoderFilter>(Observer());
}

std::shared_ptr<DeskViewer::CMediaFilter> CHandheldGraph::MakeAudioOutput() {
  return std::make_shared<CHandheldAudioOutputFilter>(Observer());
}

std::shared_ptr<DeskViewer::CAudioCompressorFilter> CHandheldGraph::MakeCompressor(int targetType) {
  return std::make_shared<SpeechCompressorFilter>(targetType, Observer());
}

std::shared_ptr<DeskViewer::CMediaFilter> CHandheldGraph::MakeSender(
    const DeskViewer::CConnectionParams* params) {
  // The sender waits on the graph's event, whereas a receive source uses its own StopEvent().
  return std::make_shared<UdpSender>(params, GraphEvent(), m_pSink, Observer());
}

// --- the video decoder ---

CHandheldVideoDecoderFilter::CHandheldVideoDecoderFilter(ObserverRef observer)
    : CMediaFilter(std::move(observer)) {}

// Decodes one block into a bottom-up picture of three bytes per pixel and passes it on. Samples of
// another type, without data or with a zero dimension are ignored with 0. Width and height may be
// negative: buffers use the absolute values, m_Output keeps the signs.
int CHandheldVideoDecoderFilter::Process(CMediaSample* sample) {
  auto* video = dynamic_cast<CVideoSample*>(sample);
  if (video == nullptr || video->majorType != DeskViewer::kMajorVideo ||
      video->subtype != kSubtypeDiffVideo || video->data == nullptr || video->length <= 0) {
    return 0;
  }
  const int width = std::abs(video->width);
  const int height = std::abs(video->height);
  if (width == 0 || height == 0) return 0;
  m_Stats.BeginFrame();
  // A decoder is built for one mode, so a sample with another mode discards it and a new one is
  // made below. m_nMode means something only while a decoder exists.
  if (m_pDecoder && video->extra != m_nMode) m_pDecoder.reset();
  if (!m_pDecoder) {
    m_pDecoder = std::make_unique<Codecs::CDiffVideoDecoder>(width, height, video->extra, 0);
    m_nMode = video->extra;
    ++m_nDecodersMade;
  }
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  // Buffers are set up for the first picture and again when a signed dimension changes. For 176 x
  // 144 a row has 528 bytes, m_Picture 76032 and m_Decoded, with room for four bytes per pixel,
  // 101376.
  if (m_Output.width != video->width || m_Output.height != video->height || m_Picture.empty()) {
    m_Decoded.assign(static_cast<size_t>(width) * height * 4, 0);
    m_Picture.assign(rowBytes * height, 0);
    m_Output.width = video->width;
    m_Output.height = video->height;
    m_Output.extra = video->extra;
    m_Output.majorType = DeskViewer::kMajorVideo;
    m_Output.subtype = kPictureSubtype;
    m_Output.flag = 1;
  }
  // Only a flag of exactly 1 marks a key picture. If decoding fails nothing goes downstream, and
  // the copy into m_Picture below is skipped.
  if (!m_pDecoder->Decode(video->data, m_Decoded.data(), video->length, 0, video->flag == 1 ? 1 : 0))
    return 0;
  // The codec writes the top row first; the picture goes on bottom row first.
  for (int row = 0; row < height; ++row) {
    // With 144 rows of 528 bytes, decoded row 0 lands in row 143, at offset 75504, and row 143 at
    // offset 0.
    std::memcpy(&m_Picture[static_cast<size_t>(height - 1 - row) * rowBytes], &m_Decoded[row * rowBytes],
                rowBytes);
  }
  m_Stats.EndFrame(video->length, m_Picture.data(), width, height, 3);
  // Downstream gets a pointer into this filter's own buffer, which the next picture overwrites; a
  // filter that needs it longer must copy it.
  m_Output.data = m_Picture.data();
  m_Output.length = static_cast<int>(m_Picture.size());
  return PassDownstream(&m_Output);
}

// --- the sound output ---

CHandheldAudioOutputFilter::CHandheldAudioOutputFilter(ObserverRef observer)
    : CMediaFilter(std::move(observer)),
      m_pStop(std::make_shared<platform::Event>(platform::EventKind::Manual)) {
  // The device shares m_pStop, which the initialiser list has already made. The pointer may be
  // null, which Process allows for.
  m_pDevice =
      DeskViewer::CWaveOutDevice::Create(m_pStop, kHandheldWaveOutBuffers, kHandheldWaveOutBufferBytes);
}

// The destructor's body runs before the members go, so the device sees the stop before this filter
// releases it.
CHandheldAudioOutputFilter::~CHandheldAudioOutputFilter() { m_pStop->Set(); }

// Only non-empty PCM is played. The result is 0 in every case, so a caller cannot see whether the
// sound was written.
int CHandheldAudioOutputFilter::Process(CMediaSample* sample) {
  if (sample == nullptr || sample->majorType != DeskViewer::kMajorAudio ||
      sample->subtype != DeskViewer::kSubtypePcm || sample->data == nullptr || sample->length <= 0) {
    return 0;
  }
  if (m_pDevice) m_pDevice->Write(sample->data, sample->length);
  // Reported even without a device, so the window still learns that sound is arriving.
  Observer()->OnSoundQueued();
  return 0;
}

}  // namespace PocketLite
