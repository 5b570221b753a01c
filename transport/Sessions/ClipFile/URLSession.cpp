#include "transport/Sessions/ClipFile/URLSession.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"
#include "shared/LogHook.h"
#include "shared/Memory.h"
#include "transport/Packet/ByteOrder.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Readers/ReaderSocket.h"

namespace Transport {
namespace {

constexpr char kSignatureV10[] = "RV10";
constexpr char kSignatureV11[] = "RV11";
constexpr int kSignatureSize = 4;
// Behind the signature lies the duration record.
constexpr uint32_t kDurationOffset = 4;
// A marker is known by the first six of its seven bytes ("ZQYW", 0, 1; the last is not looked
// at), and accepted when a record length follows its seven bytes.
constexpr size_t kMarkerProbe = 6;
constexpr uint32_t kMarkerAndLength = sizeof CMarkerItem::kBytes + 4;

// A packet that lends out another packet's items: on leaving, it gives them back (with the
// versions they had) without deleting them.
class BorrowedItems {
 public:
  BorrowedItems() : m_packet(kClipFileVersion) {}
  ~BorrowedItems() {
    for (auto& [item, version] : m_versions) item->SetVersion(version);
    m_packet.DetachItems();
  }
  // Adds an item that is written in the clip-file layout.
  bool Add(CFrameItem* item) {
    if (!m_packet.AddItem(item)) return false;
    m_versions.emplace_back(item, item->GetVersion());
    item->SetVersion(kClipFileVersion);
    return true;
  }
  // Adds an item as it is.
  bool AddAsIs(CFrameItem* item) { return m_packet.AddItem(item) == 1; }
  CFramePacket& Packet() { return m_packet; }

