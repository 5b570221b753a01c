#pragma once
// Many client pipes over one socket pipe. On the wire every frame is preceded by the client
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
// Locks: the registry lock guards the id table; the send lock keeps each frame in one piece;
// the receive lock covers one frame read. No lock is held across a send by the registry, so the
// reading thread never waits for a slow writer to look a pipe up.
//
// Life: the connection thread holds one reference and every registered client pipe holds one;
// the registry holds one on each client pipe. Unregistering pipes (by their holders, by the
// peer's close notice, or all at once by Shutdown when the connection ends) breaks that cycle,
// so the composite pipe, its socket pipe and socket go once the last holder of a client pipe
// lets go.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kernel/base/Lock.h"
#include "kernel/broker/BrokerLimits.h"
#include "kernel/broker/ClientPipe.h"
#include "kernel/net/SocketPipe.h"

namespace ZPRKernel {

class CompositePipe : public RefCounted {
 public:
  static constexpr uint32_t kMaxClientPipes = 256;

  // Takes a reference on `base` (which must not be null).
  explicit CompositePipe(SocketPipe* base);
  ~CompositePipe() override;
  int32_t Release() override;

  // Writes one frame: 0; -1 the connection has failed; -11 `stop` is already set; -2 writing
  // the frame header failed; -3 writing the body failed. A failed write leaves the stream out of
  // step, so the connection ends (Shutdown).
  int Send(uint8_t id, int type, const Message* message, const EventHandle& stop);
  int SendEncoded(uint8_t id, int type, const Buffer& body, const EventHandle& stop);
  // Reads one frame: 0; -2 no id byte; -3 no frame (also a length beyond kMaxMessageBody). A
  // failed read ends the connection (Shutdown): every registered client pipe breaks.
  int ReceiveMessage(uint8_t& id, int& type, std::unique_ptr<Message>& message, const EventHandle& stop);

  // Opens an outgoing client pipe with a fresh id; `pipe` receives a reference of its own. 0;
  // -1 256 pipes are registered; -2 no free id; -3 no memory or the connection has failed.
  int CreateClientPipe(RefPtr<ClientPipe>& pipe);
  // Registers a pipe under `id` for an incoming bind: 0 made; 1 the id is in use (`pipe` is
  // null); -2 no memory or the connection has failed.
  int AcceptClientPipe(uint8_t id, RefPtr<ClientPipe>& pipe);
  // The pipe registered under `id`, or null.
  RefPtr<ClientPipe> FindClientPipe(uint8_t id);
  // Removes `pipe` if it is the one registered under its id, marks it ended and, with
  // `notify`, sends the peer the close notice (type 11, empty attributes), bounded by the
  // connection's own stop event and the send limit. 0 removed; 1 not registered (nothing
  // sent); -1 null; -2 or -3 the notice failed (the pipe is removed all the same).
  int UnRegisterClientPipe(ClientPipe* pipe, bool notify);
  // The same for whatever pipe is registered under `id`: 0 one was, -2 none was.
  int UnRegisterClientPipeById(uint8_t id, bool notify);
  uint32_t GetClientPipeCount();

  // Ends the connection: later sends and pipe creation fail, every registered client pipe is
  // unregistered and breaks (a reader waiting on it gets -1), and the socket is closed so every
  // blocked call on it returns. Safe to call more than once and from any thread.
  void Shutdown();
  bool IsBroken() const { return m_bBroken.load(); }
  // Returns once no send or receive uses the socket, or after `limitMs`: 0 or -1 (time-out).
  int WaitPipeLock(uint32_t limitMs = kNoLimit);

  // The base pipe's address text.
  String GetAddress() const;
  SocketPipe* GetBasePipe() const { return m_pBase; }

 private:
  // Picks the next free id after the last one, 0 to 254: the id, or -1 when none is free.
  int FreshId();

  SocketPipe* m_pBase;  // one reference held; fixed for the pipe's life
  std::mutex m_RegistryLock;
  RefPtr<ClientPipe> m_Table[kMaxClientPipes];
  uint32_t m_nCount = 0;
  uint8_t m_nLastId = 255;
  std::atomic<bool> m_bBroken{false};

  std::mutex m_SendLock;
  std::mutex m_ReceiveLock;
  std::atomic<int32_t> m_nInFlight{0};
  // Watched by the close notices; set when the connection ends.
  ManualEvent m_Stop{false};
};

}  // namespace ZPRKernel
