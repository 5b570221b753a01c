#pragma once
// Connects the viewer to a relay's media port, asking for a viewer session with
//
//   GET /startv HTTP/1.0\r\nZPRParameters: u="<user>" p="<password>" ch="<channel>"\r\n
//   User-Agent: ZPRclient.\r\n\r\n
//
// and reads frames: a 4-byte big-endian length (0: a keep-alive; otherwise the time stamp and
// payload that follow), a 4-byte big-endian time stamp in milliseconds, the payload. It writes
// talk-back blocks the same way without a time stamp and a zero length as a keep-alive at most
// every 30 s. "/input?input=<n>" and "/stop" go on short connections of their own; no reply is
// read to either.
#include <cstdint>
#include <memory>
#include <mutex>

#include "deskviewer/Engine/NetworkLayer.h"
#include "kernel/net/Socket.h"

namespace DeskViewer {

// Time limits of the stream connection (send, receive and connect) and of the short input and
// stop connections.
inline constexpr uint32_t kStreamTimeoutMs = 15000;
inline constexpr uint32_t kShortConnectionTimeoutMs = 3000;
// A keep-alive is written only after this long without a write.
inline constexpr uint32_t kKeepAliveIntervalMs = 30000;

// Results of Open.
inline constexpr int kOpenDone = 0;
inline constexpr int kOpenNoConnection = -1;
inline constexpr int kOpenRequestNotSent = -2;
inline constexpr int kOpenNoMemory = -11;
// A '"', CR or LF in the user, password or channel: the request header has no escapes, so such a
// text would change the request.
inline constexpr int kOpenUnsafeText = -12;

// Results of InternalReceive.
inline constexpr int kReadDone = 0;
inline constexpr int kReadNoBuffer = -1;
inline constexpr int kReadNoSocket = -21;
inline constexpr int kReadBadLength = -22;  // not read, above the capacity, 1 to 3, or top bit set
inline constexpr int kReadNoTimeStamp = -3;
inline constexpr int kReadShortPayload = -4;

// Results of Send (the block form).
inline constexpr int kWriteDone = 0;
inline constexpr int kWriteNoBlock = -1;
inline constexpr int kWriteStopped = -2;
inline constexpr int kWriteNoSocket = -21;
inline constexpr int kWriteKeepAliveFailed = -211;
inline constexpr int kWriteLengthFailed = -22;
inline constexpr int kWriteBlockFailed = -3;

class CTCPNetworkLayer : public CNetworkLayer {
 public:
  using CNetworkLayer::Send;

  // Makes the layer and starts its worker; null when that fails.
  static std::shared_ptr<CNetworkLayer> Create(int bufferTime, int videoWanted, int audioEnabled,
                                               const CConnectionParams* params, ObserverRef observer,
                                               StopEventRef stop);
  CTCPNetworkLayer(int bufferTime, int videoWanted, int audioEnabled, const CConnectionParams* params,
                   ObserverRef observer, StopEventRef stop);
  ~CTCPNetworkLayer() override;

  void SelectInput(int input) override;
  int Open() override;
  void Close(int openResult) override;
  int InternalReceive(uint8_t* buffer, uint32_t& length, uint32_t& time) override;
  int Send(const uint8_t* block, uint32_t length) override;

  // Tests shorten the limits; 0 restores a default.
  static void SetTimeoutsForTesting(uint32_t streamMs, uint32_t shortMs, uint32_t keepAliveMs);

  // Whether a text can go into the request header unchanged.
  static bool IsSafeHeaderText(const char* text);

 private:
  // A short connection that writes one request and closes: nothing is reported.
  static void SendShortRequest(const char* host, int port, const char* request, const platform::Event* stop);

  std::mutex m_SendLock;  // Send against Close
  std::unique_ptr<ZPRKernel::TcpSocket> m_pSocket;
  Transport::CStopwatch m_ReceiveWatch;
  Transport::CStopwatch m_SendWatch;
};

}  // namespace DeskViewer
