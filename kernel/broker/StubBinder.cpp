#include "kernel/broker/StubBinder.h"

#include "kernel/base/Log.h"

namespace ZPRKernel {

int StubBinder::SendBind(ClientPipe* pipe, const ObjectAddress& address, const EventHandle& stop, uint32_t limitMs) {
  if (pipe == nullptr) return -11;
  PropertyMessage bind("objectid", address.m_ObjectId.GetBuffer());
  if (pipe->SendMessage(pmBind, &bind, stop) != 0) return -1;
  int type = 0;
  std::unique_ptr<Message> reply;
  if (pipe->ReceiveMessage(type, reply, stop, limitMs) != 0) return -2;
  return type == pmGetActionSuccess && reply ? 0 : -3;
}

int StubBinder::Bind(ObjectStub* stub, const EventHandle& stop) {
  LogScope log("StubBinder::Bind");
  if (stub == nullptr) return -1;
  AttributeList key;
  key.Set("protocol", stub->GetAddress().m_Protocol.GetBuffer());
  key.Set("address", stub->GetAddress().m_Address.GetBuffer());
  const String text = key.Serialize();
  RefPtr<ClientPipe> pipe;
  if (m_rPipeManager.OpenClientPipe(text.GetBuffer(), pipe, stop) != 0) {
    ZPR_LOG_FAILURE(log, "0 > OpenClientPipe. done.");
    return -2;
  }
  if (SendBind(pipe.Get(), stub->GetAddress(), stop, stub->GetCallLimit()) != 0) {
    ZPR_LOG_FAILURE(log, "0 > SendBind. done.");
    pipe->Close();
    return -3;
  }
  stub->AttachPipe(pipe.Get());
  ZPR_LOG_STEP(log, "done.");
  return 0;
}

}  // namespace ZPRKernel
