/*
 * Runs one relay channel. Clients of the channel object trade a password for the id of its
 * options, viewer or capturer object and then talk to that object directly. A frame enters at the
 * capturer, is checked for size, passes through the channel and is fired to the viewer object's
 * clients; in the other direction, the viewer object's client count tells the capturer whether
 * anybody watches. The channel's m_Lock guards the pointers and passwords these paths share and is
 * let go before events are fired or parts are freed.
 */
#include "relay/Objects/Channel.h"

#include <new>

#include "kernel/base/Log.h"
#include "kernel/broker/ObjectId.h"
#include "relay/Objects/Retranslator.h"

namespace ZPRRelay {

using ZPRKernel::AttributeList;

namespace {

// Fires an event with `code` and the bytes (none for null) to the object's subscribed clients.
int FireCode(ZPRKernel::ObjectImpl& object, uint8_t code, const ZPRKernel::Buffer* bytes) {
  if (bytes == nullptr) {
    ZPRKernel::AsyncMessage event(code);
    return object.FireEvent(event);
  }
  ZPRKernel::AsyncMessage event(code, *bytes);
  return object.FireEvent(event);
}

// An absent argument or a null buffer reads as empty text, since a std::string must not be built
// from a null pointer. The password checks thus treat a missing password and an empty one alike.
std::string Argument(const AttributeList& arguments, const char* name) {
  const ZPRKernel::String value = arguments.Get(name, "");
  return value.GetBuffer() ? value.GetBuffer() : "";
}

// Frees an object made by its creator and waits until its clients' threads have let it go.
template <class Part>
void FreePart(ZPRKernel::RefPtr<Part>& part) {
  // Detach empties the smart pointer, so its destructor does not release the object again after
  // FreeAndWait. A part that could not be made is null and is skipped.
  if (Part* object = part.Detach()) object->FreeAndWait();
}

}  // namespace

ChannelPart::ChannelPart(const ZPRKernel::ObjectAddress& address, ZPRKernel::ObjectServer& server,
                         Channel* channel)
    : ObjectImpl(address, server), m_pChannel(channel) {}

int ChannelOptions::OnGetProperty(ZPRKernel::PropertyMessage& message) {
  if (!(message.GetName() == "Settings")) return kNotHandled;
  ZPRKernel::LogScope log("ChannelOptions::on_get_Settings");
  std::lock_guard<std::mutex> hold(m_Lock);
  message.GetValue() = m_strSettings.c_str();
  ZPR_LOG_STEP(log, "done...");
  return 0;
}

int ChannelOptions::OnPutProperty(ZPRKernel::PropertyMessage& message) {
  if (!(message.GetName() == "Settings")) return kNotHandled;
  ZPRKernel::LogScope log("ChannelOptions::on_put_Settings");
  if (!m_pChannel->MayWriteOptions()) {
    ZPR_LOG_FAILURE(log, "Not the channel's administrator.");
    return kNotAdministrator;
  }
  const std::string text = message.GetValue().GetBuffer() ? message.GetValue().GetBuffer() : "";
  {
    // Comparing and storing under one lock means that two equal texts arriving together cause one
    // change and one event. The lock ends before the channel is called, so it is not held together
    // with the channel's.
    std::lock_guard<std::mutex> hold(m_Lock);
    if (text == m_strSettings) return 0;
    m_strSettings = text;
  }
  const AttributeList settings(text.c_str());
  int noViewer = 0, noAdmin = 0;
  ZPRKernel::String viewer, admin;
  settings.Find(viewer, "viewer_password", noViewer);
  settings.Find(admin, "admin_password", noAdmin);
  // Both passwords or neither: a text that holds just admin_password leaves the two old ones in
  // force.
  if (!noViewer && !noAdmin) m_pChannel->SetPasswords(viewer.GetBuffer(), admin.GetBuffer());
  FireCode(*this, 0, nullptr);
  ZPR_LOG_STEP(log, "changed. done.");
  return 0;
}

int ChannelCapturer::OnGetProperty(ZPRKernel::PropertyMessage& message) {
  if (!(message.GetName() == "Translation")) return kNotHandled;
  message.GetValue() = GetTranslation() ? "1" : "0";
  return 0;
}

int ChannelCapturer::OnAsyncMessage(ZPRKernel::AsyncMessage& message) {
  if (message.GetCode() != 0) return kNotHandled;
  ZPRKernel::LogScope log("ChannelCapturer::on_async_NewFrame", ZPRKernel::kLogLevelFrame);
  const uint32_t length = message.GetData().GetLength();
  log.Printf("size: %i.\n", static_cast<int>(length));
  // Both limits are themselves allowed: 4 and 64000 bytes pass, 3 and 64001 are refused. The
  // refusal opens its own log scope because the one above logs at the per-frame level.
  if (length > kMaxFrameBytes || length < kMinFrameBytes) {
    ZPRKernel::LogScope refusal("ChannelCapturer::on_async_NewFrame");
    refusal.Printf(length > kMaxFrameBytes ? "Too large frame size: %u, refused.\n"
                                           : "Too small frame size: %u, refused.\n",
                   length);
    return kFrameRefused;
  }
  // The result is not passed on, since a non-zero answer here would end the sender's proxy merely
  // because the channel is closing.
  m_pChannel->ForwardFrame(message.GetData());
  return 0;
}

void ChannelCapturer::SetTranslation(bool on) {
  // The flag is stored before the event goes out, so a capturer that reads "Translation" on
  // hearing it does not find the state from before. The event codes run opposite to the flag: on
  // fires 0, off fires 1.
  m_bTranslation.exchange(on ? 1 : 0);
  FireCode(*this, on ? 0 : 1, nullptr);
}

int ChannelViewer::RegisterProxy(ZPRKernel::ObjectProxy* proxy) {
  // Keeps the count, the switch and the registration together. Without it, two viewers arriving at
  // once could both see a count of 0, or a leaving one could switch translation off just after a
  // new one had switched it on.
  std::lock_guard<std::mutex> hold(m_ViewerLock);
  // The capturer hears of the first viewer before that viewer is served.
  const bool first = GetProxyCount() == 0;
  if (first) m_pChannel->fireCanStart();
  const int registered = ObjectImpl::RegisterProxy(proxy);
  // A viewer that could not be registered (the channel is closing) leaves nobody watching.
  if (registered != 0 && first) m_pChannel->fireCanStop();
  return registered;
}

int ChannelViewer::UnRegisterProxy(ZPRKernel::ObjectProxy* proxy) {
  ZPRKernel::LogScope log("ChannelViewer::UnRegisterProxy");
  std::lock_guard<std::mutex> hold(m_ViewerLock);
  // Only a registered proxy comes here, so the one registered proxy is this one.
  if (GetProxyCount() == 1) {
    ZPR_LOG_STEP(log, "attempt to fireCanStop...");
    m_pChannel->fireCanStop();
  }
  ZPR_LOG_STEP(log, "attempt to UnRegisterProxy...");
  const int removed = ObjectImpl::UnRegisterProxy(proxy);
  ZPR_LOG_STEP(log, "done.");
  return removed;
}

int ChannelViewer::FireNewFrame(const ZPRKernel::Buffer& frame) { return FireCode(*this, 0, &frame); }

// CurrentCaller is read here, so the channel must be built while the creating request is being
// served.
Channel::Channel(Retranslator* owner, const ZPRKernel::ObjectAddress& address,
                 ZPRKernel::ObjectServer& server, const char* name, const char* adminPassword)
    : ObjectImpl(address, server),
      m_strChannelName(name ? name : ""),
      m_strAdminPassword(adminPassword ? adminPassword : ""),
      m_nCreatorConnection(CurrentCaller().connection),
      m_strCreatorHost(CurrentCaller().host),
      m_pRetranslator(owner),
      m_BaseAddress(address) {}

// The part takes the channel's address with a type and id of its own. It is stored in the member
// before it is published, so if Publish fails the object is still owned and CloseParts frees it.
template <class Part>
bool Channel::MakePart(ZPRKernel::RefPtr<Part>& part, const char* type) {
  ZPRKernel::ObjectAddress address = m_BaseAddress;
  address.m_ObjectType = type;
  address.m_ObjectId = ZPRKernel::CreateObjectId();
  if (address.m_ObjectId.GetLength() == 0) return false;
  Part* object = new (std::nothrow) Part(address, GetObjectServer(), this);
  if (object == nullptr) return false;
  part = ZPRKernel::RefPtr<Part>::Adopt(object);
  return object->Publish() == 0;
}

Channel* Channel::Create(Retranslator* owner, ZPRKernel::ObjectServer& server,
                         const ZPRKernel::ObjectAddress& address, const char* name,
                         const char* adminPassword) {
  ZPRKernel::ObjectAddress own = address;
  own.m_ObjectType = kChannelType;
  own.m_ObjectId = ZPRKernel::CreateObjectId();
  if (own.m_ObjectId.GetLength() == 0) return nullptr;
  Channel* channel = new (std::nothrow) Channel(owner, own, server, name, adminPassword);
  if (channel == nullptr) return nullptr;
  // A part can be reached as soon as MakePart publishes it. Holding the lock until all three are
  // stored makes an early client wait in the methods that take m_Lock instead of finding some
  // pointers still null.
  std::lock_guard<std::mutex> hold(channel->m_Lock);
  // The chain stops at the first part that fails and leaves m_bValid at 0; the channel is still
  // returned, with the parts made so far, for the caller to close.
  if (channel->MakePart(channel->m_pOptions, kChannelOptionsType) &&
      channel->MakePart(channel->m_pViewer, kChannelViewerType) &&
      channel->MakePart(channel->m_pCapturer, kChannelCapturerType))
    channel->m_bValid.exchange(1);
  return channel;
}

void Channel::Close() {
  CloseParts();
  FreeOnce();
}

void Channel::CloseFromHandler() {
  CloseParts();
  Unregister();
  // With clients still bound, the one whose UnRegisterProxy brings the count to 0 frees the
  // channel instead. Both places may see 0, and FreeOnce lets one of them through.
  if (GetProxyCount() == 0) FreeOnce();
}

int Channel::UnRegisterProxy(ZPRKernel::ObjectProxy* proxy) {
  const int removed = ObjectImpl::UnRegisterProxy(proxy);
  // FreeOnce may drop the last reference, so no member is touched after it; the result is already
  // in a local.
  if (m_bClosed.load() != 0 && GetProxyCount() == 0) FreeOnce();
  return removed;
}

void Channel::FreeOnce() {
  if (m_bFreed.exchange(1) == 0) FreeProxy();
}

bool Channel::CloseParts() {
  if (m_bClosed.exchange(1) != 0) return false;
  ZPRKernel::LogScope log("Channel::CloseParts");
  m_bValid.exchange(0);
  ZPRKernel::RefPtr<ChannelOptions> options;
  ZPRKernel::RefPtr<ChannelViewer> viewer;
  ZPRKernel::RefPtr<ChannelCapturer> capturer;
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    // Moving the pointers out leaves the members null, so later calls find no part, while the
    // locals keep the objects for freeing below. Clearing m_pRetranslator under the same lock
    // waits for an on_raw_Close that is still using it.
    options = std::move(m_pOptions);
    viewer = std::move(m_pViewer);
    capturer = std::move(m_pCapturer);
    m_pRetranslator = nullptr;
  }
  // Outside the lock: the viewer's ending clients switch translation off through it.
  FreePart(options);
  FreePart(capturer);
  FreePart(viewer);
  ZPR_LOG_STEP(log, "done.");
  return true;
}

