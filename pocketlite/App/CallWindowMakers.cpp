/*
 * Connects the main dialog's three window makers to the code that starts calls and monitorings.
 * Each maker turns a CallContext into a start record, hands it to StartCall or StartMonitoring,
 * and wraps the holder it gets back so that the dialog can own it as a CKeptCallWindow. A null
 * result means that there is no window to keep.
 */
#include "pocketlite/App/CallWindowMakers.h"

#include "pocketlite/App/CallWindows.h"
#include "pocketlite/Calls/CallWindow.h"
#include "pocketlite/Calls/MonitorWindow.h"
#include "pocketlite/Link/LinkKey.h"
#include "pocketlite/Media/MediaPorts.h"

namespace PocketLite {
namespace {

// What the main dialog keeps: the holder of the window, which destroys the window with it.
template <class Holder>
class KeptWindow : public CKeptCallWindow {
 public:
  explicit KeptWindow(std::unique_ptr<Holder> holder) : m_pHolder(std::move(holder)) {}
  // Replaces the base's blanket yes with the holder's own comparison. m_pHolder needs no check
  // because Keep wraps only a holder that exists.
  bool PostedRemoval(LPARAM removal) const override { return m_pHolder->PostedRemoval(removal); }

 private:
  std::unique_ptr<Holder> m_pHolder;
};

template <class Holder>
std::unique_ptr<CKeptCallWindow> Keep(std::unique_ptr<Holder> holder) {
  // Passes a failed start on as null; a wrapper around nothing would look like an open window.
  if (!holder) return nullptr;
  return std::make_unique<KeptWindow<Holder>>(std::move(holder));
}

MediaWindowContext WindowContext(const CallContext& call) {
  MediaWindowContext context;
  context.mainDialog = call.mainDialog;
  context.font = call.font;
  // Without an own record the window gets id 0. The key and ports below are read anew for each
  // window.
  context.ownId = call.own != nullptr ? call.own->UserId() : 0;
  context.key = ReadLinkKeySetting();
  context.ports = ReadMediaPorts();
  return context;
}

std::unique_ptr<CKeptCallWindow> OpenCall(const CallContext& call, const CSignalMessage* invitation) {
  if (call.contact == nullptr || !call.serverLink) return nullptr;
  CallStart start;
  start.context = WindowContext(call);
  start.serverLink = call.serverLink.get();
  start.contactId = call.contact->UserId();
  start.contactName = call.contact->DisplayName();
  // Null marks an outgoing call; OpenCall otherwise serves both directions alike.
  start.invitation = invitation;
  return Keep(StartCall(start));
}

}  // namespace

void InstallCallWindowMakers() {
  CallWindowMakers makers;
  makers.outgoingCall = [](const CallContext& call) { return OpenCall(call, nullptr); };
  makers.incomingCall = [](const CallContext& call, const CSignalMessage& invitation) {
    return OpenCall(call, &invitation);
  };
  // The return type is spelled out because the body returns both nullptr and a unique_ptr, which
  // deduction would reject.
  makers.monitoring = [](const CallContext& call, std::shared_ptr<CPeerConnection> link,
                         const CSignalMessage&) -> std::unique_ptr<CKeptCallWindow> {
    if (call.contact == nullptr || !call.serverLink) return nullptr;
    MonitorStart start;
    start.context = WindowContext(call);
    start.serverLink = call.serverLink.get();
    start.peerLink = std::move(link);
    start.contactName = call.contact->DisplayName();
    return Keep(StartMonitoring(start));
  };
  SetCallWindowMakers(std::move(makers));
}

}  // namespace PocketLite
