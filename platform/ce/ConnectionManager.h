#pragma once
// The Connection Manager: the networks a handheld can reach (destinations) and connections to
// them, asked for synchronously and released when done. On Linux the machine's own networking
// is always there: the one destination is the Internet and a request for it succeeds at once.
// Tests inject the failures a handheld meets (no destination, a refused request, a request that
// runs into its time-out).
#include <cstdint>
#include <string>

#include "platform/com/Guid.h"
#include "platform/win32/Types.h"

namespace platform::ce {

// The Internet destination.
inline constexpr GUID IID_DestNetInternet = {
    0x436EF144, 0xB4FB, 0x4863, {0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72}};

inline constexpr DWORD CONNMGR_PARAM_GUIDDESTNET = 0x1;
inline constexpr DWORD CONNMGR_PRIORITY_USERINTERACTIVE = 0x08000;
inline constexpr DWORD CONNMGR_PRIORITY_HIPRIBKGND = 0x0200;

inline constexpr DWORD CONNMGR_STATUS_UNKNOWN = 0x00;
inline constexpr DWORD CONNMGR_STATUS_CONNECTED = 0x10;
inline constexpr DWORD CONNMGR_STATUS_DISCONNECTED = 0x20;
inline constexpr DWORD CONNMGR_STATUS_NOPATHTODESTINATION = 0x43;
inline constexpr DWORD CONNMGR_STATUS_CONNECTIONFAILED = 0x41;
inline constexpr DWORD CONNMGR_STATUS_WAITINGCONNECTION = 0x40;

struct CONNMGR_DESTINATION_INFO {
  GUID guid;
  char szDescription[128];  // UTF-8
  BOOL fSecure;
};

// A connection request: its size (64 bytes), which fields count, the network to reach, and the
// window and message told of status changes.
struct CONNMGR_CONNECTIONINFO {
  DWORD cbSize = 64;
  DWORD dwParams = 0;
  DWORD dwFlags = 0;
  DWORD dwPriority = 0;
  BOOL bExclusive = FALSE;
  BOOL bDisabled = FALSE;
  GUID guidDestNet{};
  HWND hWnd = nullptr;
  UINT uMsg = 0;
  LPARAM lParam = 0;
};

// Fills the destination of that index: S_OK, or E_FAIL past the last one.
HRESULT ConnMgrEnumDestinations(int index, CONNMGR_DESTINATION_INFO* info);
// Asks for a connection and waits for it at most timeoutMs: S_OK with a handle and status
// CONNMGR_STATUS_CONNECTED, or a failure with the status that says why (the handle then null).
HRESULT ConnMgrEstablishConnectionSync(const CONNMGR_CONNECTIONINFO* request, HANDLE* connection,
                                       DWORD timeoutMs, DWORD* status);
// Gives a connection back; E_INVALIDARG for a handle it did not hand out (or gave back before).
HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache);

// What the manager does, for tests.
enum class ConnectionFault {
  None,           // the Internet destination, connections granted at once
  NoDestination,  // no destination; a request waits out its time-out, then fails
  Refused,        // the destination is there, but requests fail at once
};
void SetConnectionFault(ConnectionFault fault);
// Connections handed out and not released.
int OpenConnectionCount();

}  // namespace platform::ce
