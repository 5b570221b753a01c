#pragma once
// The common part of the viewer's transports. A worker thread opens the connection and reads
// frames; the frames are sorted into a video queue and a sound queue, their time stamps made
// non-decreasing and relative to the first frame. Once a frame lies the buffer time after the
// first one, playing begins on a clock of its own, and the graph's receive sources get each
// frame 50 ms before it falls due on that clock. The layer also frames outgoing talk-back blocks.
//
// The layer is shared: its worker holds it until the worker ends, so an owner that stops waiting
// for the worker (Finish) can drop the layer at once. The stop event belongs to the player
// controller; setting it ends every wait of the layer.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "deskviewer/Engine/ConnectionParams.h"
#include "deskviewer/Engine/FrameQueue.h"
#include "deskviewer/Engine/ViewerObserver.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "transport/Utils/Stopwatch.h"

namespace DeskViewer {

using StopEventRef = std::shared_ptr<platform::Event>;

// Media frames as the layer receives them: the first payload byte carries the flags.
inline constexpr uint8_t kFrameSoundBit = 0x20;
inline constexpr uint8_t kFrameKeyBit = 0x80;
// A sound frame's coded data begins after this header; talk-back blocks carry one too.
inline constexpr uint32_t kSoundHeaderBytes = 4;
// The worker's frame buffer and the send buffer.
inline constexpr uint32_t kLayerFrameBytes = 64000;
// Ring sizes of the two queues.
inline constexpr uint32_t kVideoQueueBytes = 19265535;
inline constexpr uint32_t kAudioQueueBytes = 10000;
// Playing starts once a frame lies at least this far after the first one, whatever the buffer time.
inline constexpr int kMinBufferMs = 100;
// Frames are handed out this long before they fall due.
inline constexpr int kHandOutLeadMs = 50;
// How long the owner waits for the worker to end.
inline constexpr uint32_t kLayerFinishWaitMs = 20000;

// Kinds of Receive and Send.
inline constexpr int kMediaVideo = 0;
inline constexpr int kMediaSound = 1;

// Results of Receive.
inline constexpr int kReceiveFrame = 0;
inline constexpr int kReceiveResynchronised = 1;  // the queue was empty after all; buffering again
inline constexpr int kReceiveVideoQueueFailed = -2;
inline constexpr int kReceiveSoundQueueFailed = -3;
inline constexpr int kReceiveBadKind = -4;
inline constexpr int kReceiveStoppedWhileDue = -5;    // stopped while waiting for the due time
inline constexpr int kReceiveStoppedBuffering = -13;  // stopped before playing began

// Results of Send (besides the transport's own).
inline constexpr int kSendTooLong = -1;
inline constexpr int kSendNoBuffer = -2;

class CNetworkLayer : public std::enable_shared_from_this<CNetworkLayer> {
 public:
  // Clones the parameters. `observer` reports to the layer's owner; `stop` is the controller's.
  CNetworkLayer(int bufferTime, int videoWanted, int audioEnabled, const CConnectionParams* params,
                ObserverRef observer, StopEventRef stop);
  virtual ~CNetworkLayer();
  CNetworkLayer(const CNetworkLayer&) = delete;
  CNetworkLayer& operator=(const CNetworkLayer&) = delete;

  // The transport's operations.
  // Asks the server to switch its input.
  virtual void SelectInput(int input) = 0;
  // Connects and starts the stream: 0 or more on success.
  virtual int Open() = 0;
  // Ends the stream; gets what Open returned.
  virtual void Close(int openResult) = 0;
  // Reads one frame into buffer: length holds the capacity on entry and the frame's length on
  // return, time its time stamp. 0, or negative when the stream failed.
  virtual int InternalReceive(uint8_t* buffer, uint32_t& length, uint32_t& time) = 0;
  // Writes one block (header included).
  virtual int Send(const uint8_t* block, uint32_t length) = 0;

  // Starts the worker and waits until it runs: false when no thread could be made.
  bool Start();
  // Hands out the oldest frame of a kind (kMediaVideo, kMediaSound) once it is due. length:
  // the buffer's capacity in, the frame's length out. `stop` is the caller's stop event (may be
  // null); the layer's own stop event ends the waits as well.
  int Receive(int kind, uint8_t* buffer, uint32_t& length, int& key, platform::Event* stop);
  // Sends a talk-back block behind its 4-byte header: the transport's result, or the results above.
  int Send(int kind, const uint8_t* data, uint32_t length, int key);
  // Whether sound frames are queued (changed while running).
  void SetAudioEnabled(int flag);
  // Empties both queues and starts buffering again, counted from the next frame.
  void SyncReset();
  // Waits up to ms for the worker to end: true when it did (or never ran). A worker that did not
  // end is logged and keeps the layer until it does.
  bool Finish(uint32_t ms = kLayerFinishWaitMs);

  // Where playback stands, for measuring how far it runs behind the stream. Stamps are the
  // frames' time stamps after they were made non-decreasing; -1 when there is none yet.
  struct PlayTimes {
    int64_t newestStamp = -1;      // the last frame received
    uint64_t newestArrivalMs = 0;  // when it was received (platform::NowMs)
    int64_t lastVideoStamp = -1;   // the last picture handed out
    int64_t lastSoundStamp = -1;   // the last sound frame handed out
  };
  PlayTimes GetPlayTimes();
  // Whether buffering has completed.
  bool IsPlaying() const { return m_Playing.IsSet(); }

 protected:
  // The layer's own copy of the parameters; null once the transport has released them.
  const CConnectionParams* GetParams() const { return m_pParams.get(); }
  void ReleaseConnectionParams();
  ObserverLink& Observer() { return *m_pObserver; }
  platform::Event* GetStopEvent() const { return m_pStop.get(); }
  const StopEventRef& GetStopEventRef() const { return m_pStop; }
  // Guards the parameters against the transport's other threads (SelectInput).
  std::mutex& ParamsLock() { return m_ParamsLock; }

 private:
  int WorkerThread();
  void QueueFrame(const uint8_t* payload, uint32_t length, uint32_t time);

  platform::Worker m_Worker;
  platform::Event m_Finished{platform::EventKind::Manual};
  platform::Event m_Started{platform::EventKind::Auto};
  const StopEventRef m_pStop;
  platform::Event m_Playing{platform::EventKind::Manual};
  platform::Event m_VideoArrived{platform::EventKind::Auto};
  platform::Event m_AudioArrived{platform::EventKind::Auto};
  platform::CriticalSection m_Lock;
  std::mutex m_ParamsLock;
  std::unique_ptr<CConnectionParams> m_pParams;
  ObserverRef m_pObserver;
  CFrameQueue m_VideoQueue{kVideoQueueBytes};
  CFrameQueue m_AudioQueue{kAudioQueueBytes};
  int m_bVideoWanted;
  int m_bAudioEnabled;
  std::mutex m_SendLock;
  std::vector<uint8_t> m_SendBuffer;
  int64_t m_nBaseTime = -1;
  int64_t m_nLastVideoTime = -1;
  int64_t m_nLastAudioTime = -1;
  int64_t m_nPlayingMarker = -1;
  const int m_nBufferTime;
  Transport::CStopwatch m_Clock;
  // Added to the clock, so that after a late start the newest frame is due one buffer time on.
  int64_t m_nClockOffset = 0;
  int64_t m_nTimeOffset = 0;
  int64_t m_nLastRebasedTime = 0;
  int64_t m_nNewestStamp = -1;
  uint64_t m_nNewestArrivalMs = 0;
};

}  // namespace DeskViewer
