#pragma once
// A session for tests of its owners (loader, uploader): it hands out packets queued by the test,
// blocks like a network read while none is queued, and records what is sent through it.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/Sessions/Base/Session.h"

namespace Transport::Testing {

class CScriptedSession : public CSession {
 public:
  // What the test controls, shared so that it outlives the session the owner deletes.
  struct Script {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::unique_ptr<CFramePacket>> packets;
    bool ended = false;      // GetFrame answers 1 once the queue is empty
    bool sendResult = true;  // SendFrame's result
    bool holdSends = false;  // SendFrame waits (for the stop event) while set
    bool hang = false;       // ... and does not even heed the stop event, as a hung transport
    bool holdReads = false;  // GetFrame waits while set, whatever the stop event
    int64_t seekResult = 0;  // SeekToTime answers this time (negative: fails)
    // While set, every GetFrame writes this text and the read's number into the session's error
    // text and hands out an empty packet, as a session does that meets trouble and reads on.
    std::string readTrouble;
    std::vector<std::vector<int>> sentTypes;      // item types of every packet sent
    std::vector<std::vector<int64_t>> sentTimes;  // frame item times of every packet sent
    std::vector<int32_t> sentVersions;            // packet version of every packet sent
    // "send", "send failed", "finish" and "delete" as they happen.
    std::vector<std::string> order;
    int sessionsMade = 0;
    int sessionsDeleted = 0;
    int finishes = 0;
    int reads = 0;         // GetFrame calls
    int sendsEntered = 0;  // SendFrame calls, counted as they start
    std::vector<int64_t> seeks;

    void Push(std::unique_ptr<CFramePacket> packet);
    void End();
    bool WaitForSent(size_t n, uint32_t timeoutMs);
    bool WaitForDeleted(int n, uint32_t timeoutMs);
    bool WaitForSendsEntered(int n, uint32_t timeoutMs);
    size_t SentCount();
  };

  // connected: whether the "connection" worked (error text `error` otherwise).
  CScriptedSession(std::shared_ptr<Script> script, IUploaderLink* uploader, IPlayerSite* site, int sender,
                   CFramePacket* connectPacket, bool connected, const char* error = "");
  ~CScriptedSession() override;

  bool SendFrame(CFramePacket* packet, const platform::Event* stop) override;
  int GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) override;
  int GetVideoWidth() override { return 64; }
  int GetVideoHeight() override { return 48; }
  void Finish() override;
  int SeekToTime(int64_t timeMs, int64_t& actualMs) override;

  // Tells the uploader that the server accepted the session.
  void AcceptSender() { NotifySenderConnected(); }

 private:
  std::shared_ptr<Script> m_script;
};

}  // namespace Transport::Testing