// With an admin password set, the connection does not count: even the creator must give the
// password. With none, the given text is ignored: if connection 7 created the channel, a caller on
// 7 passes and one on 8 does not. kNoConnection is ruled out, or callers without a connection
// would match a channel made without one.
bool Channel::IsAdministratorLocked(const std::string& password) const {
  if (!m_strAdminPassword.empty()) return password == m_strAdminPassword;
  const uint64_t caller = CurrentCaller().connection;
  return caller != kNoConnection && caller == m_nCreatorConnection;
}

bool Channel::IsAdministrator(const std::string& password) {
  std::lock_guard<std::mutex> hold(m_Lock);
  return IsAdministratorLocked(password);
}

bool Channel::MayWriteOptions() {
  std::lock_guard<std::mutex> hold(m_Lock);
  if (!m_strAdminPassword.empty()) return true;
  // The password is empty at this point, so this comes down to comparing connections.
  return IsAdministratorLocked(m_strAdminPassword);
}

bool Channel::HasCapturerClient() {
  std::lock_guard<std::mutex> hold(m_Lock);
  return m_pCapturer && m_pCapturer->GetProxyCount() != 0;
}

bool Channel::HasViewers() {
  std::lock_guard<std::mutex> hold(m_Lock);
  return m_pViewer && m_pViewer->GetProxyCount() != 0;
}