 private:
  CFramePacket m_packet;
  std::vector<std::pair<CFrameItem*, int32_t>> m_versions;
};

bool StartsWithIgnoreCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

}  // namespace

CURLSession::CURLSession(ClipSessionOptions o)
    : CSocketSession(o.uploader, o.site, o.sender ? 1 : 0, o.stop, o.pacing ? 1 : 0,
                     o.connectPacket.release(), kClipFileVersion),
      m_Url(o.url ? o.url : ""),
      m_nFileVersion(o.fileVersion) {
  {
    platform::ScopedLock hold(m_Lock);
    m_bConnected = Connect();
    if (!m_bConnected) m_pTransport.reset();
  }
  // Told outside the session's lock: the capture window's StartCapture takes the window's lock,
  // which the window holds while it opens sessions through the uploader.
  if (m_bConnected) NotifySenderConnected();
}

CURLSession::~CURLSession() = default;

int CURLSession::Connect() {
  Shared::LogScope("CURLSession::Connect");
  if (m_pTransport) return m_ErrorText.Format("Connect. Internal error 1."), 0;
  if (m_Url.empty()) return m_ErrorText.Format("Connect. Internal error 2."), 0;
  std::string target = m_Url;
  if (StartsWithIgnoreCase(target, "rvvp:")) target.erase(0, 5);
  if (target.empty()) return m_ErrorText.Format("Connect. Internal error 2.1."), 0;
  const uint32_t limit = kClipTransportLimitMs;
  m_pTransport = m_bSender ? OpenClipWriter(target, m_pStop, limit, limit, limit)
                           : OpenReader(target, m_pStop, "", "", limit, limit, limit);
  if (!m_pTransport) return m_ErrorText.Format("Connect. Can't create socket."), 0;
  return m_bSender ? ConnectWriter() : ConnectReader();
}

int CURLSession::ConnectWriter() {
  if (!WriteHeader() || !WriteMarker()) return 0;
  // A stream description that cannot be played back fails without a text of its own.
  if (!WriteFormatRecord()) return 0;
  if (!WriteMarker()) return 0;
  const int position = m_pTransport->Tell();
  m_nDataStart = position > 0 ? static_cast<uint32_t>(position) : 0;
  ClearError();
  return 1;
}

int CURLSession::WriteHeader() {
  if (!m_pConnectPacket) return m_ErrorText.Format("Connect. Invalid protocol header."), 0;
  // The stored header: the connect packet without its login (3) and key (8) items.
  BorrowedItems stored;
  for (int i = 0; i < m_pConnectPacket->GetCount(); ++i) {
    CFrameItem* item = m_pConnectPacket->GetItem(i);
    if (item && item->GetType() != kItemTextPair && item->GetType() != kItemBuffer) stored.AddAsIs(item);
  }
  const int size = stored.Packet().GetSize();
  if (size < 0) return m_ErrorText.Format("Connect. Invalid protocol header."), 0;
  Shared::MemPtr<uint8_t> header(static_cast<uint8_t*>(Shared::MemAlloc(size, false)));
  if (!header) return m_ErrorText.Format("Connect. Out of memory 1."), 0;
  int written = 0;
  if (stored.Packet().Write(header.get(), size, &written) != 1)
    return m_ErrorText.Format("Connect. Can't create header."), 0;
  if (written != size) return m_ErrorText.Format("Connect. Can't create header 2."), 0;

  if (m_pTransport->Send(kSignatureV11, kSignatureSize, m_pStop) != kSignatureSize)
    return m_ErrorText.Format("Connect. Can't write RIFF."), 0;
  if (!WriteDuration()) return m_ErrorText.Format("Connect. Can't write duration."), 0;
  if (m_pTransport->WriteInt(static_cast<uint32_t>(size), m_pStop) != 4)
    return m_ErrorText.Format("Connect. Can't write header."), 0;
  if (m_pTransport->Send(header.get(), size, m_pStop) != size)
    return m_ErrorText.Format("Connect. Can't write header 2."), 0;
  return 1;
}

int CURLSession::WriteFormatRecord() {
  CFrameItem* found = nullptr;
  for (int i = 0; i < m_pConnectPacket->GetCount() && !found; ++i) {
    CFrameItem* item = m_pConnectPacket->GetItem(i);
    if (item && item->GetType() == kItemStreamsProtocol) found = item;
  }
  if (!found) return 1;
  auto* streams = static_cast<CStreamsProtocolItem*>(found);
  int videos = 0, audios = 0;
  for (int i = 0; i < streams->GetCount(); ++i) {
    const CFrameItem* item = streams->GetItem(i);
    if (!item) return 0;
    videos += item->GetType() == kItemVideoFormat;
    audios += item->GetType() == kItemAudioFormat;
  }
  if (videos > 1 || audios > 1 || videos + audios == 0) return 0;
  m_bHasVideo = videos;
  m_bHasAudio = audios;
  return CSocketSession::SendFrame(static_cast<CFramePacket*>(streams), m_pStop);
}

int CURLSession::SendRecord(CFrameItem* item, const platform::Event* stop) {
  CFramePacket packet(kClipFileVersion);
  if (!item || !packet.AddItem(item)) {
    delete item;
    return 0;
  }
  return CSocketSession::SendFrame(&packet, stop);
}

int CURLSession::WriteMarker() { return SendRecord(new (std::nothrow) CMarkerItem(), m_pStop); }

int CURLSession::WriteDuration() {
  if (!m_bSender || m_pTransport->Seek(kDurationOffset) < 0) return 0;
  // Written when the recording ends, which is mostly when the stop event has just been set: a
  // local file takes the few bytes regardless, or the clip would keep a length of 0 and could
  // not be sought by time.
  return SendRecord(new (std::nothrow) CStreamTimeItem(static_cast<int64_t>(m_nTotalTime)), nullptr);
}

int CURLSession::ConnectReader() {
  char signature[kSignatureSize];
  if (m_pTransport->Receive(signature, kSignatureSize, m_pStop) != kSignatureSize)
    return m_ErrorText.Format("Connect. Can't get file signature."), 0;
  if (memcmp(signature, kSignatureV10, kSignatureSize) == 0) {
    m_nFileVersion = kClipFormatRv10;
  } else if (memcmp(signature, kSignatureV11, kSignatureSize) == 0) {
    m_nFileVersion = kClipFormatRv11;
  } else {
    return m_ErrorText.Format("Connect. Unknown file format."), 0;
  }

  if (m_nFileVersion == kClipFormatRv11) {
    std::unique_ptr<CFramePacket> duration;
    const CFrameItem* time = nullptr;
    if (CSocketSession::GetFrame(duration, m_pStop) == 0 && duration)
      for (int i = 0; i < duration->GetCount() && !time; ++i)
        if (duration->GetItem(i) && duration->GetItem(i)->GetType() == kItemStreamTime)
          time = duration->GetItem(i);
    if (!time) return m_ErrorText.Format("Connect. Can't read stream time."), 0;
    m_nTotalTime = static_cast<uint64_t>(static_cast<const CStreamTimeItem*>(time)->m_time);
  }

  uint32_t length = 0;
  if (m_pTransport->ReadInt(length, m_pStop) != 4 || length == 0 || length > kMaxClipHeaderBytes)
    return m_ErrorText.Format("Connect. Can't read header."), 0;
  Shared::MemPtr<uint8_t> header(static_cast<uint8_t*>(Shared::MemAlloc(length, false)));
  if (!header) return m_ErrorText.Format("Connect. Can't alloc header."), 0;
  if (m_pTransport->Receive(header.get(), static_cast<int32_t>(length), m_pStop) != static_cast<int>(length))
    return m_ErrorText.Format("Connect. Can't read header."), 0;
  if (!m_pConnectPacket) m_pConnectPacket.reset(new (std::nothrow) CFramePacket(kClipFileVersion));
  if (!m_pConnectPacket) return m_ErrorText.Format("Connect. Can't alloc header 2."), 0;
  if (m_pConnectPacket->Read(header.get(), static_cast<int>(length)) < 0)
    return m_ErrorText.Format("Connect. Can't read header 2."), 0;

  for (int i = 0; i < m_pConnectPacket->GetCount(); ++i) {
    const CFrameItem* item = m_pConnectPacket->GetItem(i);
    if (!item || item->GetType() != kItemStreamsProtocol) continue;
    const auto* streams = static_cast<const CStreamsProtocolItem*>(item);
    for (int j = 0; j < streams->GetCount(); ++j) {
      const CFrameItem* format = streams->GetItem(j);
      if (!format) return 0;
      if (format->GetType() == kItemVideoFormat) {
        const auto* video = static_cast<const CVideoFormatItem*>(format);
        // A damaged size would have the player make a buffer for a picture that never comes.
        if (video->m_width < 1 || video->m_width > CVideoFormatItem::kMaxPictureSide || video->m_height < 1 ||
            video->m_height > CVideoFormatItem::kMaxPictureSide)
          return m_ErrorText.Format("Connect. The picture size %dx%d is beyond %dx%d: the clip is damaged.",
                                    static_cast<int>(video->m_width), static_cast<int>(video->m_height),
                                    CVideoFormatItem::kMaxPictureSide, CVideoFormatItem::kMaxPictureSide),
                 0;
        m_nWidth = video->m_width;
        m_nHeight = video->m_videoType == 3 ? -static_cast<int>(video->m_height) : video->m_height;
        m_bHasVideo = 1;
      } else if (format->GetType() == kItemAudioFormat) {
        m_bHasAudio = 1;
      }
    }
  }

  // The data start is where the first marker leaves off: the format record, which a seek to a
  // time before the first marked key frame lands on. Without a marker the records start right
  // behind the header.
  if (m_pTransport->CanSeek(0)) {
    const int position = m_pTransport->Tell();
    uint32_t available = 0, end = 0, at = 0;
    if (position >= 0 && m_pTransport->GetRange(available, end, at) >= 0) {
      m_nDataStart = static_cast<uint32_t>(position);
      ScanMarkers(static_cast<uint32_t>(position), end, [this](uint32_t after) {
        m_nDataStart = after;
        return false;
      });
      m_pTransport->Seek(static_cast<uint32_t>(position));
    }
  }
  ClearError();
  return 1;
}

bool CURLSession::SendFrame(CFramePacket* packet, const platform::Event* stop) {
  Shared::LogFrameScope("CURLSession::SendFrame");
  if (!packet) return m_ErrorText.Format("SendFrame. Internal error 1."), false;
  platform::ScopedLock hold(m_Lock);
  if (m_bFinished) return m_ErrorText.Format("SendFrame. The clip is finished."), false;
  BorrowedItems frames;
  bool videoSeen = false;
  bool firstVideoKey = false;
  for (int i = 0; i < packet->GetCount(); ++i) {
    CFrameItem* item = packet->GetItem(i);
    if (!item) return false;
    const bool video = item->GetType() == kItemVideoFrame;
    if (!video && item->GetType() != kItemAudioFrame) continue;
    auto* frame = static_cast<CMediaFrameItem*>(item);
    const auto time = static_cast<uint64_t>(frame->GetTime());
    Shared::LogLine(video ? "video frame: %u.\n" : "Audio frame: %u.\n", static_cast<unsigned>(time));
    m_nTotalTime = std::max(m_nTotalTime, time);
    if (video && !videoSeen) {
      videoSeen = true;
      firstVideoKey = frame->IsKeyFrame();
    }
    if (!frames.Add(item)) return false;
  }
  if ((!m_bHasVideo || firstVideoKey) && m_nTotalTime >= m_nLastMarkerTime + kClipMarkerIntervalMs) {
    m_nLastMarkerTime = m_nTotalTime;
    if (!WriteMarker()) return false;
  }
  if (frames.Packet().GetCount() == 0) return true;
  return CSocketSession::SendFrame(&frames.Packet(), stop);
}

void CURLSession::Finish() {
  platform::ScopedLock hold(m_Lock);
  if (!m_bSender || !m_pTransport || m_bFinished) return;
  m_bFinished = true;
  WriteDuration();
}

int CURLSession::ReaderControl(int flag) {
  platform::ScopedLock hold(m_Lock);
  if (!m_pTransport || (flag == 0 && m_nFileVersion <= kClipFormatRv10)) return 0;
  return m_pTransport->CanSeek(flag);
}

int CURLSession::GetProgress(int64_t& available, int64_t& total, int64_t& position) {
  platform::ScopedLock hold(m_Lock);
  if (!m_pTransport) return kNoTransport;
  uint32_t a = 0, t = 0, p = 0;
  if (m_pTransport->GetRange(a, t, p) < 0) return kRangeUnknown;
  available = a;
  total = t;
  position = p;
  return 0;
}

int CURLSession::ScanMarkers(uint32_t from, uint32_t end, const std::function<bool(uint32_t after)>& found) {
  Shared::MemPtr<uint8_t> block(static_cast<uint8_t*>(Shared::MemAlloc(kSeekBlockBytes, false)));
  if (!block) return kSeekNoMemory;
  // Blocks overlap, so that a marker and its record length across a block border are seen.
  constexpr uint32_t kOverlap = kMarkerAndLength - 1;
  uint32_t at = from;
  while (at < end && end - at >= kMarkerAndLength) {
    const uint32_t count = std::min(kSeekBlockBytes, end - at);
    if (m_pTransport->Seek(at) < 0 ||
        m_pTransport->Receive(block.get(), static_cast<int32_t>(count), m_pStop) != static_cast<int>(count))
      return kScanReadFailed;
    for (uint32_t i = 0; i + kMarkerAndLength <= count; ++i) {
      if (memcmp(block.get() + i, CMarkerItem::kBytes, kMarkerProbe) != 0) continue;
      // Frame data may hold the same bytes: only a marker followed by a plausible record counts.
      const uint32_t after = at + i + sizeof CMarkerItem::kBytes;
      const uint32_t length = LoadBE32(block.get() + i + sizeof CMarkerItem::kBytes);
      if (length > 0 && length <= static_cast<uint32_t>(kReceiveBufferSize) && length <= end - after - 4 &&
          !found(after))
        return kScanStopped;
    }
    if (end - at <= count) break;
    at += count - kOverlap;
  }
  return kScanEnded;
}

int CURLSession::ReadRecordTime(uint32_t offset, uint32_t end, uint64_t& time) {
  uint32_t length = 0;
  if (m_pTransport->Seek(offset) < 0 || m_pTransport->ReadInt(length, m_pStop) != 4) return kRecordUnreadable;
  if (length == 0 || length > static_cast<uint32_t>(m_nReceiveBufferSize) || length > end - offset - 4)
    return kRecordUntimed;
  if (!m_pReceiveBuffer || m_pTransport->Receive(m_pReceiveBuffer.get(), static_cast<int32_t>(length),
                                                 m_pStop) != static_cast<int>(length))
    return kRecordUnreadable;
  CFramePacket record(kClipFileVersion);
  if (record.Read(m_pReceiveBuffer.get(), static_cast<int>(length)) < 0) return kRecordUntimed;
  return EarliestFrameTime(record, time) ? kRecordTimed : kRecordUntimed;
}

int CURLSession::FindPlacesUpTo(uint64_t time, uint32_t end) {
  if (!m_Places.empty() && m_Places.back().time > time) return 0;
  const uint32_t from = std::max(m_nPlacesSearchedTo, m_nDataStart);
  const int scanned = ScanMarkers(from, end, [&](uint32_t after) {
    uint64_t start = 0;
    const int read = ReadRecordTime(after, end, start);
    if (read == kRecordUnreadable) return false;
    m_nPlacesSearchedTo = after;
    if (read != kRecordTimed) return true;
    m_Places.push_back({after, start});
    return start <= time;
  });
  return scanned == kSeekNoMemory ? kSeekNoMemory : 0;
}

int CURLSession::SeekToTime(int64_t timeMs, int64_t& actualMs) {
  Shared::LogScope("CSocketSession::SeekToTime");
  platform::ScopedLock hold(m_Lock);
  const uint64_t started = platform::NowMs();
  ResetPacing();
  if (!m_pTransport) return kSeekNoRange;
  // The time is judged against the clip's own frames, not the length its header gives: that may
  // be missing (a writer stopped before it wrote it) or promise more than the bytes hold (a cut
  // clip). A time at or past the last frame lands on the last marked place, so that the clip's
  // last pictures are decoded from their key frame.
  const uint64_t time = timeMs < 0 ? 0 : static_cast<uint64_t>(timeMs);
  uint32_t available = 0, end = 0, position = 0;
  if (m_pTransport->GetRange(available, end, position) < 0) return kSeekNoRange;
  const int remembered = m_pTransport->Tell();
  if (remembered < 0) return kSeekPositionUnreadable;

  if (FindPlacesUpTo(time, end) == kSeekNoMemory) {
    m_pTransport->Seek(static_cast<uint32_t>(remembered));
    return kSeekNoMemory;
  }
  uint32_t landing = std::min(m_nDataStart, end);
  for (const LandingPlace& place : m_Places) {
    if (place.time > time) break;
    landing = place.offset;
  }
  if (m_pTransport->Seek(landing) < 0) {
    m_pTransport->Seek(static_cast<uint32_t>(remembered));
    return kSeekFinalFailed;
  }
  const uint64_t total = m_nTotalTime;
  actualMs = static_cast<int64_t>(total > 0 ? std::min(time, total) : time);
  m_nPacingFrom = time;
  Shared::LogLine("seek: %u, actual: %u.\n", static_cast<unsigned>(time), static_cast<unsigned>(actualMs));
  Shared::LogLine("Timing: %u ms.\n", static_cast<unsigned>(platform::NowMs() - started));
  ResetPacing();
  return 0;
}

}  // namespace Transport
