/*
 * Turns typed calls into broker calls by name: each method passes its operation or property name,
 * with the caller's lists or text, to the ObjectStub base and hands back the outcome. RelayStub
 * adds what the stubs share, a limit on each wait and an unbind before the last release. The names
 * are strings matched at the other end, so a changed one still compiles.
 */
#include "relay/Stubs/RelayStubs.h"

namespace ZPRRelay {

using ZPRKernel::AttributeList;

ZPRKernel::ObjectAddress MakeObjectAddress(const char* brokerAddress, const char* type, const char* id) {
  ZPRKernel::ObjectAddress address;
  address.m_Protocol = "tcp";
  address.m_Address = brokerAddress;
  address.m_ObjectType = type;
  address.m_ObjectId = id;
  return address;
}

RelayStub::RelayStub(ZPRKernel::EventSink* sink, ZPRKernel::PipeManager* manager,
                     const ZPRKernel::ObjectAddress& address, const ZPRKernel::EventHandle& callEvent)
    : ObjectStub(sink, manager, address, callEvent) {
  // The default for a stub constructed directly; BindStub sets the limit again from its own
  // argument.
  SetCallLimit(kRelayCallLimitMs);
}

int32_t RelayStub::Release() {
  // A count of 1 means this call gives up the last reference, so the unbinding happens while the
  // derived object is still whole.
  if (GetRefCount() == 1) Unbind();
  return ObjectStub::Release();
}

int RetranslatorStub::Login(const AttributeList& arguments, AttributeList& result) {
  return Call("Login", arguments, result);
}
int RetranslatorStub::Logoff(const AttributeList& arguments, AttributeList& result) {
  return Call("Logoff", arguments, result);
}
int RetranslatorStub::CreateChannel(const AttributeList& arguments, AttributeList& result) {
  return Call("CreateChannel", arguments, result);
}
int RetranslatorStub::OpenChannel(const AttributeList& arguments, AttributeList& result) {
  return Call("OpenChannel", arguments, result);
}
int RetranslatorStub::TestAvailability(const AttributeList& arguments, AttributeList& result) {
  return Call("TestAvailability", arguments, result);
}

int ChannelStub::GetChannelOptions(const AttributeList& arguments, AttributeList& result) {
  return Call("GetChannelOptions", arguments, result);
}
int ChannelStub::GetCapturer(const AttributeList& arguments, AttributeList& result) {
  return Call("GetCapturer", arguments, result);
}
int ChannelStub::GetViewer(const AttributeList& arguments, AttributeList& result) {
  return Call("GetViewer", arguments, result);
}
int ChannelStub::Close(const char* adminPassword) {
  AttributeList arguments;
  // A null or empty password adds no attribute at all, rather than an empty one.
  if (adminPassword != nullptr && *adminPassword != 0) arguments.Set("admin_password", adminPassword);
  AttributeList result;
  return Call("Close", arguments, result);
}

// Passes the property write's result through unchanged, while the two property reads below turn
// every nonzero result into -1.
int ChannelOptionsStub::PutSettings(const char* text) { return PutProperty("Settings", text); }

int ChannelOptionsStub::GetSettings(ZPRKernel::String& text) {
  return GetProperty("Settings", text) == 0 ? 0 : -1;
}

int ChannelCapturerStub::GetTranslation(ZPRKernel::String& text) {
  return GetProperty("Translation", text) == 0 ? 0 : -1;
}

}  // namespace ZPRRelay
