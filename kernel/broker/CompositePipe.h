#pragma once
// Many client pipes over one connection. On a socket every frame is preceded by the client
// pipe's id:
//
//   offset  size  content
//   0       1     client-pipe id (0 to 255)
//   1       2     message type, most significant byte first
//   3       4     body length L, most significant byte first
//   7       L     body
//
// The side that opens a client pipe picks its id (0 to 254, see CreateClientPipe); the other
// side registers a pipe under an id only when a bind (type 4) arrives for an unused id.
//
// An in-process connection (MakeLocalPair) has two ends in the same program and no socket: what
// one end sends, the other dispatches at once, on the sending thread, from the encoded body the
// sender made, which every receiver of an event shares. Such a connection needs no thread.
//
// Locks: the registry lock guards the id table; the send lock keeps each socket frame in one
// piece; the receive lock covers one frame read. No lock is held across a send by the registry,
// so the reading thread never waits for a slow writer to look a pipe up.
//
// Life: the connection's owner holds one reference and every registered client pipe holds one;
// the registry holds one on each client pipe, and each in-process end holds one on the other.
// Unregistering pipes (by their holders, by the peer's close notice, or all at once by Shutdown
// when the connection ends) breaks those cycles, so the composite pipe, its socket pipe and
// socket go once the last holder of a client pipe lets go.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "kernel/base/Lock.h"
#include "kernel/base/Thread.h"
#include "kernel/broker/BrokerLimits.h"
#include "kernel/broker/ClientPipe.h"
#include "kernel/net/SocketPipe.h"

namespace ZPRKernel {

// Takes the binds that arrive on a connection: 0 taken (the taker answers the bind); 1 nobody
// takes binds here; negative refused (the taker has sent the refusal).
using BindHandler =
    std::function<int(ClientPipe* pipe, int type, std::unique_ptr<Message> message, const EventHandle& stop)>;

class CompositePipe : public RefCounted {
 public:
  static constexpr uint32_t kMaxClientPipes = 256;

  // A connection over a socket; takes a reference on `base` (which must not be null).
  explicit CompositePipe(SocketPipe* base);
  // The two ends of a new in-process connection whose client pipes carry `address` as their
  // address. `serverBinds` takes the binds that reach the server's end. 0, or kNoMemory.
  static constexpr int kNoMemory = -1;
  static int MakeLocalPair(const char* address, BindHandler serverBinds, RefPtr<CompositePipe>& client,
                           RefPtr<CompositePipe>& server);
  ~CompositePipe() override;
  int32_t Release() override;

  // Sends one message: 0, or one of these. A failed socket write leaves the stream out of step,
  // so the connection ends (Shutdown).
  static constexpr int kConnectionFailed = -1;
  static constexpr int kAlreadyStopped = -11;  // `stop` was set before anything was sent
  static constexpr int kHeaderNotWritten = -2;
  // Writing the body failed, no memory, or (in process) the hand-over was abandoned by `stop`.
  static constexpr int kBodyNotSent = -3;
  int Send(uint8_t id, int type, const Message* message, const EventHandle& stop);
  // The same with the body already encoded (an event encoded once for many subscribers).
  int SendEncoded(uint8_t id, int type, const std::shared_ptr<const Buffer>& body, const EventHandle& stop);
  // Reads one frame of a socket connection: 0, or one of these. A failed read ends the
  // connection (Shutdown): every registered client pipe breaks.
  static constexpr int kInProcess = -1;  // nothing to read
  static constexpr int kNoIdByte = -2;
  static constexpr int kNoFrame = -3;  // also a length beyond kMaxMessageBody
  int ReceiveMessage(uint8_t& id, int& type, std::unique_ptr<Message>& message, const EventHandle& stop);
  // Hands one frame that arrived on the connection to its client pipe:
  //   type 4   a bind: only on an unused id, which is registered and passed to `binds`; a bind
  //            on an id in use, or one nobody takes, is refused (type 2, "retval" -1) and only
  //            that id is affected;
  //   type 11  the peer closed the pipe: the pipe ends, then "disconnected" to its holder;
  //   type 12  an event, handed to the pipe's event target on this thread;
  //   other    into the pipe's mailbox: on a socket connection waiting until the reader took
  //            it, in process waiting only while an earlier message is still there.
  // Frames for ids nobody has registered are dropped. 0, or -5 when a hand-over was abandoned
  // by `stop`. A frame handed to a registered pipe counts as one that reached an object
  // (GetReachedCount); a frame to an id nobody holds does not, nor does a bind (holding an
  // object is not using it).
  int Dispatch(uint8_t id, int type, std::unique_ptr<Message> message, const BindHandler& binds,
               const EventHandle& stop);
  // Frames of the peer that reached an object so far (see Dispatch).
  uint64_t GetReachedCount() const { return m_nReached.load(); }