// Both change under one lock, so a check sees the old pair or the new one, not a mix. An empty
// admin password puts administration back on the creating connection.
void Channel::SetPasswords(const std::string& viewer, const std::string& admin) {
  std::lock_guard<std::mutex> hold(m_Lock);
  m_strViewerPassword = viewer;
  m_strAdminPassword = admin;
}

int Channel::ForwardFrame(const ZPRKernel::Buffer& frame) {
  ZPRKernel::RefPtr<ChannelViewer> viewer;
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    // The copied reference keeps the viewer object alive while it fires, even if CloseParts
    // empties the member meanwhile, and lets the channel's other calls go on during the firing.
    viewer = m_pViewer;
  }
  if (!viewer) return kNoViewer;
  if (!IsValid()) return kNotValid;
  viewer->FireNewFrame(frame);
  return 0;
}

void Channel::fireCanStart() { SwitchTranslation(true); }

void Channel::fireCanStop() { SwitchTranslation(false); }

void Channel::SwitchTranslation(bool on) {
  ZPRKernel::RefPtr<ChannelCapturer> capturer;
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    capturer = m_pCapturer;
  }
  if (capturer) capturer->SetTranslation(on);
}

int Channel::OnCall(ZPRKernel::CallMessage& request, ZPRKernel::AttributesMessage& result) {
  const AttributeList arguments(request.GetArguments().GetBuffer());
  AttributeList& out = result.GetAttributes();
  const ZPRKernel::String& method = request.GetMethod();
  if (method == "GetChannelOptions") return on_raw_GetChannelOptions(arguments, out);
  if (method == "GetViewer") return on_raw_GetViewer(arguments, out);
  if (method == "GetCapturer") return on_raw_GetCapturer(arguments, out);
  if (method == "Close") return on_raw_Close(arguments, out);
  return kNotHandled;
}

