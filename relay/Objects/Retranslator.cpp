/*
 * Serves the relay's top-level calls: it logs users in and out through the web service and
 * creates, finds and lists channels, and it probes other relays. Channels live in m_Channels,
 * which holds a reference on each; creating one may first push out another when the list is full.
 * Creation runs under m_CreateLock, while the list's own lock is held just for short walks that
 * call nothing on a channel but its fixed name. Web calls and probes run with none of these locks
 * held, as they may take long.
 */
#include "relay/Objects/Retranslator.h"

#include <vector>

#include "kernel/base/Log.h"
#include "relay/Objects/ChannelShare.h"

namespace ZPRRelay {

using ZPRKernel::AttributeList;

namespace {

std::string Argument(const AttributeList& arguments, const char* name) {
  const ZPRKernel::String value = arguments.Get(name, "");
  return value.GetBuffer() ? value.GetBuffer() : "";
}

// Passwords never reach the log: a set one shows as "***".
const char* Masked(const std::string& password) { return password.empty() ? "" : "***"; }

// A name or address a peer sent, as its log lines carry it: at most this many characters,
// printable, quotes escaped.
constexpr size_t kLoggedTextChars = 64;
std::string Logged(const std::string& text) { return ZPRKernel::QuotedForLog(text.c_str(), kLoggedTextChars); }

}  // namespace

Retranslator::Retranslator(const ZPRKernel::ObjectAddress& address, ZPRKernel::ObjectServer& server,
                           const char* mediaAddress, WebService web, uint32_t availabilityLimitMs)
    : ObjectImpl(address, server),
      m_strMediaAddress(mediaAddress ? mediaAddress : ""),
      m_Web(std::move(web)),
      m_nAvailabilityLimitMs(availabilityLimitMs) {}

Retranslator::~Retranslator() {
  // TakeFirst hands over the list's reference, which the Release below gives back; Close drops the
  // channel's own. No list lock is held here while Close waits for clients' threads, one of which
  // may be in a Close call that needs the list.
  while (ZPRKernel::RefCounted* object = m_Channels.TakeFirst()) {
    static_cast<Channel*>(object)->Close();
    object->Release();
  }
}

std::string Retranslator::GetMediaAddress() {
  // Returns a copy, because on_raw_CreateChannel may replace the address on another thread.
  std::lock_guard<std::mutex> hold(m_MediaLock);
  return m_strMediaAddress;
}

int Retranslator::OnCall(ZPRKernel::CallMessage& request, ZPRKernel::AttributesMessage& result) {
  const AttributeList arguments(request.GetArguments().GetBuffer());
  AttributeList& out = result.GetAttributes();
  const ZPRKernel::String& method = request.GetMethod();
  if (method == "Login") return on_raw_Login(arguments, out);
  // Clients call this "Logoff"; just the handler is named Logout.
  if (method == "Logoff") return on_raw_Logout(arguments, out);
  if (method == "CreateChannel") return on_raw_CreateChannel(arguments, out);
  if (method == "OpenChannel") return on_raw_OpenChannel(arguments, out);
  if (method == "TestAvailability") return on_raw_TestAvailability(arguments, out);
  if (method == "GetChannels") return on_raw_GetChannels(arguments, out);
  return kNotHandled;
}

int Retranslator::on_raw_Login(const AttributeList& arguments, AttributeList& result) {
  std::string loginId;
  const int login =
      WebLogin(m_Web, Argument(arguments, "u"), Argument(arguments, "p"), loginId, m_evStopping.GetHandle());
  // The log scope is opened for a refusal alone. The same failure text goes to the log and to the
  // client, which can then show why the login failed.
  if (login != 0) {
    ZPRKernel::LogScope log("Retranslator::on_raw_Login");
    log.Printf("login refused: %s (%s).\n", WebLoginFailure(login).c_str(), m_Web.Url("").c_str());
    result.SetInt("retval", -1);
    result.Set(kLoginErrorAttribute, WebLoginFailure(login).c_str());
    return kLoginFailed;
  }
  result.Set("LoginID", loginId.c_str());
  result.SetInt("retval", 0);
  return 0;
}

int Retranslator::on_raw_Logout(const AttributeList& arguments, AttributeList& result) {
  if (WebLogout(m_Web, Argument(arguments, "LoginID"), m_evStopping.GetHandle()) != 0) {
    result.SetInt("retval", -1);
    return kLogoutFailed;
  }
  result.SetInt("retval", 0);
  return 0;
}

int Retranslator::on_raw_CreateChannel(const AttributeList& arguments, AttributeList& result) {
  ZPRKernel::LogScope log("Retranslator::on_raw_CreateChannel");
  const std::string name = Argument(arguments, "channel_name");
  const std::string adminPassword = Argument(arguments, "admin_password");
  log.Printf("\nCreate channel. User: %s, Password: %s, Channel_Name: %s.\n",
             Logged(Argument(arguments, "user")).c_str(), Masked(Argument(arguments, "password")),
             Logged(name).c_str());
  result.SetInt("retval", 0);
  Channel* channel = nullptr;
  {
    // Makes counting, choosing, dropping and adding one step. Otherwise two creators arriving at
    // kMaxChannels - 1 could both pass the count and leave the list one over its limit.
    std::lock_guard<std::mutex> hold(m_CreateLock);
    // Taking over a name is for whoever administers that channel.
    ZPRKernel::RefPtr<Channel> existing = FindChannel(name.c_str());
    if (existing && !existing->IsAdministrator(adminPassword)) {
      ZPR_LOG_FAILURE(log, "Invalid admin password.");
      result.SetInt("retval", -1);
      return kWrongAdminPassword;
    }
    if (m_Channels.GetCount() >= kMaxChannels) {
      // An empty result means that no other host's channel has to give way, and the creator is
      // refused.
      ZPRKernel::RefPtr<Channel> giving = ChannelGivingWay(CurrentCaller().host);
      if (!giving) {
        ZPR_LOG_FAILURE(log, "Too many channels.");
        return kTooManyChannels;
      }
      log.Printf("Channel %s of %s gives way to a creator from %s.\n", Logged(giving->GetName()).c_str(),
                 Logged(giving->GetCreatorHost()).c_str(), Logged(CurrentCaller().host).c_str());
      DropChannel(std::move(giving));
    }
    channel = AddChannel(name.c_str(), adminPassword.c_str());
  }
  if (channel == nullptr) return kChannelNotMade;
  result.Set("ID", channel->GetObjectId());

  // The directory learns where the channel is; its answer does not matter here.
  std::string mediaAddress = GetMediaAddress();
  // The call works on a local copy, so m_MediaLock is not held while the web service answers. What
  // the copy holds afterwards is stored; of two creations running together, the later to finish
  // decides the address.
  GlobalRegisterChannel(m_Web, name, mediaAddress, m_evStopping.GetHandle());
  std::lock_guard<std::mutex> hold(m_MediaLock);
  m_strMediaAddress = mediaAddress;
  return 0;
}

Channel* Retranslator::AddChannel(const char* name, const char* adminPassword) {
  ZPRKernel::ObjectAddress address = GetAddress();
  Channel* channel = Channel::Create(this, GetObjectServer(), address, name, adminPassword);
  if (channel == nullptr) return nullptr;
  // Close drops the channel's own reference, so the pointer must not be used after it; hence the
  // null result.
  if (!channel->IsValid() || m_Channels.Register(channel) != 0) {
    channel->Close();
    return nullptr;
  }
  // Published last, so a channel that clients can reach is already listed and its "Close" call
  // finds an entry to remove. If publishing fails, the entry is taken out before the channel is
  // closed.
  if (channel->Publish() != 0) {
    CloseChannel(channel);
    channel->Close();
    return nullptr;
  }
  return channel;
}

// Matches the exact name, case included, and gives the first match. The reference is taken while
// the list is locked, so the channel cannot be freed between being found and being returned.
ZPRKernel::RefPtr<Channel> Retranslator::FindChannel(const char* name) {
  ZPRKernel::ScopedLock lock(m_Channels.GetLock());
  for (auto* node = m_Channels.First(); node != nullptr; node = m_Channels.Next(node)) {
    auto* channel = static_cast<Channel*>(node->object);
    if (channel->GetName() == name) return ZPRKernel::RefPtr<Channel>(channel);
  }
  return ZPRKernel::RefPtr<Channel>();
}

// The reference passed by value keeps the channel alive through Close after the list has let go of
// it. Whoever takes the channel off the list closes it, so two callers do not both do so.
void Retranslator::DropChannel(ZPRKernel::RefPtr<Channel> channel) {
  // A channel no longer listed is closing already.
  if (CloseChannel(channel.Get()) == 0) channel->Close();
}

ZPRKernel::RefPtr<Channel> Retranslator::ChannelGivingWay(const std::string& host) {
  std::vector<ZPRKernel::RefPtr<Channel>> channels;
  std::vector<ChannelHolding> holdings;
  {
    // Just references are collected under the list's lock. HasCapturerClient and HasViewers take
    // the channel's lock, and on_raw_Close takes that one before it changes the list; asking them
    // in here would turn the order round and could deadlock.
    ZPRKernel::ScopedLock lock(m_Channels.GetLock());
    for (auto* node = m_Channels.First(); node != nullptr; node = m_Channels.Next(node))
      channels.emplace_back(static_cast<Channel*>(node->object));
  }
  for (const ZPRKernel::RefPtr<Channel>& channel : channels)
    holdings.push_back({channel->GetCreatorHost(), channel->HasCapturerClient(), channel->HasViewers()});
  // The index fits `channels` because both vectors are filled in the same order, which the rule
  // reads as oldest first.
  const std::ptrdiff_t chosen = ChooseChannelToGiveWay(holdings, host);
  if (chosen == kNoChannelGivesWay) return {};
  return channels[static_cast<size_t>(chosen)];
}

// Takes the channel off the list without closing it: 0 if it was there, 1 if not. A channel's own
// "Close" handler calls this with its m_Lock held, so nothing here may take that lock.
int Retranslator::CloseChannel(Channel* channel) { return m_Channels.RemoveByValue(channel) == 0 ? 0 : 1; }

int Retranslator::on_raw_OpenChannel(const AttributeList& arguments, AttributeList& result) {
  ZPRKernel::LogScope log("Retranslator::on_raw_OpenChannel");
  const std::string name = Argument(arguments, "channel_name");
  log.Printf("\nOpen channel. User: %s, Password: %s, Channel_Name: %s.\n",
             Logged(Argument(arguments, "user")).c_str(), Masked(Argument(arguments, "password")),
             Logged(name).c_str());
  ZPRKernel::RefPtr<Channel> channel = FindChannel(name.c_str());
  // An unknown name is a normal answer: the call itself returns 0 and "retval" -1 tells the
  // client. User and password serve just the log line here; the channel checks its own passwords
  // when its parts are asked for.
  if (!channel) {
    result.SetInt("retval", -1);
    return 0;
  }
  result.Set("ID", channel->GetObjectId());
  result.SetInt("retval", 0);
  return 0;
}

int Retranslator::on_raw_TestAvailability(const AttributeList& arguments, AttributeList& result) {
  ZPRKernel::LogScope log("Retranslator::on_raw_TestAvailability");
  const std::string address = Argument(arguments, "address");
  log.Printf("Address: \"%s\".\n", Logged(address).c_str());
  if (ProbeRetranslator(address.c_str(), m_nAvailabilityLimitMs, m_evStopping) != 0) {
    result.SetInt("retval", -1);
    return kNotAvailable;
  }
  result.SetInt("retval", 0);
  return 0;
}

int Retranslator::on_raw_GetChannels(const AttributeList&, AttributeList& result) {
  // Held over the count and the walk, so they agree: two channels give count 2 with keys ch0 and
  // ch1. GetName reads a constant text and needs no channel lock.
  ZPRKernel::ScopedLock lock(m_Channels.GetLock());
  result.SetInt("count", static_cast<int>(m_Channels.GetCount()));
  int index = 0;
  for (auto* node = m_Channels.First(); node != nullptr; node = m_Channels.Next(node), ++index) {
    const std::string key = "ch" + std::to_string(index);
    result.Set(key.c_str(), static_cast<Channel*>(node->object)->GetName().c_str());
  }
  result.SetInt("retval", 0);
  return 0;
}

}  // namespace ZPRRelay
