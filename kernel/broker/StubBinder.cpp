/*
 * Turns a stub's address into a connection key, opens a client pipe for it and exchanges one bind
 * request and reply there; the pipe is attached to the stub only after an accepting reply, so a
 * failed bind attaches nothing.
 */
#include "kernel/broker/StubBinder.h"

#include "kernel/base/Log.h"

namespace ZPRKernel {

int StubBinder::SendBind(ClientPipe* pipe, const ObjectAddress& address, const EventHandle& stop,
                         uint32_t limitMs) {
  if (pipe == nullptr) return kNoPipe;
  PropertyMessage bind("objectid", address.m_ObjectId.GetBuffer());
  if (pipe->SendMessage(pmBind, &bind, stop) != 0) return kBindNotSent;
  int type = 0;
  std::unique_ptr<Message> reply;
  if (pipe->ReceiveMessage(type, reply, stop, limitMs) != 0) return kNoBindReply;
  // A success type that comes without a message counts as a refusal too.
  return type == pmGetActionSuccess && reply ? 0 : kBindRefused;
}

int StubBinder::Bind(ObjectStub* stub, const EventHandle& stop) {
  LogScope log("StubBinder::Bind");
  if (stub == nullptr) return kNoStub;
  AttributeList key;
  key.Set("protocol", stub->GetAddress().m_Protocol.GetBuffer());
  key.Set("address", stub->GetAddress().m_Address.GetBuffer());
  const String text = key.Serialize();
  // A connection whose peer has just gone may still be handed out before its reading thread
  // has noticed; a bind that fails because that connection broke is tried once more.
  for (int attempt = 0;; ++attempt) {
    RefPtr<ClientPipe> pipe;
    if (m_rPipeManager.OpenClientPipe(text.GetBuffer(), pipe, stop) != 0) {
      ZPR_LOG_FAILURE(log, "0 > OpenClientPipe. done.");
      return kNoClientPipe;
    }
    // Each attempt gets the whole call limit: with 200 ms, two attempts can wait 400 ms for
    // replies.
    const int sent = SendBind(pipe.Get(), stub->GetAddress(), stop, stub->GetCallLimit());
    if (sent == 0) {
      stub->AttachPipe(pipe.Get());
      ZPR_LOG_STEP(log, "done.");
      return 0;
    }
    pipe->Close();
    // A refusal (-3) is the peer's answer, so only an unsent bind (-1) or a missing reply (-2) is
    // retried.
    const bool broken = pipe->GetCompositePipe()->IsBroken() && (sent == -1 || sent == -2);
    if (attempt > 0 || !broken || stop.IsSet()) {
      ZPR_LOG_FAILURE(log, "0 > SendBind. done.");
      return kBindFailed;
    }
  }
}

}  // namespace ZPRKernel
