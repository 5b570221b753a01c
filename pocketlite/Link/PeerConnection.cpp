/*
 * Runs one TCP link on a worker thread that opens the socket, starts a receiver and a sender,
 * waits for a close or an abort, and then stops both. Received bytes are deciphered into the
 * endpoint state's buffer, while Send queues frames that the sender enciphers and writes. The
 * socket, the queue and the flags are shared under the endpoint state's lock, which is let go
 * before a thread blocks. The address and port must be set before Connect, because the worker
 * reads them once when it opens the link.
 */
#include "pocketlite/Link/PeerConnection.h"

#include <arpa/inet.h>

#include <atomic>

#include "pocketlite/Link/Notice.h"

namespace PocketLite {

// ---- the link's three threads ----

// Each holds the link from its construction until its body ends, so a thread left running
// after a bounded stop still finds the link alive.
class CLinkWorkerThread : public CWorkerThread {
 public:
  explicit CLinkWorkerThread(std::shared_ptr<CPeerConnection> link)
      : CWorkerThread("CPeerConnection worker"), m_pLink(std::move(link)) {}

 protected:
  void Run() override {
    // The link keeps this thread object in m_pWorker, so a reference left in the member would form
    // a cycle. Moved into a local, it goes when the body ends.
    std::shared_ptr<CPeerConnection> link = std::move(m_pLink);
    link->RunWorker();
  }

 private:
  std::shared_ptr<CPeerConnection> m_pLink;
};

// The receiver and the sender: each has its own cipher stream, started over when it runs.
class CStreamThread : public CWorkerThread {
 protected:
  CStreamThread(const char* name, std::shared_ptr<CPeerConnection> link, const LinkKey& key)
      : CWorkerThread(name), m_Stream(key), m_pLink(std::move(link)) {}
  // Moves the link into the running body and starts the stream over.
  std::shared_ptr<CPeerConnection> BeginRun() {
    m_Stream.ScheduleKey();
    return std::move(m_pLink);
  }

  CBlowfishStream m_Stream;

 private:
  // Emptied by BeginRun, since the link in turn owns its receiver and sender.
  std::shared_ptr<CPeerConnection> m_pLink;
};

class CReceiveThread : public CStreamThread {
 public:
  CReceiveThread(std::shared_ptr<CPeerConnection> link, const LinkKey& key)
      : CStreamThread("CReceiveThread", std::move(link), key) {}

 protected:
  void Run() override {
    std::shared_ptr<CPeerConnection> link = BeginRun();
    uint8_t buffer[kReceiveChunkBytes];
    for (;;) {
      // A stop comes from the worker, which is already ending the link, so this return needs no
      // Abort.
      if (!link->m_pState->WaitForRoom(StopEvent())) return;
      std::shared_ptr<ZPRKernel::TcpSocket> socket = link->Socket();
      if (!socket) break;
      const int received = socket->ReceiveSome(buffer, sizeof buffer, &StopEvent());
      if (received <= 0) break;
      m_Stream.Decipher(buffer, static_cast<size_t>(received));
      // A receive may hold part of a frame or several; the buffer finds the boundaries.
      const bool intact = link->m_pState->AppendReceived(buffer, static_cast<size_t>(received));
      if (StopRequested()) return;
      if (!intact) break;
    }
    // When the receiver ends by itself, the worker is still waiting for a close or an abort, and
    // this wakes it.
    if (!StopRequested()) link->Abort();
  }
};

class CSendThread : public CStreamThread {
 public:
  CSendThread(std::shared_ptr<CPeerConnection> link, const LinkKey& key)
      : CStreamThread("CSendThread", std::move(link), key) {}

