/*
 * Stands in for a session whose reads and sends a test steers through a shared Script. The test
 * queues packets and sets flags, the owner's threads call GetFrame and SendFrame, and both sides
 * meet under Script::lock, woken by changed or by the end of a short slice. The session shares
 * ownership of the Script, so the records can still be read after the owner has deleted the
 * session.
 */
#include "transport/Loader/testing/ScriptedSession.h"

#include <chrono>

#include "transport/Packet/MediaFrameItems.h"

namespace Transport::Testing {
namespace {

// Waits of the fake's blocking calls are cut into slices so that a set stop event ends them.
constexpr auto kSlice = std::chrono::milliseconds(2);

}  // namespace

// Packets are handed out in the order pushed. One pushed after End is still delivered, because
// GetFrame looks at the queue before the ended flag.
void CScriptedSession::Script::Push(std::unique_ptr<CFramePacket> packet) {
  std::lock_guard<std::mutex> hold(lock);
  packets.push_back(std::move(packet));
  changed.notify_all();
}

void CScriptedSession::Script::End() {
  std::lock_guard<std::mutex> hold(lock);
  ended = true;
  changed.notify_all();
}

// Counts sends that succeeded; a failed send adds nothing to sentTypes.
bool CScriptedSession::Script::WaitForSent(size_t n, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(lock);
  return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return sentTypes.size() >= n; });
}

bool CScriptedSession::Script::WaitForDeleted(int n, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(lock);
  return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return sessionsDeleted >= n; });
}

bool CScriptedSession::Script::WaitForSendsEntered(int n, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(lock);
  return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return sendsEntered >= n; });
}

size_t CScriptedSession::Script::SentCount() {
  std::lock_guard<std::mutex> hold(lock);
  return sentTypes.size();
}

CScriptedSession::CScriptedSession(std::shared_ptr<Script> script, IUploaderLink* uploader, IPlayerSite* site,
                                   int sender, CFramePacket* connectPacket, bool connected, const char* error)
    : CSession(uploader, site, sender, connectPacket, kNetworkVersion), m_script(std::move(script)) {
  m_bConnected = connected ? 1 : 0;
  // The text goes through "%s" so that a percent sign in it is not taken as a format.
  if (!connected) m_ErrorText.Format("%s", error);
  std::lock_guard<std::mutex> hold(m_script->lock);
  ++m_script->sessionsMade;
}

// This body runs before the CSession destructor, so WaitForDeleted can return while the base part
// is still being destroyed.
CScriptedSession::~CScriptedSession() {
  std::lock_guard<std::mutex> hold(m_script->lock);
  ++m_script->sessionsDeleted;
  m_script->order.push_back("delete");
  m_script->changed.notify_all();
}

bool CScriptedSession::SendFrame(CFramePacket* packet, const platform::Event* stop) {
  std::unique_lock<std::mutex> hold(m_script->lock);
  // Counted and signalled before any holding, so a test can tell that a send is under way while it
  // is blocked.
  ++m_script->sendsEntered;
  m_script->changed.notify_all();
  // Setting the stop event does not signal changed, so the loop wakes every 2 ms to look at it.
  // With hang set or no stop event, clearing holdSends is the sole way out.
  while (m_script->holdSends) {
    if (stop != nullptr && stop->IsSet() && !m_script->hang) {
      m_script->order.push_back("send failed");
      return false;
    }
    m_script->changed.wait_for(hold, kSlice);
  }
  if (!m_script->sendResult) {
    m_script->order.push_back("send failed");
    return false;
  }
  m_script->order.push_back("send");
  m_script->sentVersions.push_back(packet->GetPacketVersion());
  std::vector<int> types;
  // Just video and audio frames add a time, so the inner lists can differ in length: a format item
  // plus a video frame at 100 gives two types but the single time 100.
  std::vector<int64_t> times;
  for (int i = 0; i < packet->GetCount(); ++i) {
    CFrameItem* item = packet->GetItem(i);
    types.push_back(item->GetType());
    if (item->GetType() == kItemVideoFrame || item->GetType() == kItemAudioFrame)
      times.push_back(static_cast<CMediaFrameItem*>(item)->GetTime());
  }
  m_script->sentTypes.push_back(std::move(types));
  m_script->sentTimes.push_back(std::move(times));
  m_script->changed.notify_all();
  return m_script->sendResult;
}

int CScriptedSession::GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) {
  std::unique_lock<std::mutex> hold(m_script->lock);
  ++m_script->reads;
  m_script->changed.notify_all();
  // Checked before holdReads and the stop event, so such a read returns at once even when stopped.
  // With "lost" as the text, the third read reports "lost (3)"; reads counts across all sessions
  // sharing the Script.
  if (!m_script->readTrouble.empty()) {
    // As a network session does: the trouble goes into the error text on this thread.
    const std::string text = m_script->readTrouble + " (" + std::to_string(m_script->reads) + ")";
    hold.unlock();
    m_ErrorText.Format("%s", text.c_str());
    packet = std::make_unique<CFramePacket>(kNetworkVersion);
    return 0;
  }
  while (m_script->holdReads) m_script->changed.wait_for(hold, kSlice);
  // The order matters: a set stop event gives -1 even with packets queued, a queued packet gives
  // 0, and the end gives 1 once the queue is empty.
  for (;;) {
    if (stop != nullptr && stop->IsSet()) return -1;
    if (!m_script->packets.empty()) {
      packet = std::move(m_script->packets.front());
      m_script->packets.pop_front();
      return 0;
    }
    if (m_script->ended) return 1;
    m_script->changed.wait_for(hold, kSlice);
  }
}

void CScriptedSession::Finish() {
  std::lock_guard<std::mutex> hold(m_script->lock);
  ++m_script->finishes;
  m_script->order.push_back("finish");
}

// The requested time is recorded even when the seek fails, and a failure leaves actualMs
// untouched. With seekResult 5000, a seek to 7200 records 7200 and answers 5000.
int CScriptedSession::SeekToTime(int64_t timeMs, int64_t& actualMs) {
  std::lock_guard<std::mutex> hold(m_script->lock);
  m_script->seeks.push_back(timeMs);
  if (m_script->seekResult < 0) return -1;
  actualMs = m_script->seekResult;
  return 0;
}

}  // namespace Transport::Testing
