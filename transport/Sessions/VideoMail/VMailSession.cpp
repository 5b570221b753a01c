/*
 * Fetches one recorded message while the session is built, then turns its frames into packets,
 * each held back according to its time. Time is counted from m_nStartTick: resuming from a pause
 * moves that tick forward, and a restart or the end of the message sets it to now. While
 * m_bRestart is set, GetFrame starts the clock anew and puts format items ahead of the frame. A
 * failed fetch leaves no message object, and GetFrame and Restart then report that instead of
 * playing.
 */
#include "transport/Sessions/VideoMail/VMailSession.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/core/Clock.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"

namespace Transport {
namespace {

// The message clock's tick difference: across the 32-bit wrap (now below the earlier tick) it
// is one less than the plain modular difference, as the service's players count it.
uint32_t TicksSince(uint32_t earlier, uint32_t now) {
  // From 0xFFFFFFF0 to 0x10 the modular difference is 32, so this returns 31.
  return now >= earlier ? now - earlier : now - earlier - 1;
}

}  // namespace

// Null strings are stored as empty ones; the three flags keep the difference, so that Open can
// name the missing argument.
CVMailSession::CVMailSession(IUploaderLink* uploader, IPlayerSite* site, const char* serverUrl,
                             const char* uin, const char* uid, const platform::Event* stop,
                             CFramePacket* connectPacket, VMailFetch fetch)
    : CSession(uploader, site, 0, connectPacket, kNetworkVersion),
      m_ServerUrl(serverUrl ? serverUrl : ""),
      m_Uin(uin ? uin : ""),
      m_Uid(uid ? uid : ""),
      m_bHasServerUrl(serverUrl != nullptr),
      m_bHasUin(uin != nullptr),
      m_bHasUid(uid != nullptr),
      m_pStop(stop),
      m_nStartTick(platform::GetTickCount()),
      m_nPauseTick(m_nStartTick),
      m_Fetch(std::move(fetch)) {
  // Open runs last because it uses the strings, the stop event and m_Fetch set above.
  m_bConnected = Open();
  if (!m_bConnected) m_pMessage.reset();
}

CVMailSession::~CVMailSession() = default;

int CVMailSession::Open() {
  if (m_pMessage) return m_ErrorText.Format("Internal error 1."), 0;
  if (!m_bHasServerUrl) return m_ErrorText.Format("Internal error 2."), 0;
  if (!m_bHasUid) return m_ErrorText.Format("Internal error 3."), 0;
  if (!m_bHasUin) return m_ErrorText.Format("Internal error 4."), 0;
  m_pMessage.reset(new (std::nothrow) CVMailMessage());
  if (!m_pMessage) return m_ErrorText.Format("Can't create VMail object."), 0;
  std::string reason;
  // A given fetch hands its reason back directly, while Load leaves it in the message object, from
  // where it is read below.
  const int loaded = m_Fetch ? m_Fetch(*m_pMessage, OnProgress, this, m_pStop, reason)
                             : m_pMessage->Load(m_ServerUrl.c_str(), m_Uin.c_str(), m_Uid.c_str(), OnProgress,
                                                this, 0, m_pStop);
  if (!loaded) {
    if (!m_Fetch) reason = m_pMessage->GetLastErrorText();
    if (reason.empty())
      m_ErrorText.Format("Can't open message. No description.");
    else
      m_ErrorText.Format("Can't open message. Description: %s.", reason.c_str());
    return 0;
  }
  NotifySenderConnected();
  ClearError();
  return 1;
}

// The percentage is worked out in 64 bits, since done * 100 outgrows 32 bits from about 43 million
// bytes on. 1506 of 3012 bytes reports 50; a total of 0 is not divided by and gives no report.
int CVMailSession::OnProgress(int kind, uint32_t done, uint32_t total, void* session) {
  auto* self = static_cast<CVMailSession*>(session);
  if (!self) return 0;
  if (kind == 2 && total > 0) {
    if (self->m_pPlayerSite)
      self->m_pPlayerSite->OnBuffering(
          static_cast<int>(std::min<uint64_t>(uint64_t{done} * 100 / total, 100)));
    return 0;
  }
  return kind - 2;
}

int CVMailSession::Restart() {
  m_bRestart = 1;
  m_nStartTick = m_nPauseTick = platform::GetTickCount();
  if (!m_pMessage) return m_ErrorText.Format("VMail message was not opened."), 0;
  return m_pMessage->Rewind();
}

// Shifting the start by the pause keeps the elapsed time as it was: start 1000, pause at 1500 and
// resume at 1800 give start 1300, so 500 ms have still elapsed. Calls must come in pairs, as
// resuming counts from the latest pause tick.
void CVMailSession::Pause(int flag) {
  const uint32_t now = platform::GetTickCount();
  if (flag)
    m_nPauseTick = now;
  else
    m_nStartTick += TicksSince(m_nPauseTick, now);
}

bool CVMailSession::SendFrame(CFramePacket*, const platform::Event*) {
  return m_ErrorText.Format("SendFrame. VMail not implemented."), false;
}

int CVMailSession::GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) {
  packet.reset();
  if (!m_pMessage) return m_ErrorText.Format("VMail message was not opened."), kNoMessage;
  // The clock starts with the first request, so time spent between opening and playing does not
  // make frames overdue.
  if (m_bRestart) m_nStartTick = m_nPauseTick = platform::GetTickCount();

  VMailFrame frame;
  do {
    if (!m_pMessage->GetNextFrame(frame))
      return m_ErrorText.Format("GetFrame. Can't get VMail frame."), kMessageFailed;
    if (!frame.payload) {
      // The end prepares the next round itself, so a further call plays from the first frame
      // without Restart.
      m_ErrorText.FormatWithCode(1, "End of message.");
      m_bRestart = 1;
      m_nStartTick = m_nPauseTick = platform::GetTickCount();
      m_pMessage->Rewind();
      return kEndOfMessage;
    }
    const uint32_t elapsed = TicksSince(m_nStartTick, platform::GetTickCount());
    // Only half of the remaining time is waited: a frame due at 200 with 50 elapsed is held for 75
    // ms at most. A due frame, or a call without stop event, does not wait. An empty frame is
    // waited for too, then skipped by the loop.
    if (elapsed < frame.time && stop &&
        platform::WaitAny({const_cast<platform::Event*>(stop)}, (frame.time - elapsed) / 2) == 0)
      return kStopped;
  } while (frame.length == 0);

  std::unique_ptr<CVideoFormatItem> videoFormat;
  std::unique_ptr<CAudioFormatItem> audioFormat;
  if (m_bRestart) {
    VMailInfo info;
    if (!m_pMessage->GetInfo(info))
      return m_ErrorText.Format("GetFrame. VMail - can't get message info."), kNoMessageInfo;
    // The height goes out negated in 16 bits: 144 becomes 65392.
    if (info.hasVideo)
      videoFormat.reset(new (std::nothrow) CVideoFormatItem(info.videoChoice ? 2 : 1, info.width,
                                                            static_cast<uint16_t>(-info.height), nullptr, 0,
                                                            0, kVMailVideoBitRate));
    if (info.hasAudio) audioFormat.reset(new (std::nothrow) CAudioFormatItem(info.audioChoice ? 1 : 5, 1));
    if ((info.hasVideo && !videoFormat) || (info.hasAudio && !audioFormat)) return kNoItem;
    m_bRestart = 0;
  }
  std::unique_ptr<CMediaFrameItem> item;
  if (frame.video)
    item.reset(new (std::nothrow) CVideoFrameItem(frame.payload, frame.length, frame.key, 0));
  else
    item.reset(new (std::nothrow) CAudioFrameItem(frame.payload, frame.length, frame.key, 1));
  if (!item || item->GetLength() != frame.length) return kNoItem;
  // The time is 0 because the wait above has already done the pacing.
  item->SetTime(0);

  std::unique_ptr<CFramePacket> made(new (std::nothrow) CFramePacket(m_nPacketVersion));
  if (!made) return m_ErrorText.Format("GetFrame. Out of memory."), kNoPacket;
  if (videoFormat) {
    if (!made->AddItem(videoFormat)) return kVideoFormatNotAdded;
  }
  if (audioFormat) {
    if (!made->AddItem(audioFormat)) return kAudioFormatNotAdded;
  }
  if (!made->AddItem(item)) return kFrameNotAdded;
  // The caller's pointer is filled only here, so it stays null on every other result.
  packet = std::move(made);
  return 0;
}

}  // namespace Transport