 protected:
  void Run() override {
    std::shared_ptr<CPeerConnection> link = BeginRun();
    CSendQueue& queue = link->m_SendQueue;
    std::mutex& lock = link->m_pState->Lock();
    while (!StopRequested()) {
      std::vector<uint8_t> frame;
      {
        std::lock_guard<std::mutex> g(lock);
        if (!queue.frames.empty()) {
          frame = std::move(queue.frames.front());
          queue.frames.pop_front();
          queue.sending = true;
        } else {
          // Reset under the lock that Send sets it under, so no queued frame goes unnoticed.
          queue.queued.Reset();
          // Reached only after the previous frame's Send has returned, so drained also covers the
          // last frame taken, not just an empty queue.
          queue.drained.Set();
        }
      }
      if (frame.empty()) {
        // Waits without the lock so that Send can queue. If Send sets the event just before this
        // wait, the event stays set and the wait returns at once.
        if (WaitForEventOrStop(queue.queued) == kGotStop) break;
        continue;
      }
      // Enciphering happens here and not in Send, so the cipher stream advances in the order the
      // frames go out, whichever threads queued them.
      m_Stream.Encipher(frame.data(), frame.size());
      std::shared_ptr<ZPRKernel::TcpSocket> socket = link->Socket();
      const int length = static_cast<int>(frame.size());
      // The kernel socket's Send loops until every byte is out, the stop event or a failure.
      const int sent = socket ? socket->Send(frame.data(), length, &StopEvent()) : -1;
      {
        std::lock_guard<std::mutex> g(lock);
        queue.sending = false;
      }
      if (sent != length) break;
    }
    std::lock_guard<std::mutex> g(lock);
    queue.sending = false;
    // From now on Send no longer resets drained, so a graceful close does not wait out its time
    // limit for frames that nobody will send.
    queue.senderEnded = true;
    queue.drained.Set();
  }
};

// ---- addresses ----

std::string DottedAddress(uint32_t address) {
  in_addr in{};
  // inet_ntop reads network byte order: 0x0A000001 must be stored as the bytes 10, 0, 0, 1 to
  // print as 10.0.0.1.
  in.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

bool ParseDottedAddress(const std::string& text, uint32_t& address) {
  in_addr in{};
  // inet_pton returns 1 only for a valid address; otherwise the caller's value stays as it was.
  if (inet_pton(AF_INET, text.c_str(), &in) != 1) return false;
  address = ntohl(in.s_addr);
  return true;
}

// ---- CPeerConnection ----

CPeerConnection::CPeerConnection(const LinkKey& key) : m_Key(key) {}

CPeerConnection::~CPeerConnection() = default;

std::shared_ptr<CPeerConnection> CPeerConnection::Create(const LinkKey& key) {
  // The private constructor rules out make_shared.
  std::shared_ptr<CPeerConnection> link(new CPeerConnection(key));
  link->Register();
  return link;
}

void CPeerConnection::SetRemoteAddress(uint32_t address) {
  std::lock_guard<std::mutex> g(m_pState->Lock());
  m_nRemoteAddress = address;
}

void CPeerConnection::SetRemotePort(uint16_t port) {
  std::lock_guard<std::mutex> g(m_pState->Lock());
  m_nRemotePort = port;
}

uint32_t CPeerConnection::RemoteAddress() const {
  std::lock_guard<std::mutex> g(m_pState->Lock());
  return m_nRemoteAddress;
}

uint16_t CPeerConnection::RemotePort() const {
  std::lock_guard<std::mutex> g(m_pState->Lock());
  return m_nRemotePort;
}

std::string CPeerConnection::RemoteAddressText() const { return DottedAddress(RemoteAddress()); }

uint32_t CPeerConnection::LocalAddress() {
  std::shared_ptr<ZPRKernel::TcpSocket> socket = Socket();
  return socket ? socket->GetLocalAddress() : 0;
}

bool CPeerConnection::IsConnected() const {
  std::lock_guard<std::mutex> g(m_pState->Lock());
  return m_bConnected;
}

bool CPeerConnection::IsConnectMode() const {
  std::lock_guard<std::mutex> g(m_pState->Lock());
  return !m_bAcceptedMode;
}

// Returns a reference of the caller's own, so the socket object outlives a CloseSocket on another
// thread. Null before the link is open and after it is closed.
std::shared_ptr<ZPRKernel::TcpSocket> CPeerConnection::Socket() {
  std::lock_guard<std::mutex> g(m_pState->Lock());
  return m_pSocket;
}

bool CPeerConnection::Connect() { return StartWorker(); }

bool CPeerConnection::StartAccepted(std::unique_ptr<ZPRKernel::TcpSocket> socket) {
  if (!socket) return false;
  {
    std::lock_guard<std::mutex> g(m_pState->Lock());
    // Keeps a second call from replacing the socket of a link that is already running.
    if (m_bStarted) return false;
    m_bAcceptedMode = true;
    m_pSocket = std::move(socket);
  }
  return StartWorker();
}

bool CPeerConnection::StartWorker() {
  {
    std::lock_guard<std::mutex> g(m_pState->Lock());
    if (m_bStarted) return false;
    // Set before the thread exists and left set if it fails to start, so a link gets one attempt
    // only.
    m_bStarted = true;
  }
  auto self = std::static_pointer_cast<CPeerConnection>(shared_from_this());
  m_pWorker = std::make_shared<CLinkWorkerThread>(self);
  if (!m_pWorker->Start()) {
    m_pWorker.reset();
    return false;
  }
  // The worker waits for this event before it opens anything, so m_pWorker is already stored by
  // then.
  m_StartEvent.Set();
  return true;
}

int CPeerConnection::Send(const CSignalMessage& message) {
  std::vector<uint8_t> frame;
  if (WriteMessage(message, frame) < 0) return kSendTooLong;
  std::lock_guard<std::mutex> g(m_pState->Lock());
  // Checked under the lock that guards the closing flag, so no frame can join the queue once a
  // graceful close has begun to drain it.
  if (m_pState->IsClosingLocked()) return kSendClosing;
  m_SendQueue.frames.push_back(std::move(frame));
  // Frames queued before the link is open also reset drained and wait for the sender to start.
  if (!m_SendQueue.senderEnded) m_SendQueue.drained.Reset();
  m_SendQueue.queued.Set();
  return kSendQueued;
}

void CPeerConnection::CloseGracefully() {
  if (std::shared_ptr<ZPRKernel::TcpSocket> socket = Socket()) {
    socket->SetSendLimit(kCloseTimeoutMs);
    socket->SetReceiveLimit(kCloseTimeoutMs);
  }
  // The flag comes before the event: the queue must have stopped growing when the worker wakes to
  // drain it.
  m_pState->SetClosing();
  m_CloseEvent.Set();
}

void CPeerConnection::Abort() {
  m_pState->SetClosing();
  AbortClosing();
}

bool CPeerConnection::AbortIfUndecided() {
  if (!m_pState->SetClosingIfUndecided()) return false;
  AbortClosing();
  return true;
}

// m_Aborting ends a connect or a drain in progress, closing the socket wakes the blocked threads,
// and m_AbortEvent wakes the worker. That event stays pending until waited for, so if Open stores
// its socket just after CloseSocket found none, the worker still closes it.
void CPeerConnection::AbortClosing() {
  m_Aborting.Set();
  CloseSocket();
  m_AbortEvent.Set();
}

void CPeerConnection::CloseSocket() {
  std::shared_ptr<ZPRKernel::TcpSocket> socket;
  {
    std::lock_guard<std::mutex> g(m_pState->Lock());
    // The move leaves the member null, so a repeated call does nothing.
    socket = std::move(m_pSocket);
  }
  // Shuts both directions down first: on Linux closing alone wakes neither a blocked receive
  // nor a wait on the descriptor. Threads still using the socket keep it until they let go.
  if (socket) socket->Close();
}

bool CPeerConnection::WaitEnded(uint32_t ms) const { return m_pEnded->Wait(ms); }

// ---- the worker ----

void CPeerConnection::RunWorker() {
  // The result is the index of the event: 0 is the start, and a close or an abort skips Open.
  const int first = platform::WaitAny({&m_StartEvent, &m_CloseEvent, &m_AbortEvent}, platform::kInfinite);
  if (first == 0 && Open()) {
    if (platform::WaitAny({&m_CloseEvent, &m_AbortEvent}, platform::kInfinite) == 0) {
      // The socket must stay open until the queue is sent, so the sender is stopped before the
      // socket closes. In the abort branch the socket closes first, to free both threads at once.
      DrainSendQueue();
      StopThread(m_pSender);
      CloseSocket();
      StopThread(m_pReceiver);
    } else {
      CloseSocket();
      StopThread(m_pReceiver);
      StopThread(m_pSender);
    }
  }
  // Runs on every path, so a failed connect gives the owner type 13 and then type 12.
  EndLink();
}

bool CPeerConnection::Open() {
  bool accepted;
  uint32_t address;
  uint16_t port;
  {
    // Copied out so that the lock is not held during a connect of up to 20 seconds.
    std::lock_guard<std::mutex> g(m_pState->Lock());
    accepted = m_bAcceptedMode;
    address = m_nRemoteAddress;
    port = m_nRemotePort;
  }
  if (!accepted) {
    const std::string dotted = DottedAddress(address);
    std::unique_ptr<ZPRKernel::TcpSocket> socket = ZPRKernel::CreateClientSocket(
        dotted.c_str(), port, &m_Aborting, ZPRKernel::kNoLimit, ZPRKernel::kNoLimit, kConnectTimeoutMs, true);
    if (!socket) {
      ShowNotice("Can't connect to " + dotted + " .", "!");
      // A connect cut short because the link is closing writes no error, only the closed message.
      if (!m_pState->IsClosing()) m_pState->WriteLocalError(kErrorConnectFailed);
      return false;
    }
    std::lock_guard<std::mutex> g(m_pState->Lock());
    m_pSocket = std::move(socket);
  } else {
    std::shared_ptr<ZPRKernel::TcpSocket> socket = Socket();
    // 0 stands for a peer whose address cannot be read.
    uint32_t peer = 0;
    if (!socket || socket->GetPeerName() == nullptr || !ParseDottedAddress(socket->GetPeerName(), peer))
      peer = 0;
    if (socket) socket->EnableKeepAlive();
    std::lock_guard<std::mutex> g(m_pState->Lock());
    m_nRemoteAddress = peer;
  }
  // Written before the receiver starts, so the owner sees it ahead of anything the peer sends.
  m_pState->WriteLocal(CSignalMessage(accepted ? kMsgAccepted : kMsgConnected));

  auto self = std::static_pointer_cast<CPeerConnection>(shared_from_this());
  m_pReceiver = std::make_shared<CReceiveThread>(self, m_Key);
  m_pSender = std::make_shared<CSendThread>(self, m_Key);
  if (!m_pReceiver->Start()) m_pReceiver.reset();
  if (!m_pSender->Start()) m_pSender.reset();
  if (!m_pReceiver || !m_pSender) {
    Abort();  // a link that cannot receive or send is of no use
    // True although the start failed: RunWorker then finds the abort event set and stops whichever
    // thread did start.
    return true;
  }
  std::lock_guard<std::mutex> g(m_pState->Lock());
  m_bConnected = true;
  return true;
}

void CPeerConnection::DrainSendQueue() {
  // Sent, aborted or timed out, the outcome does not matter: the sender is stopped next in each
  // case.
  platform::WaitAny({&m_SendQueue.drained, &m_Aborting}, kCloseTimeoutMs);
}

void CPeerConnection::StopThread(const std::shared_ptr<CWorkerThread>& thread) {
  if (thread) thread->Stop();
}

namespace {
// Atomic because a test may change it while workers are reading it.
std::atomic<uint32_t> g_releaseWaitMs{kReleaseWaitMs};
}  // namespace

void CPeerConnection::SetReleaseWaitForTesting(uint32_t ms) {
  g_releaseWaitMs = ms == 0 ? kReleaseWaitMs : ms;
}

void CPeerConnection::EndLink() {
  m_pState->WriteLocal(CSignalMessage(kMsgClosed));
  // Gives the owner time to find the link by its handle and handle type 12 while the worker still
  // holds it.
  m_pState->WaitForRelease(g_releaseWaitMs.load());
  // Set last, so WaitEnded succeeds only after the release or its time-out.
  m_pEnded->Set();
}

}  // namespace PocketLite
