/*
 * Carries a viewer session over one long-lived TCP connection, opened with an HTTP-style request
 * and then used for length-prefixed blocks in both directions. Open connects and sends the
 * request, InternalReceive reads frames, Send writes talk-back blocks and keep-alives, and Close
 * drops the socket and asks the server to stop. Input selection and the stop request use short
 * connections of their own. m_SendLock covers sending and replacing the socket, while connection
 * parameters are copied out under ParamsLock so that it is not held during network calls.
 */
#include "deskviewer/Engine/TcpNetworkLayer.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "kernel/base/Log.h"

namespace DeskViewer {

namespace {

// Shared by all layers in the process, and atomic because they can be changed while layers on
// other threads read them.
std::atomic<uint32_t> g_streamTimeoutMs{kStreamTimeoutMs};
std::atomic<uint32_t> g_shortTimeoutMs{kShortConnectionTimeoutMs};
std::atomic<uint32_t> g_keepAliveIntervalMs{kKeepAliveIntervalMs};

// The three values stand between quotes on one header line, which is why Open checks them with
// IsSafeHeaderText first.
constexpr char kStartRequest[] =
    "GET /startv HTTP/1.0\r\nZPRParameters: u=\"%s\" p=\"%s\" ch=\"%s\"\r\nUser-Agent: ZPRclient.\r\n\r\n";
constexpr char kStartTcpClientRequest[] =
    "GET /starttcpclient HTTP/1.0\r\nZPRParameters: u=\"%s\" p=\"%s\" ch=\"%s\"\r\nUser-Agent: "
    "ZPRclient.\r\n\r\n";
constexpr char kInputRequest[] = "GET /input?input=%i HTTP/1.0\r\nUser-Agent: ZPRclient.\r\n\r\n";
constexpr char kStopRequest[] = "GET /stop HTTP/1.0\r\nUser-Agent: ZPRclient.\r\n\r\n";

// The top bit set: the length reads as negative. 1 to 3: too short for the time stamp.
bool IsBrokenLength(uint32_t length) { return (length & 0x80000000u) != 0 || (length > 0 && length < 4); }

}  // namespace

void CTCPNetworkLayer::SetTimeoutsForTesting(uint32_t streamMs, uint32_t shortMs, uint32_t keepAliveMs) {
  // A zero argument restores the default of that one value.
  g_streamTimeoutMs = streamMs != 0 ? streamMs : kStreamTimeoutMs;
  g_shortTimeoutMs = shortMs != 0 ? shortMs : kShortConnectionTimeoutMs;
  g_keepAliveIntervalMs = keepAliveMs != 0 ? keepAliveMs : kKeepAliveIntervalMs;
}

bool CTCPNetworkLayer::IsSafeHeaderText(const char* text) {
  // A quote would end a value early and a line end would begin a new header line; null counts as
  // unsafe too.
  return text != nullptr && std::strpbrk(text, "\"\r\n") == nullptr;
}

std::shared_ptr<CNetworkLayer> CTCPNetworkLayer::Create(int bufferTime, int videoWanted, int audioEnabled,
                                                        const CConnectionParams* params, ObserverRef observer,
                                                        StopEventRef stop) {
  std::shared_ptr<CTCPNetworkLayer> layer(new (std::nothrow) CTCPNetworkLayer(
      bufferTime, videoWanted, audioEnabled, params, std::move(observer), std::move(stop)));
  // Callers get only a layer that has started; one that fails to start is let go here.
  if (!layer || !layer->Start()) return nullptr;
  return layer;
}

CTCPNetworkLayer::CTCPNetworkLayer(int bufferTime, int videoWanted, int audioEnabled,
                                   const CConnectionParams* params, ObserverRef observer, StopEventRef stop)
    : CNetworkLayer(bufferTime, videoWanted, audioEnabled, params, std::move(observer), std::move(stop)) {}

CTCPNetworkLayer::~CTCPNetworkLayer() {
  ZPRKernel::LogScope log("CTCPNetworkLayer::~CTCPNetworkLayer");
  ZPR_LOG_STEP(log, "done.");
}

int CTCPNetworkLayer::Open() {
  ZPRKernel::LogScope log("CTCPNetworkLayer::Open");
  std::string host, user, password, channel;
  int port = 0;
  bool tcpClient = false;
  {
    std::lock_guard<std::mutex> hold(ParamsLock());
    const CConnectionParams* params = GetParams();
    if (params == nullptr || params->Host() == nullptr) return kOpenNoConnection;
    host = params->Host();
    user = params->User();
    password = params->Password();
    channel = params->Channel();
    port = params->port;
    tcpClient = params->startAsTcpClient != 0;
  }
  // Checked before connecting, so a refused text causes no network traffic.
  if (!IsSafeHeaderText(user.c_str()) || !IsSafeHeaderText(password.c_str()) ||
      !IsSafeHeaderText(channel.c_str())) {
    ZPR_LOG_FAILURE(log, "A quote or a line end in the user, password or channel. done.");
    return kOpenUnsafeText;
  }
  const uint32_t limit = g_streamTimeoutMs;
  std::unique_ptr<ZPRKernel::TcpSocket> socket = ZPRKernel::CreateClientSocket(
      host.c_str(), static_cast<uint32_t>(port), GetStopEvent(), limit, limit, limit, true);
  if (!socket) {
    ZPR_LOG_FAILURE(log, "NULL == m_pSocket. done.");
    return kOpenNoConnection;
  }
  // Sized for the longer of the two templates plus the three texts, so either request fits whole.
  const size_t size = user.size() + password.size() + channel.size() + sizeof kStartTcpClientRequest + 256;
  std::unique_ptr<char[]> request(new (std::nothrow) char[size]);
  if (!request) return kOpenNoMemory;
  const int written = std::snprintf(request.get(), size, tcpClient ? kStartTcpClientRequest : kStartRequest,
                                    user.c_str(), password.c_str(), channel.c_str());
  // A partly sent request counts as a failure, and the local socket is then destroyed on return.
  if (written <= 0 || socket->Send(request.get(), written, GetStopEvent()) != written) {
    ZPR_LOG_FAILURE(log, "m_pSocket->Send. done.");
    return kOpenRequestNotSent;
  }
  {
    // The socket is published only after the request has gone out, so Send cannot put a block
    // ahead of it.
    std::lock_guard<std::mutex> hold(m_SendLock);
    m_pSocket = std::move(socket);
  }
  m_ReceiveWatch.Restart();
  ZPR_LOG_STEP(log, "done.");
  return kOpenDone;
}

int CTCPNetworkLayer::InternalReceive(uint8_t* buffer, uint32_t& length, uint32_t& time) {
  ZPRKernel::LogScope log("CTCPNetworkLayer::InternalReceive");
  // The steps of every frame (and keep-alive) go at the per-frame level; what ends the session
  // goes at the usual one.
  ZPRKernel::LogScope frames(log.GetName(), ZPRKernel::kLogLevelFrame);
  // On entry length is the buffer's capacity, on success the payload size. A frame is a 4-byte
  // length, a 4-byte time stamp and the payload, and the length counts the last two: 104 on the
  // wire gives a length of 100.
  if (buffer == nullptr) return kReadNoBuffer;
  // The plain pointer is used for the whole call, so Close must not drop the socket until
  // receiving has ended.
  ZPRKernel::TcpSocket* socket = m_pSocket.get();
  if (socket == nullptr) return kReadNoSocket;
  const uint32_t capacity = length;
  for (;;) {
    ZPR_LOG_STEP(frames, "Attempt to m_pSocket->ReadInt...");
    uint32_t size = 0;
    const int read = socket->ReadInt(size, GetStopEvent());
    ZPR_LOG_STEP(frames, "ReadInt done.");
    // The whole size is held against the capacity although the time stamp is not stored in the
    // buffer: with 1000 bytes, a size of 1000 passes with 996 of payload and 1001 does not. After
    // a bad length the start of the next frame is unknown, so the session ends.
    if (read != 4 || IsBrokenLength(size) || size > capacity) {
      log.Printf("R: %i, L: %i, S: %i.\n", read, static_cast<int>(size), static_cast<int>(capacity));
      Observer().OnDisconnected();
      return kReadBadLength;
    }
    // A zero length is a keep-alive with nothing after it. Unlike a frame, it does not restart
    // m_ReceiveWatch.
    if (size == 0) {
      ZPRKernel::LogScope alive("CTCPNetworkLayer::InternalReceive::Alive", ZPRKernel::kLogLevelFrame);
      ZPR_LOG_STEP(alive, "received alive...");
      continue;
    }
    uint32_t stamp = 0;
    if (socket->ReadInt(stamp, GetStopEvent()) != 4) {
      ZPR_LOG_FAILURE(log, "4 != m_pSocket->ReadInt.");
      Observer().OnDisconnected();
      return kReadNoTimeStamp;
    }
    // Cannot wrap, since 0 and the lengths 1 to 3 have been dealt with above.
    const uint32_t payload = size - 4;
    // A frame of a time stamp alone carries nothing to play: it is read and dropped.
    if (payload == 0) {
      m_ReceiveWatch.Restart();
      continue;
    }
    if (socket->Receive(buffer, static_cast<int32_t>(payload), GetStopEvent()) != static_cast<int>(payload)) {
      log.Printf("length = %i.\n", static_cast<int>(payload));
      Observer().OnDisconnected();
      return kReadShortPayload;
    }
    length = payload;
    time = stamp;
    m_ReceiveWatch.Restart();
    return kReadDone;
  }
}

int CTCPNetworkLayer::Send(const uint8_t* block, uint32_t length) {
  // Called for every block the viewer talks back: per-frame lines, but for failures.
  ZPRKernel::LogScope log("CTCPNetworkLayer::Send", ZPRKernel::kLogLevelFrame);
  // Held over both the length and the block, so that blocks from two callers cannot mix on the
  // wire.
  std::lock_guard<std::mutex> hold(m_SendLock);
  if (block == nullptr) return kWriteNoBlock;
  // A stop or a missing socket is told to the caller only, while a failed write also tells the
  // observer that the connection is gone.
  if (GetStopEvent()->IsSet()) return kWriteStopped;
  if (!m_pSocket) return kWriteNoSocket;
  if (length == kSoundHeaderBytes) {
    // A header without data asks for a keep-alive, written only after a quiet half-minute.
    ZPR_LOG_STEP(log, "Attempt to send alive...");
    // Blocks and keep-alives both restart m_SendWatch, so steady talk-back holds keep-alives back.
    // While time is left, the call succeeds without writing.
    const uint32_t left = m_SendWatch.Remaining(static_cast<int32_t>(g_keepAliveIntervalMs.load()));
    log.Printf("wait time = %i...\n", static_cast<int>(left));
    if (left == 0) {
      // A lone zero length, the same form that InternalReceive skips as a keep-alive.
      if (m_pSocket->WriteInt(0, GetStopEvent()) != 4) {
        ZPR_LOG_FAILURE(log, "4 != iResult (1). done.");
        Observer().OnDisconnected();
        return kWriteKeepAliveFailed;
      }
      m_SendWatch.Restart();
    }
    return kWriteDone;
  }
  ZPR_LOG_STEP(log, "Attempt to m_pSocket->WriteInt...");
  const int wrote = m_pSocket->WriteInt(length, GetStopEvent());
  ZPR_LOG_STEP(log, "ReadInt done.");
  if (wrote != 4) {
    ZPR_LOG_FAILURE(log, "4 != iResult. done.");
    Observer().OnDisconnected();
    return kWriteLengthFailed;
  }
  // A short write leaves the other side in the middle of a block, so nothing is retried and the
  // connection is reported as lost.
  if (m_pSocket->Send(block, static_cast<int32_t>(length), GetStopEvent()) != static_cast<int>(length)) {
    ZPR_LOG_FAILURE(log, "m_pSocket->Write. done.");
    Observer().OnDisconnected();
    return kWriteBlockFailed;
  }
  m_SendWatch.Restart();
  return kWriteDone;
}

void CTCPNetworkLayer::SendShortRequest(const char* host, int port, const char* request,
                                        const platform::Event* stop) {
  const uint32_t limit = g_shortTimeoutMs;
  std::unique_ptr<ZPRKernel::TcpSocket> socket =
      ZPRKernel::CreateClientSocket(host, static_cast<uint32_t>(port), stop, limit, limit, limit, true);
  // The request is sent on a best-effort basis: a failed connection or write is not reported, no
  // reply is read, and the socket is destroyed on return.
  if (!socket) return;
  socket->Send(request, static_cast<int32_t>(std::strlen(request)), stop);
}

void CTCPNetworkLayer::SelectInput(int input) {
  std::string host;
  int port = 0;
  {
    // After Close has released the parameters the layer no longer knows the server.
    std::lock_guard<std::mutex> hold(ParamsLock());
    const CConnectionParams* params = GetParams();
    if (params == nullptr || params->Host() == nullptr) return;
    host = params->Host();
    port = params->port;
  }
  // An int prints in at most 11 characters, as -2147483648 does, so 16 extra bytes are enough.
  char request[sizeof kInputRequest + 16];
  std::snprintf(request, sizeof request, kInputRequest, input);
  SendShortRequest(host.c_str(), port, request, GetStopEvent());
}

void CTCPNetworkLayer::Close(int openResult) {
  ZPRKernel::LogScope log("CTCPNetworkLayer::Close");
  ZPR_LOG_STEP(log, "lock in...");
  // Waits for a Send in progress. Later ones find no socket and return kWriteNoSocket.
  std::lock_guard<std::mutex> hold(m_SendLock);
  ZPR_LOG_STEP(log, "lock out...");
  m_pSocket.reset();
  std::string host;
  int port = 0;
  {
    // Both locks are held here, m_SendLock first; taking them in the opposite order elsewhere
    // could deadlock.
    std::lock_guard<std::mutex> paramsHold(ParamsLock());
    const CConnectionParams* params = GetParams();
    if (params != nullptr && params->Host() != nullptr) {
      host = params->Host();
      port = params->port;
    }
  }
  // The layer's stop event is usually set by now, so the stop request waits on an event of its
  // own, bounded by the short connection's limits.
  if (!host.empty()) {
    platform::Event privateEvent(platform::EventKind::Manual);
    SendShortRequest(host.c_str(), port, kStopRequest, &privateEvent);
  }
  // Released only now, because the host and port for the stop request came from these parameters.
  ReleaseConnectionParams();
  // Only a negative result is reported as a failed open, and the observer hears of it after the
  // socket and parameters are gone.
  if (openResult < 0) Observer().OnCannotConnect(openResult);
  ZPR_LOG_STEP(log, "done.");
}

}  // namespace DeskViewer
