#pragma once
// Where the main dialog opens the call and monitoring windows. Those windows are built apart
// from the contact list; they register their makers here and the main dialog asks for them when
// a call or a monitoring starts. Without makers no window opens.
#include <functional>
#include <memory>

#include "platform/win32/Types.h"
#include "pocketlite/App/WindowTypes.h"
#include "pocketlite/Link/PeerConnection.h"
#include "pocketlite/Link/SignalMessage.h"
#include "pocketlite/Store/ContactRecord.h"

namespace PocketLite {

// A call or monitoring window as the main dialog keeps it: at most one of each, destroyed when
// the window posts "PocketLiteRemoveConference" or "PocketLiteRemoveMonitoring" to the main
// dialog, or when the main dialog ends.
class CKeptCallWindow {
 public:
  virtual ~CKeptCallWindow() = default;
  // Whether a removal message (its lParam) came from this window: one from a window this one
  // replaced is stale. A kept window with no serials to compare takes every removal.
  virtual bool PostedRemoval(LPARAM /*removal*/) const { return true; }
};

// What the windows are given: the main dialog's window (their parent and where they post), the
// server link, the own and the other user's records.
struct CallContext {
  HWND mainDialog = nullptr;
  std::shared_ptr<CPeerConnection> serverLink;
  const CContactRecord* own = nullptr;
  const CContactRecord* contact = nullptr;
  HFONT font = nullptr;
};

struct CallWindowMakers {
  // An invitation (type 28, kind 1) from the contact.
  std::function<std::unique_ptr<CKeptCallWindow>(const CallContext&, const CSignalMessage& invitation)>
      incomingCall;
  // The user calls the contact.
  std::function<std::unique_ptr<CKeptCallWindow>(const CallContext&)> outgoingCall;
  // The server answered a request for monitoring (type 28, kind 3): a new link to the address
  // and port of the answer, not yet started.
  std::function<std::unique_ptr<CKeptCallWindow>(const CallContext&, std::shared_ptr<CPeerConnection> link,
                                                 const CSignalMessage& answer)>
      monitoring;
};

void SetCallWindowMakers(CallWindowMakers makers);
const CallWindowMakers& GetCallWindowMakers();

}  // namespace PocketLite