int Channel::on_raw_GetChannelOptions(const AttributeList& arguments, AttributeList& result) {
  ZPRKernel::LogScope log("Channel::on_raw_GetChannelOptions");
  std::lock_guard<std::mutex> hold(m_Lock);
  // The Locked form is needed because m_Lock is already held, and a std::mutex cannot be taken
  // twice by one thread.
  if (!IsAdministratorLocked(Argument(arguments, "password"))) {
    ZPR_LOG_FAILURE(log, "Invalid admin password.");
    result.SetInt("retval", -1);
    return kWrongAdminPassword;
  }
  if (!m_pOptions) return kNoOptions;
  result.Set("ID", m_pOptions->GetObjectId());
  result.SetInt("retval", 0);
  return 0;
}

int Channel::on_raw_GetViewer(const AttributeList& arguments, AttributeList& result) {
  ZPRKernel::LogScope log("Channel::on_raw_GetViewer");
  std::lock_guard<std::mutex> hold(m_Lock);
  // A viewer can only be served once the capturer is there; the channel stays (see Channel.h).
  if (!m_pCapturer || !m_pViewer || m_pCapturer->GetProxyCount() == 0) {
    ZPR_LOG_FAILURE(log, "No capturer connected.");
    result.SetInt("retval", -1);
    return kNoCapturerClient;
  }
  // The admin password admits a viewer too, only when it is set: an empty one is no password.
  const std::string password = Argument(arguments, "p");
  // With viewer password "v" and admin password "a", both "v" and "a" are admitted and an empty
  // text is refused. With no viewer password, anyone is admitted.
  if (!m_strViewerPassword.empty() && password != m_strViewerPassword &&
      (m_strAdminPassword.empty() || password != m_strAdminPassword)) {
    ZPR_LOG_FAILURE(log, "Invalid viewer password.");
    result.SetInt("retval", -1);
    return kWrongViewerPassword;
  }
  result.Set("ID", m_pViewer->GetObjectId());
  result.SetInt("retval", 0);
  return 0;
}

int Channel::on_raw_GetCapturer(const AttributeList& arguments, AttributeList& result) {
  ZPRKernel::LogScope log("Channel::on_raw_GetCapturer");
  std::lock_guard<std::mutex> hold(m_Lock);
  // A missing capturer, as on a closing channel, gets the same answer as a wrong password.
  if (!IsAdministratorLocked(Argument(arguments, "password")) || !m_pCapturer) {
    ZPR_LOG_FAILURE(log, "Invalid admin password.");
    result.SetInt("retval", -1);
    return kWrongAdminPassword;
  }
  result.Set("ID", m_pCapturer->GetObjectId());
  result.SetInt("retval", 0);
  return 0;
}

int Channel::on_raw_Close(const AttributeList& arguments, AttributeList& result) {
  ZPRKernel::LogScope log("Channel::on_raw_Close");
  if (!IsAdministrator(Argument(arguments, "admin_password"))) {
    ZPR_LOG_FAILURE(log, "Invalid admin password.");
    result.SetInt("retval", -1);
    return kWrongAdminPassword;
  }
  {
    // Under the lock, so that a closing retranslator waits for this before it goes.
    std::lock_guard<std::mutex> hold(m_Lock);
    // The retranslator's list is changed here with m_Lock held, so code that holds the list's lock
    // must not call a channel method that takes m_Lock.
    if (m_pRetranslator != nullptr) m_pRetranslator->CloseChannel(this);
  }
  // Stands after the block because CloseParts takes m_Lock again.
  CloseFromHandler();
  result.SetInt("retval", 0);
  return 0;
}

}  // namespace ZPRRelay
