#pragma once
// The client's handle on a remote object: its address, the bound client pipe, and requests
// that wait for their replies. Bind it with StubBinder::Bind; destroying it unsubscribes and
// closes its client pipe with notice to the object.
//
// Every send and wait watches the stub's call event (the creator's, not owned): setting it
// abandons a blocked call. An optional call limit bounds each wait for a reply. A call whose
// wait was abandoned or ran out closes the client pipe, since its late reply would otherwise be
// taken for the next call's: the stub is then unbound and later calls return -1.
//
// Calls are serialized per stub (the pipe has a single mailbox), so several threads may share
// a stub. Events arrive on the connection's reading thread and go to the event sink.
#include <cstdint>
#include <memory>
#include <mutex>

#include "kernel/base/Addresses.h"
#include "kernel/base/AttributeList.h"
#include "kernel/base/Lock.h"
#include "kernel/broker/ClientPipe.h"
#include "kernel/broker/EventSink.h"

namespace ZPRKernel {

class PipeManager;

// Results of the stub's requests (each operation lists which it gives).
inline constexpr int kStubNotBound = -1;
inline constexpr int kStubNotSent = -2;
inline constexpr int kStubNoReply = -3;          // broken connection, abandoned, or time-out
inline constexpr int kStubRefused = -4;          // property: the object refused; call: reply without message
inline constexpr int kStubErrorReply = -5;       // call: the object's handler failed
inline constexpr int kStubEndOfPipe = -6;        // call: the object closed the pipe instead of replying
inline constexpr int kStubUnexpectedReply = -7;  // call: a reply of a type a call never gets

class ObjectStub : public RefCounted, public PipeEventTarget {
 public:
  // `sink` (may be null: no events) and `manager` are not owned; `callEvent` is the creator's
  // event and must outlive the stub.
  ObjectStub(EventSink* sink, PipeManager* manager, const ObjectAddress& address,
             const EventHandle& callEvent);
  ~ObjectStub() override;

  // Lets go of the object as destruction does (events stop, the subscription ends, the client
  // pipe closes with notice; later requests return -1). Classes derived from the stub call it
  // before their own destructors run (see RelayStub), so that no event meets a half-destroyed
  // object.
  void Unbind();
  // Keeps `pipe` (a reference of its own), becomes its event target, delivers "connected" to
  // the sink and subscribes (Advise): 0, kNullPipe. An earlier pipe is closed.
  static constexpr int kNullPipe = -1;
  int AttachPipe(ClientPipe* pipe);

  // Reads a property: the message carries the name; on success its name and value become the
  // reply's. 0; -1 not bound; -2 not sent; -3 no reply; -4 refused (any other reply).
  int GetProperty(PropertyMessage& message);
  // Writes a property: 0 (success reply); -4 any other reply; -1 to -3 as above.
  int PutProperty(PropertyMessage& message);
  // The same by name: `value` receives the text read.
  int GetProperty(const char* name, String& value);
  int PutProperty(const char* name, const char* value);

  // Calls a method and waits for the reply. Success reply: `result` becomes a copy of the reply
  // and the value of "retval" is returned (-1 when it has none). Error reply: `result` becomes
  // the error report and -5 is returned. Other failures: -1 the stub has no pipe, -2 the request
  // could not be written, -3 nothing came back in time, -4 the reply carried no message, -6 the
  // pipe was closed by the object, -7 the reply was of an unexpected type.
  int Call(CallMessage& request, AttributesMessage& result);
  // The same with the method name and argument list; `result` receives the reply's pairs also
  // after an error reply.
  int Call(const char* method, const AttributeList& arguments, AttributeList& result);
  // A one-way message (type 10): 0; -1 not bound; -2 not sent.
  int SendAsyncMessage(AsyncMessage& message);
  // Subscribes to the object's events (only with a sink; 1 without): 0, -2 not sent.
  int Advise();
  // Ends the subscription: 0, -1 not bound, -2 not sent.
  int Unadvise();

  // The client pipe's event interface (on the connection's reading thread): passes the event
  // to the sink; 0, -1 when the sink failed, 1 without a sink.
  int OnEvent(AsyncMessage& message) override;

  // Bounds each wait for a reply (kNoLimit, the default: none).
  void SetCallLimit(uint32_t ms) { m_nCallLimitMs = ms; }
  uint32_t GetCallLimit() const { return m_nCallLimitMs; }
  bool IsBound();
  // The bound client pipe, with a reference for the caller (null when unbound): its broken
  // event tells the holder that the connection broke, which no event does.
  RefPtr<ClientPipe> GetClientPipe();
  const ObjectAddress& GetAddress() const { return m_Address; }
  PipeManager* GetPipeManager() const { return m_pManager; }
  const EventHandle& GetCallEvent() const { return m_CallEvent; }

 private:
  // Sends `request` as `type` and, unless `replyType` is null, waits for the reply.
  int Request(int type, const Message& request, int* replyType, std::unique_ptr<Message>* reply);

  const ObjectAddress m_Address;
  PipeManager* m_pManager;
  EventHandle m_CallEvent;
  std::atomic<uint32_t> m_nCallLimitMs{kNoLimit};

  std::mutex m_CallLock;  // one request at a time; guards the pipe pointer
  RefPtr<ClientPipe> m_pPipe;

  CriticalSection m_SinkLock;  // event delivery against destruction
  EventSink* m_pSink;
};

}  // namespace ZPRKernel
