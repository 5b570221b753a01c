#pragma once
// Typed client stubs of the relay server's remote objects: every operation is one broker round
// trip, arguments packed on the way out and the answer unpacked on the way back, nothing more. Method
// operations return what ObjectStub::Call returns: the reply's "retval" (-1 when it has none),
// -5 when the object's handler refused (the result list then holds its "retval"), -1 to -4 when
// no answer came.
//
// Every stub bounds each wait for a reply (kRelayCallLimitMs) on top of its call event, so no
// caller waits for ever on a relay that stopped answering.
#include <cstdint>
#include <new>

#include "kernel/base/Addresses.h"
#include "kernel/base/AttributeList.h"
#include "kernel/broker/ObjectStub.h"
#include "kernel/broker/PipeManager.h"
#include "kernel/broker/StubBinder.h"

namespace ZPRRelay {

inline constexpr uint32_t kRelayCallLimitMs = 20000;
inline constexpr const char* kRetranslatorId = "ZPRRetranslator";

// Protocol "tcp", the broker's "host:port", the object type and id.
ZPRKernel::ObjectAddress MakeObjectAddress(const char* brokerAddress, const char* type, const char* id);

// The common part: construction as every relay stub is made, and an end that lets go of the
// object before the destructors run: the connection's reading thread may be delivering an event
// to the stub at that moment.
class RelayStub : public ZPRKernel::ObjectStub {
 public:
  RelayStub(ZPRKernel::EventSink* sink, ZPRKernel::PipeManager* manager,
            const ZPRKernel::ObjectAddress& address, const ZPRKernel::EventHandle& callEvent);
  int32_t Release() override;
};

class RetranslatorStub : public RelayStub {
 public:
  static constexpr const char* kObjectType = "ZPRRetranslator";
  using RelayStub::RelayStub;
  // "u", "p" -> "LoginID", "retval".
  int Login(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  // "u", "p", "LoginID" -> "retval".
  int Logoff(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  // "user", "password", "channel_name", "admin_password" -> "ID", "retval". Creating a name
  // that exists needs that channel's admin password (when it has one) as "admin_password".
  int CreateChannel(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  // "user", "password", "channel_name" -> "ID", "retval".
  int OpenChannel(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  // "address" -> "retval".
  int TestAvailability(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
};

class ChannelStub : public RelayStub {
 public:
  static constexpr const char* kObjectType = "ZPRChannel";
  using RelayStub::RelayStub;
  // "admin", "password" -> "ID", "retval".
  int GetChannelOptions(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  // "capturer", "password" -> "ID", "retval".
  int GetCapturer(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  // "u", "p", "ch" -> "ID", "retval".
  int GetViewer(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  // Closes the channel; a channel with an admin password needs it, sent as "admin_password".
  int Close(const char* adminPassword);
};

class ChannelOptionsStub : public RelayStub {
 public:
  static constexpr const char* kObjectType = "ZPRChannelOptions";
  using RelayStub::RelayStub;
  // Writes "Settings": the property write's result.
  int PutSettings(const char* text);
  // Reads "Settings": 0, or -1.
  int GetSettings(ZPRKernel::String& text);
};

class ChannelCapturerStub : public RelayStub {
 public:
  static constexpr const char* kObjectType = "ZPRChannelCapturer";
  using RelayStub::RelayStub;
  // Reads "Translation" ("0" or "1"): 0, or -1.
  int GetTranslation(ZPRKernel::String& text);
};

class ChannelViewerStub : public RelayStub {
 public:
  static constexpr const char* kObjectType = "ZPRChannelViewer";
  using RelayStub::RelayStub;
};

// Makes a stub of type T for object `id` at `brokerAddress` and binds it, each wait for an
// answer bounded by `callLimitMs`: the bound stub, or null when the bind failed (the binder
// logs why).
template <class T>
ZPRKernel::RefPtr<T> BindStub(ZPRKernel::PipeManager& manager, ZPRKernel::EventSink* sink,
                              const char* brokerAddress, const char* id,
                              const ZPRKernel::EventHandle& callEvent,
                              uint32_t callLimitMs = kRelayCallLimitMs) {
  ZPRKernel::RefPtr<T> stub(
      new (std::nothrow) T(sink, &manager, MakeObjectAddress(brokerAddress, T::kObjectType, id), callEvent));
  if (!stub) return stub;
  stub->SetCallLimit(callLimitMs);
  ZPRKernel::StubBinder binder(manager);
  if (binder.Bind(stub.Get(), callEvent) != 0) return ZPRKernel::RefPtr<T>();
  return stub;
}

}  // namespace ZPRRelay