  // Opens an outgoing client pipe with a fresh id; `pipe` receives a reference of its own. 0, or
  // one of these.
  static constexpr int kTooManyPipes = -1;  // kMaxClientPipes are registered
  static constexpr int kNoFreeId = -2;
  static constexpr int kPipeNotMade = -3;  // no memory or the connection has failed
  int CreateClientPipe(RefPtr<ClientPipe>& pipe);
  // Registers a pipe under `id` for an incoming bind: 0 made; kIdInUse (`pipe` is null);
  // kNotAccepted (no memory or the connection has failed).
  static constexpr int kIdInUse = 1;
  static constexpr int kNotAccepted = -2;
  int AcceptClientPipe(uint8_t id, RefPtr<ClientPipe>& pipe);
  // The pipe registered under `id`, or null.
  RefPtr<ClientPipe> FindClientPipe(uint8_t id);
  // Removes `pipe` if it is the one registered under its id, marks it ended and, with
  // `notify`, sends the peer the close notice (type 11, empty attributes), bounded by the
  // connection's own stop event and the send limit. 0 removed; kNotRegistered (nothing sent);
  // kNullPipe; kHeaderNotWritten or kBodyNotSent when the notice failed (the pipe is removed all
  // the same).
  static constexpr int kNotRegistered = 1;
  static constexpr int kNullPipe = -1;
  int UnRegisterClientPipe(ClientPipe* pipe, bool notify);
  // The same for whatever pipe is registered under `id`: 0 one was, kNoneUnderId.
  static constexpr int kNoneUnderId = -2;
  int UnRegisterClientPipeById(uint8_t id, bool notify);
  uint32_t GetClientPipeCount();

  // Ends the connection: later sends and pipe creation fail, every registered client pipe is
  // unregistered and breaks (a reader waiting on it gets -1), and the socket is closed so every
  // blocked call on it returns; an in-process end ends its peer too. Safe to call more than
  // once and from any thread.
  void Shutdown();
  bool IsBroken() const { return m_bBroken.load(); }
  bool IsLocal() const { return m_pBase == nullptr; }
  // Returns once no send or receive uses the socket, or after `limitMs`: 0 or kPipeLockTimedOut.
  static constexpr int kPipeLockTimedOut = -1;
  int WaitPipeLock(uint32_t limitMs = kNoLimit);

  // The connection's address text.
  String GetAddress() const { return m_Address; }
  // A number no other connection of this process has had, so a remote object can tell whether
  // two requests came on the same connection without holding it.
  uint64_t GetSerial() const { return m_nSerial; }
  // The peer's host as its socket names it; "" in process.
  const char* GetPeerHost() const;
  // The socket pipe; null for an in-process end.
  SocketPipe* GetBasePipe() const { return m_pBase; }
  // The slots of the threads that serve this connection's binds (its proxies): the slots of the
  // client's work, which it took all at once; null (the default) for the process's slots. Set
  // before the connection carries a bind. The connection does not keep the grant alive: its
  // client's work does, and the slots go back as soon as that work and its threads are gone.
  void SetSlotGrant(const std::shared_ptr<SlotGrant>& grant) { m_pSlotGrant = grant; }
  std::shared_ptr<SlotGrant> GetSlotGrant() const { return m_pSlotGrant.lock(); }

 private:
  // An in-process end.
  explicit CompositePipe(const char* address);
  // Picks the next free id after the last one, 0 to 254: the id, or kNoIdFree.
  static constexpr int kNoIdFree = -1;
  int FreshId();
  int WriteFrame(uint8_t id, int type, const Buffer& body, const EventHandle& stop);
  // What the in-process peer sent: decoded (events and one-way messages keep their data in the
  // shared body) and dispatched. 0, kConnectionFailed, or kBodyNotSent (not delivered).
  int DeliverLocal(uint8_t id, int type, const std::shared_ptr<const Buffer>& body, const EventHandle& stop);
  void HandleBind(uint8_t id, int type, std::unique_ptr<Message> message, const BindHandler& binds,
                  const EventHandle& stop);
  RefPtr<CompositePipe> GetPeer();

  SocketPipe* m_pBase;  // one reference held; fixed for the pipe's life; null in process
  const String m_Address;
  const uint64_t m_nSerial;
  std::mutex m_RegistryLock;
  RefPtr<ClientPipe> m_Table[kMaxClientPipes];
  uint32_t m_nCount = 0;
  uint8_t m_nLastId = 255;
  std::atomic<bool> m_bBroken{false};

  std::mutex m_SendLock;
  std::mutex m_ReceiveLock;
  std::atomic<int32_t> m_nInFlight{0};
  std::atomic<uint64_t> m_nReached{0};
  // Watched by the close notices; set when the connection ends.
  ManualEvent m_Stop{false};

  std::mutex m_PeerLock;  // the in-process peer and the binds it hands this end
  RefPtr<CompositePipe> m_pPeer;
  BindHandler m_Binds;
  std::weak_ptr<SlotGrant> m_pSlotGrant;
};

}  // namespace ZPRKernel
