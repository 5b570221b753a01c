#pragma once
// Clip files (".rvv"): recorded streams of frame packets, played from a local file or an http URL
// (downloaded while it plays, with seeking by time) and written by the recorder. Every record is
// a u32 big-endian length and one frame packet of the clip-file version:
//   "RV11"
//   duration record   one stream-time item, the total in ms (0 until the writer finishes)
//   header record     the recorder's connect packet without its login and key items
//   marker record     one marker item, "ZQYW" 00 01 02
//   format record     the streams item's nested packet of format items
//   marker record
//   frame records     video and audio frame items, with a marker record before a key frame
//                     at least once a second (before every second of sound without video)
// Older "RV10" clips have no duration record. The login and key items are left out of stored
// headers so that no password lands in a file; readers use only the streams item.
//
// A clip named "rvvp:<path>" is the local file at <path>; see ClipFilePath for the paths taken.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transport/Sessions/Socket/SocketSession.h"

namespace Transport {

// The time limits of the clip file transport (ms).
inline constexpr uint32_t kClipTransportLimitMs = 15000;
// A stored header longer than this is not a clip header.
inline constexpr uint32_t kMaxClipHeaderBytes = CSession::kReceiveBufferSize;
// Markers are written at most this often (ms of stream time).
inline constexpr uint64_t kClipMarkerIntervalMs = 1000;
// The clip formats a session reads ("RV10", "RV11") and the one a writer makes.
inline constexpr int kClipFormatRv10 = 10;
inline constexpr int kClipFormatRv11 = 11;
// Seeking reads the clip in blocks of this size.
inline constexpr uint32_t kSeekBlockBytes = 20000;

// What a clip session is made with. The loader plays a clip: its site, the clip's URL, its stop
// event, pacing on, its connect packet, file version 0 (read from the clip). The uploader records
// one: itself as uploader, the file path, sender, its stop event, its connect packet, file
// version kClipFormatRv11.
struct ClipSessionOptions {
  IUploaderLink* uploader = nullptr;
  IPlayerSite* site = nullptr;
  bool sender = false;        // records the clip (else plays it)
  const char* url = nullptr;  // a clip URL or file path
  const platform::Event* stop = nullptr;
  bool pacing = false;  // hands frames out in step with their times
  std::unique_ptr<CFramePacket> connectPacket;
  int fileVersion = 0;
};

class CURLSession : public CSocketSession {
 public:
  // SeekToTime results.
  static constexpr int kSeekNoRange = -1;
  static constexpr int kSeekFailed = -2;
  static constexpr int kSeekPositionUnreadable = -11;
  static constexpr int kSeekNoMemory = -21;
  static constexpr int kSeekFinalFailed = -213;

  // Connects at once: IsConnected tells whether that worked, GetError why not.
  explicit CURLSession(ClipSessionOptions options);
  ~CURLSession() override;

  // Writes the packet's video and audio frame items as one record, behind a marker record when
  // one is due. True, or false on failure and after Finish.
  bool SendFrame(CFramePacket* packet, const platform::Event* stop) override;
  int GetVideoWidth() override { return m_nWidth; }
  int GetVideoHeight() override { return m_nHeight; }
  int HasAudio() override { return m_bHasAudio; }
  virtual int HasVideo() { return m_bHasVideo; }
  // A writer stores the final duration; nothing is written after it.
  void Finish() override;
  // Whether seeking is possible: 0 without transport, or when `flag` is 0 and the clip is an
  // old one; else the transport's answer.
  int ReaderControl(int flag) override;
  // (available, total, position) of the transport: 0; kNoTransport; kRangeUnknown.
  static constexpr int kRangeUnknown = -2;
  int GetProgress(int64_t& available, int64_t& total, int64_t& position) override;
  // Seeks to the last marked place whose frames start at or before the time (the start of the
  // data when there is none), so that the pictures after it can be decoded from its key frame:
  // 0 with the time (held within the clip's length) in actualMs, or a kSeek* code (the position
  // then stays). The records from the landing place up to the time are handed out unpaced; the
  // player decodes them and shows what comes from the time on. A time at or past the clip's last
  // frame lands on the last marked place, whatever length the header gives (none, or more than
  // the bytes hold); actualMs is then held within the length. The markers are found once, the
  // first time a seek needs them.
  int SeekToTime(int64_t timeMs, int64_t& actualMs) override;

  int GetFileVersion() const { return m_nFileVersion; }

 private:
  int Connect();
  int ConnectWriter();
  int ConnectReader();
  int WriteHeader();
  int WriteFormatRecord();
  int WriteMarker();
  int WriteDuration();
  // One item as a record; stop (may be null) ends a blocked write.
  int SendRecord(CFrameItem* item, const platform::Event* stop);
  // Calls found(after) for every sane marker from `from` to `end`, in order, with the position
  // after its seven bytes (where the next record starts), until found returns false. kScanEnded
  // when the bytes up to `end` were searched, kScanStopped when found stopped it, kScanReadFailed
  // or kSeekNoMemory.
  static constexpr int kScanEnded = 0;
  static constexpr int kScanStopped = 1;
  static constexpr int kScanReadFailed = -1;
  int ScanMarkers(uint32_t from, uint32_t end, const std::function<bool(uint32_t after)>& found);
  // The earliest frame time of the record at `offset`: kRecordTimed with it, kRecordUntimed for a
  // record without frames or one that does not parse, kRecordUnreadable when its bytes cannot be
  // read (yet).
  static constexpr int kRecordTimed = 0;
  static constexpr int kRecordUntimed = 1;
  static constexpr int kRecordUnreadable = -1;
  int ReadRecordTime(uint32_t offset, uint32_t end, uint64_t& time);
  // Looks for further places to land on, from where the last look stopped, until one starts
  // after `time` or the bytes end: 0, or kSeekNoMemory. A read that fails ends this look; the
  // next seek looks on from there.
  int FindPlacesUpTo(uint64_t time, uint32_t end);

  // A place a seek lands on: the record behind a marker, and the time its frames start.
  struct LandingPlace {
    uint32_t offset;
    uint64_t time;
  };
  std::vector<LandingPlace> m_Places;  // in the clip's order
  uint32_t m_nPlacesSearchedTo = 0;    // where looking for further places resumes

  std::string m_Url;
  int m_bHasAudio = 0;
  int m_bHasVideo = 0;
  int m_nWidth = -1;
  int m_nHeight = -1;
  int m_nFileVersion;
  bool m_bFinished = false;
};

}  // namespace Transport
