/*
 * Shares one connection among many client pipes by tagging each message with a pipe id. Going out,
 * Send encodes a message, and the bytes go either to the socket through WriteFrame or straight
 * into the other end's DeliverLocal; coming in, ReceiveMessage or DeliverLocal yields a decoded
 * message that Dispatch routes through the id table. The table and the broken flag change under
 * the registry lock. A failed socket read or write leads to Shutdown, after which sends and new
 * pipes are refused.
 */
#include "kernel/broker/CompositePipe.h"

#include <new>
#include <vector>

#include "kernel/base/Log.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"

namespace ZPRKernel {
namespace {

constexpr uint32_t kFrameHeaderSize = 7;

// Id 3, type 11 and length 300 give the bytes 03 00 0B 00 00 01 2C. The type is cut to 16 bits, so
// only values 0 to 65535 survive the trip.
void PutFrameHeader(uint8_t* header, uint8_t id, int type, uint32_t length) {
  header[0] = id;
  platform::StoreBE16(header + 1, static_cast<uint16_t>(type));
  platform::StoreBE32(header + 3, length);
}

// Counts a send or receive as using the socket for the length of a scope.
class InFlight {
 public:
  explicit InFlight(std::atomic<int32_t>& count) : m_Count(count) { ++m_Count; }
  ~InFlight() { --m_Count; }

