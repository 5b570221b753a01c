#pragma once
// The object every relay publishes under the fixed name "ZPRRetranslator". It owns the channel
// table (making and looking up channels), forwards log-ins and log-offs to the public web pages,
// and can check whether some other relay's broker answers.
//
//   "Login"            "u", "p"                      -> "LoginID", "retval"
//   "Logoff"           "u", "p", "LoginID"           -> "retval"
//   "CreateChannel"    "user", "password", "channel_name", "admin_password" -> "ID", "retval"
//                      (a name in use only by the old channel's administrator; when
//                      kMaxChannels exist, a creator whose host holds less than its share
//                      takes the place of a channel of another host's, ChannelShare.h)
//   "OpenChannel"      "user", "password", "channel_name" -> "ID", "retval"
//   "TestAvailability" "address"                     -> "retval"
//   "GetChannels"                                    -> "count", "ch0", "ch1"..., "retval"
#include <cstdint>
#include <mutex>
#include <string>

#include "kernel/base/ObjectList.h"
#include "kernel/broker/ObjectImpl.h"
#include "kernel/broker/ObjectServer.h"
#include "relay/Objects/Channel.h"
#include "relay/Web/AvailabilityProbe.h"
#include "relay/Web/WebCalls.h"

namespace ZPRRelay {

// At most this many channels exist at once.
inline constexpr uint32_t kMaxChannels = 31;

class Retranslator : public ZPRKernel::ObjectImpl {
 public:
  // `address`: protocol, broker listen address, type and id "ZPRRetranslator"; `mediaAddress`:
  // "host:port" under which channels are registered ("0.0.0.0:port" is replaced by a local
  // address at the first registration).
  Retranslator(const ZPRKernel::ObjectAddress& address, ZPRKernel::ObjectServer& server,
               const char* mediaAddress, WebService web, uint32_t availabilityLimitMs = kAvailabilityLimitMs);
  // Closes every remaining channel.
  ~Retranslator() override;

  int OnGetProperty(ZPRKernel::PropertyMessage&) override { return kNotHandled; }
  // The methods' failures besides kNotHandled; a failed call also answers "retval" -1 (not so
  // kTooManyChannels and kChannelNotMade).
  static constexpr int kLoginFailed = -1;
  static constexpr int kLogoutFailed = -1;  // the web page could not be reached
  static constexpr int kTooManyChannels = -1;
  static constexpr int kChannelNotMade = -2;  // not made or not published
  static constexpr int kWrongAdminPassword = -3;
  static constexpr int kNotAvailable = -1;
  int OnCall(ZPRKernel::CallMessage& request, ZPRKernel::AttributesMessage& result) override;

  // Makes the handlers that are waiting on the web or on another relay give up: the server is
  // stopping. Call before freeing the retranslator.
  void Stop() { m_evStopping.Set(); }
  // Takes the channel out of the list (a closing channel calls it): 0, or 1 when not listed.
  int CloseChannel(Channel* channel);
  uint32_t GetChannelCount() { return m_Channels.GetCount(); }
  std::string GetMediaAddress();

 private:
  int on_raw_Login(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  int on_raw_Logout(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  int on_raw_CreateChannel(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  int on_raw_OpenChannel(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  int on_raw_TestAvailability(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  int on_raw_GetChannels(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  // Creates, publishes, lists and registers a channel: the channel (listed), or null.
  Channel* AddChannel(const char* name, const char* adminPassword);
  // The first listed channel of that name, with a reference for the caller.
  ZPRKernel::RefPtr<Channel> FindChannel(const char* name);
  // Takes the channel out of the list and closes it.
  void DropChannel(ZPRKernel::RefPtr<Channel> channel);
  // When kMaxChannels exist: the channel that gives way to a creator from `host`, or null.
  ZPRKernel::RefPtr<Channel> ChannelGivingWay(const std::string& host);

  std::mutex m_CreateLock;  // one creation at a time, so the count and name checks hold
  std::mutex m_MediaLock;
  std::string m_strMediaAddress;
  const WebService m_Web;
  const uint32_t m_nAvailabilityLimitMs;
  ZPRKernel::ObjectList m_Channels;
  ZPRKernel::ManualEvent m_evStopping{false};
};

}  // namespace ZPRRelay
