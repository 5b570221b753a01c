/*
 * Feeds an uploader with generated pictures and sound, so a whole capture session can run without
 * devices. Connect opens the session with a packet describing the streams; nothing is captured
 * until the uploader calls back StartCapture. From then on the streams drive VideoTick and a
 * periodic thread drives AudioTick, and both put encoded frames into the uploader's queue. One
 * lock orders starting against teardown, a second guards the reported codes, and the picture and
 * sound counts are atomic.
 */
#include "transport/Uploader/testing/SyntheticCaptureWindow.h"

#include "codecs/MediaStreams/MediaStreamAudio.h"
#include "codecs/MediaStreams/MediaStreamVideo.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Utils/Stopwatch.h"
#include "transport/Utils/ParamList.h"

namespace Transport {

CSyntheticCaptureWindow::CSyntheticCaptureWindow(Settings settings)
    : m_settings(std::move(settings)),
      m_camera(m_settings.cameraWidth, m_settings.cameraHeight),
      m_streamsItem(std::make_unique<CStreamsProtocolItem>("", "")) {
  // The uploader and the streams both keep working through this object, and the streams also get a
  // raw pointer to the streams item, which therefore has to outlive them.
  m_uploader = std::make_unique<CUploader>(this, m_settings.uploaderKind);
  auto options = CParamList::Create(m_settings.options.c_str());
  m_streams = std::make_unique<Codecs::CMediaStreams>(this, m_streamsItem.get(), m_settings.profile, options.get(),
                                                      m_settings.useVideo, m_settings.useAudio, m_settings.bitRate,
                                                      m_settings.frameRate);
}

CSyntheticCaptureWindow::~CSyntheticCaptureWindow() {
  {
    std::lock_guard<std::mutex> hold(m_startLock);
    // Goes first because AudioTick uses both the streams and the uploader. AudioTick never takes
    // the start lock, so ending its thread with the lock held cannot deadlock.
    m_soundThread.reset();
    m_started = true;  // a late StartCapture starts nothing
  }
  m_streams.reset();
  m_uploader.reset();
}

int CSyntheticCaptureWindow::Connect(const char* address, const char* user, const char* password,
                                     const char* channel) {
  auto packet = std::make_unique<CFramePacket>(kNetworkVersion);
  // The packet takes ownership of what is added to it, so each call builds a new item and copies
  // the entries; the member stays intact for another Connect.
  auto item = std::make_unique<CStreamsProtocolItem>(channel != nullptr ? channel : "", "");
  item->m_entryCount = m_streamsItem->m_entryCount;
  std::copy(std::begin(m_streamsItem->m_entries), std::end(m_streamsItem->m_entries), std::begin(item->m_entries));
  for (int i = 0; i < m_streams->GetCount(); ++i) item->AddItem(m_streams->GetFormatItem(i).release());
  packet->AddItem(item.release());
  return m_uploader->Open(address, user, password, channel, std::move(packet));
}

int CSyntheticCaptureWindow::StartCapture() {
  std::lock_guard<std::mutex> hold(m_startLock);
  // Later calls, such as those after a reconnect, return success and leave the running capture
  // alone.
  if (m_started) return 0;
  m_started = true;
  bool hasAudio = false;
  for (int i = 0; i < m_streams->GetCount(); ++i) {
    int kind = 0;
    m_streams->GetStream(i)->GetStreamId(&kind);
    hasAudio = hasAudio || kind == Codecs::CMediaStream::kKindAudio;
  }
  if (hasAudio) {
    m_soundThread = std::make_unique<CIntervalThread>(this, kSoundPeriodMs);
    if (!m_soundThread->Create() || !m_soundThread->Resume()) return -2;
  }
  return m_streams->Start() ? 0 : -3;
}

int CSyntheticCaptureWindow::VideoTick(int* lastFrameId, Codecs::CMediaStreamVideo* stream) {
  if (lastFrameId == nullptr || stream == nullptr) return -11;
  // Asked before a picture is taken, so a full queue or a missing session uses up no picture
  // number.
  if (!m_uploader->CanPutFrame()) return Capture::kVideoTickUploaderBusy;
  // The first call draws picture 0 and reports id 1. Pictures that are later dropped or refused
  // still count.
  const std::vector<uint8_t> picture = m_camera.Picture(static_cast<uint32_t>(m_picture++));
  *lastFrameId = m_picture.load();
  std::unique_ptr<CVideoFrameItem> item;
  const int compressed = stream->CompressFrame(picture.data(), m_camera.Width(), m_camera.Height(), &item);
  if (compressed < 0) return -2;
  if (compressed == Codecs::CMediaStreamVideo::kDropped) return Capture::kVideoTickDropped;
  item->SetTime(static_cast<int64_t>(CStopwatch::Now()));
  // PutFrame takes a reference to a base-class pointer. A refused frame stays in this local and is
  // freed on return.
  std::unique_ptr<CFrameItem> frame = std::move(item);
  if (m_uploader->PutFrame(frame) != 0) return -3;
  return Capture::kVideoTickQueued;
}

int CSyntheticCaptureWindow::PreviewTick(int*, Codecs::CMediaStreamVideo*) { return 0; }

int CSyntheticCaptureWindow::AudioTick(CIntervalThread*) {
  // 8000 * 250 / 1000 gives 2000 samples per tick, one block shared by all audio streams.
  const std::vector<uint8_t> pcm = m_microphone.Next(kSampleRate * static_cast<int>(kSoundPeriodMs) / 1000);
  for (int i = 0; i < m_streams->GetCount(); ++i) {
    int kind = 0;
    const uint8_t id = m_streams->GetStream(i)->GetStreamId(&kind);
    // This check is what makes the downcast below valid.
    if (kind != Codecs::CMediaStream::kKindAudio) continue;
    auto* stream = static_cast<Codecs::CMediaStreamAudio*>(m_streams->GetStream(i));
    Codecs::CMediaCodec* codec = stream->GetCodec();
    if (codec == nullptr) return -1;
    if (!codec->Encode(pcm.data(), static_cast<int>(pcm.size())) || codec->GetOutputLength() == 0) continue;
    auto item = std::make_unique<CAudioFrameItem>(codec->GetOutput(), codec->GetOutputLength(), codec->GetKeyFlag(), id);
    item->SetTime(static_cast<int64_t>(CStopwatch::Now()));
    item->SetCodecDelay(codec->GetDelay());
    std::unique_ptr<CFrameItem> frame = std::move(item);
    // A sound that cannot be queued is discarded and not counted. The count is per stream, so two
    // audio streams can add 2 in one tick.
    if (!m_uploader->CanPutFrame() || m_uploader->PutFrame(frame) != 0) continue;
    ++m_sounds;
  }
  return 0;
}

void CSyntheticCaptureWindow::OnUploaded(int code) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_uploaded.push_back(code);
}

void CSyntheticCaptureWindow::OnServerPacket(CFramePacket* packet) {
  // Items apply in order, so the last start or stop in a packet decides; a null packet does
  // nothing.
  for (int i = 0; packet != nullptr && i < packet->GetCount(); ++i) {
    const int type = packet->GetItem(i)->GetType();
    if (type == kItemStartSending) m_uploader->SetActive(1);
    if (type == kItemStopSending) m_uploader->SetActive(0);
  }
}

std::vector<int> CSyntheticCaptureWindow::UploadedCodes() const {
  // The copy is made under the lock, so callers can read it while more codes arrive.
  std::lock_guard<std::mutex> hold(m_lock);
  return m_uploaded;
}

}  // namespace Transport