 private:
  std::atomic<int32_t>& m_Count;
};

uint64_t NextSerial() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

}  // namespace

CompositePipe::CompositePipe(SocketPipe* base)
    : m_pBase(base), m_Address(base->GetAddress()), m_nSerial(NextSerial()) {
  m_pBase->AddRef();
}

CompositePipe::CompositePipe(const char* address)
    : m_pBase(nullptr), m_Address(address), m_nSerial(NextSerial()) {}

const char* CompositePipe::GetPeerHost() const {
  const TcpSocket* socket = m_pBase != nullptr ? m_pBase->GetSocket() : nullptr;
  const char* host = socket != nullptr ? socket->GetPeerName() : nullptr;
  return host != nullptr ? host : "";
}

int CompositePipe::MakeLocalPair(const char* address, BindHandler serverBinds, RefPtr<CompositePipe>& client,
                                 RefPtr<CompositePipe>& server) {
  client = RefPtr<CompositePipe>(new (std::nothrow) CompositePipe(address));
  server = RefPtr<CompositePipe>(new (std::nothrow) CompositePipe(address));
  if (!client || !server) {
    client.Reset();
    server.Reset();
    return kNoMemory;
  }
  // The two ends now hold each other, and only Shutdown lets go, so dropping the outside
  // references alone frees neither. No lock is needed yet, as nobody else has seen either end. The
  // client's m_Binds stays empty, so a bind sent toward the client is refused by HandleBind.
  client->m_pPeer = server;
  server->m_pPeer = client;
  server->m_Binds = std::move(serverBinds);
  return 0;
}

CompositePipe::~CompositePipe() {
  if (m_pBase) m_pBase->Release();
}

int32_t CompositePipe::Release() {
  LogScope log("CompositePipe::Release", kLogLevelFrame);  // in process: once per message
  // Logged before the drop, because the object may be destroyed by the time RefCounted::Release
  // returns. The figure is therefore the count before this release.
  log.Printf("RefCount: 0x%08X\n", static_cast<uint32_t>(GetRefCount()));
  return RefCounted::Release();
}

// Hands out a counted reference, so the other end stays alive through a delivery even if Shutdown
// clears m_pPeer meanwhile.
RefPtr<CompositePipe> CompositePipe::GetPeer() {
  std::lock_guard<std::mutex> g(m_PeerLock);
  return m_pPeer;
}

int CompositePipe::Send(uint8_t id, int type, const Message* message, const EventHandle& stop) {
  if (message == nullptr) return kBodyNotSent;
  std::unique_ptr<Buffer> body = Message::WriteBody(*message);
  // Nothing has been written yet, so an encoding failure costs only this message; a failed write
  // inside WriteFrame ends the connection.
  if (!body) return kBodyNotSent;
  if (!IsLocal()) return WriteFrame(id, type, *body, stop);
  return SendEncoded(id, type, std::shared_ptr<const Buffer>(body.release()), stop);
}

int CompositePipe::SendEncoded(uint8_t id, int type, const std::shared_ptr<const Buffer>& body,
                               const EventHandle& stop) {
  if (!body) return kBodyNotSent;
  if (!IsLocal()) return WriteFrame(id, type, *body, stop);
  if (m_bBroken) return kConnectionFailed;
  if (stop.IsSet()) return kAlreadyStopped;
  RefPtr<CompositePipe> peer = GetPeer();
  if (!peer) return kConnectionFailed;
  return peer->DeliverLocal(id, type, body, stop);
}

int CompositePipe::WriteFrame(uint8_t id, int type, const Buffer& body, const EventHandle& stop) {
  if (m_bBroken) return kConnectionFailed;
  if (stop.IsSet()) return kAlreadyStopped;
  uint8_t header[kFrameHeaderSize];
  PutFrameHeader(header, id, type, body.GetLength());
  int result = 0;
  {
    // Header and body go out under one lock hold: a second sender's bytes between them would be
    // read by the peer as part of this body.
    std::lock_guard<std::mutex> g(m_SendLock);
    InFlight busy(m_nInFlight);
    if (m_pBase->Write(header, kFrameHeaderSize, stop) != 0)
      result = kHeaderNotWritten;
    else if (m_pBase->Write(body, stop) != 0)
      result = kBodyNotSent;
  }
  if (result != 0) {
    LogScope log("CompositePipe::Send");
    ZPR_LOG_FAILURE(log, "0 > m_pBasePipe->SendMessage. done.");
    Shutdown();
  }
  return result;
}

int CompositePipe::DeliverLocal(uint8_t id, int type, const std::shared_ptr<const Buffer>& body,
                                const EventHandle& stop) {
  if (m_bBroken) return kConnectionFailed;
  std::unique_ptr<Message> message;
  if (type == pmEvent || type == pmAsyncMessage) {
    message = AsyncMessage::ReadShared(body);
  } else {
    message = CreateMessageForType(type);
    if (message && Message::ReadBody(*message, *body) != 0) message.reset();
  }
  if (!message) return kBodyNotSent;
  if (type != pmBind)
    return Dispatch(id, type, std::move(message), BindHandler(), stop) == 0 ? 0 : kBodyNotSent;
  BindHandler binds;
  {
    // Copied so the handler runs without m_PeerLock: it may take long or lead to Shutdown, which
    // locks the same non-recursive mutex.
    std::lock_guard<std::mutex> g(m_PeerLock);
    binds = m_Binds;
  }
  return Dispatch(id, type, std::move(message), binds, stop) == 0 ? 0 : kBodyNotSent;
}

int CompositePipe::ReceiveMessage(uint8_t& id, int& type, std::unique_ptr<Message>& message,
                                  const EventHandle& stop) {
  message.reset();
  if (IsLocal()) return kInProcess;
  int result = 0;
  {
    std::lock_guard<std::mutex> g(m_ReceiveLock);
    InFlight busy(m_nInFlight);
    if (m_pBase->ReadByte(id, stop) != 0)
      result = kNoIdByte;
    else if (m_pBase->ReceiveMessage(type, message, stop) != 0)
      result = kNoFrame;
  }
  if (result != 0) Shutdown();
  return result;
}

int CompositePipe::Dispatch(uint8_t id, int type, std::unique_ptr<Message> message, const BindHandler& binds,
                            const EventHandle& stop) {
  if (type == pmBind) {
    HandleBind(id, type, std::move(message), binds, stop);
    return 0;
  }
  RefPtr<ClientPipe> pipe = FindClientPipe(id);
  // Not an error: after we unregister a pipe, frames the peer sent before seeing the notice can
  // still arrive. Returning 0 keeps the reading loop going.
  if (!pipe) {
    LogScope log("CompositePipeThread::ThreadProc");
    log.Printf("no client pipe %u: message %i dropped.\n", id, type);
    return 0;
  }
  if (type == pmClosePipe) {
    // The pipe is ended before its stub hears "disconnected", so that whoever reacts to the
    // notice finds sends refused and a waiting call already ended.
    UnRegisterClientPipe(pipe.Get(), false);
    pipe->NotifyDisconnected();
    return 0;
  }
  // Counted before the hand-over, so a message whose delivery is then abandoned still shows as
  // having reached a pipe.
  ++m_nReached;
  const int handed =
      IsLocal() ? pipe->Post(type, std::move(message), stop) : pipe->Deliver(type, std::move(message), stop);
  return handed == 0 ? 0 : -5;
}

void CompositePipe::HandleBind(uint8_t id, int type, std::unique_ptr<Message> message,
                               const BindHandler& binds, const EventHandle& stop) {
  LogScope log("CompositePipeThread::HandleBind");
  AttributesMessage refusal(-1);
  RefPtr<ClientPipe> pipe;
  if (AcceptClientPipe(id, pipe) != 0) {
    log.Printf("bind on client pipe %u refused: id in use or no memory.\n", id);
    Send(id, pmActionFailure, &refusal, stop);
    return;
  }
  // A missing handler counts as 1, so the peer gets a refusal instead of silence. In process the
  // refusal travels inside the peer's own Send and can arrive before that call returns, so a
  // sender must not hold its registry or peer lock across Send.
  const int taken = binds ? binds(pipe.Get(), type, std::move(message), stop) : 1;
  if (taken == 0) return;
  // Nobody took the bind: the listener has answered a refusal (or, without a listener, we do),
  // and only this client pipe goes.
  if (taken == 1) Send(id, pmActionFailure, &refusal, stop);
  UnRegisterClientPipe(pipe.Get(), false);
}

int CompositePipe::FreshId() {
  // The search starts after the last id given out, which leaves a just closed id unused for a
  // while. The two remainders skip 255: a last id of 253 gives 254, while 254 gives 255 % 255 = 0
  // and the initial 255 gives 256 % 256 = 0.
  int candidate = ((m_nLastId + 1) % 256) % 255;
  for (int tried = 0; tried < 254; ++tried) {
    if (!m_Table[candidate]) return candidate;
    candidate = (candidate + 1) % 255;
  }
  return kNoIdFree;
}

int CompositePipe::CreateClientPipe(RefPtr<ClientPipe>& pipe) {
  pipe.Reset();
  std::lock_guard<std::mutex> g(m_RegistryLock);
  // Tested under the lock under which Shutdown sets it: a new pipe is either in the table in time
  // to be broken with the rest, or refused.
  if (m_bBroken) return kPipeNotMade;
  if (m_nCount >= kMaxClientPipes) return kTooManyPipes;
  const int id = FreshId();
  if (id < 0) return kNoFreeId;
  auto* made = new (std::nothrow) ClientPipe(this, static_cast<uint8_t>(id));
  if (made == nullptr) return kPipeNotMade;
  m_Table[id] = RefPtr<ClientPipe>(made);
  ++m_nCount;
  m_nLastId = static_cast<uint8_t>(id);
  pipe = m_Table[id];
  return 0;
}

int CompositePipe::AcceptClientPipe(uint8_t id, RefPtr<ClientPipe>& pipe) {
  pipe.Reset();
  std::lock_guard<std::mutex> g(m_RegistryLock);
  if (m_bBroken) return kNotAccepted;
  if (m_Table[id]) return kIdInUse;
  auto* made = new (std::nothrow) ClientPipe(this, id);
  if (made == nullptr) return kNotAccepted;
  m_Table[id] = RefPtr<ClientPipe>(made);
  ++m_nCount;
  pipe = m_Table[id];
  return 0;
}

RefPtr<ClientPipe> CompositePipe::FindClientPipe(uint8_t id) {
  std::lock_guard<std::mutex> g(m_RegistryLock);
  return m_Table[id];
}

uint32_t CompositePipe::GetClientPipeCount() {
  std::lock_guard<std::mutex> g(m_RegistryLock);
  return m_nCount;
}

int CompositePipe::UnRegisterClientPipe(ClientPipe* pipe, bool notify) {
  LogScope log("CompositePipe::UnRegisterClientPipe");
  if (pipe == nullptr) {
    ZPR_LOG_FAILURE(log, "NULL == pClientPipe. done.");
    return kNullPipe;
  }
  RefPtr<ClientPipe> removed;
  {
    std::lock_guard<std::mutex> g(m_RegistryLock);
    // Comparing the pointer and not just the id protects a newer pipe that has taken over the id,
    // and lets only one of two concurrent callers go on to send the notice.
    if (m_Table[pipe->GetId()].Get() == pipe) {
      removed = std::move(m_Table[pipe->GetId()]);
      --m_nCount;
    }
  }
  if (!removed) return kNotRegistered;
  removed->MarkEnded();
  int result = 0;
  if (notify) {
    AttributesMessage notice;
    result = Send(pipe->GetId(), pmClosePipe, &notice, m_Stop);
    if (result == kHeaderNotWritten) ZPR_LOG_FAILURE(log, "0 > m_pBasePipe->WriteByte. done.");
    if (result == kBodyNotSent) ZPR_LOG_FAILURE(log, "0 > m_pBasePipe->SendMessage. done.");
    if (result == kConnectionFailed || result == kAlreadyStopped)
      result = 0;  // the connection has ended: nobody to tell
  }
  ZPR_LOG_STEP(log, "done.");
  return result;
}

int CompositePipe::UnRegisterClientPipeById(uint8_t id, bool notify) {
  RefPtr<ClientPipe> pipe = FindClientPipe(id);
  if (!pipe) return kNoneUnderId;
  UnRegisterClientPipe(pipe.Get(), notify);
  return 0;
}

void CompositePipe::Shutdown() {
  std::vector<RefPtr<ClientPipe>> registered;
  {
    std::lock_guard<std::mutex> g(m_RegistryLock);
    // Only the first caller goes on. This also ends the mutual call between in-process ends: A
    // shuts down B, B calls A back, and A returns here.
    if (m_bBroken.exchange(true)) return;
    for (auto& entry : m_Table)
      if (entry) registered.push_back(std::move(entry));
    m_nCount = 0;
  }
  m_Stop.Set();
  if (m_pBase != nullptr)
    if (TcpSocket* socket = m_pBase->GetSocket()) socket->Close();
  for (auto& pipe : registered) pipe->MarkBroken();
  RefPtr<CompositePipe> peer;
  BindHandler binds;
  {
    std::lock_guard<std::mutex> g(m_PeerLock);
    // Taking both out breaks the cycle between the two ends, and the handler is destroyed only
    // after m_PeerLock is released.
    peer = std::move(m_pPeer);
    binds = std::move(m_Binds);
  }
  if (peer) peer->Shutdown();
}

int CompositePipe::WaitPipeLock(uint32_t limitMs) {
  if (IsLocal()) return 0;
  const uint64_t start = platform::NowMs();
  while (m_nInFlight.load() > 0) {
    // The limit is tested before sleeping: 0 with a call in flight gives kPipeLockTimedOut at
    // once, and other waits can overrun by about one poll interval.
    if (limitMs != kNoLimit && platform::NowMs() - start >= limitMs) return kPipeLockTimedOut;
    platform::SleepMs(kPipeLockPollMs);
  }
  return 0;
}

}  // namespace ZPRKernel
