/*
 * Answers connection requests without dialling: the outcome depends on the injected fault and the
 * network asked for, and a granted connection is just a number kept in g_open until it is
 * released. One mutex guards the fault, the set and the counter, and it is not held while a
 * request waits out its time-out.
 */
#include "platform/ce/ConnectionManager.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/sync/Event.h"

namespace platform::ce {
namespace {

std::mutex g_lock;
ConnectionFault g_fault = ConnectionFault::None;
// Numbers handed out as handles and not yet released. Counting starts at 1, so the first handle
// differs from null.
std::set<uintptr_t> g_open;
uintptr_t g_next = 1;

ConnectionFault Fault() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_fault;
}

}  // namespace

HRESULT ConnMgrEnumDestinations(int index, CONNMGR_DESTINATION_INFO* info) {
  if (info == nullptr) return E_INVALIDARG;
  if (index != 0 || Fault() == ConnectionFault::NoDestination) return E_FAIL;
  std::memset(info, 0, sizeof(*info));
  info->guid = IID_DestNetInternet;
  std::strncpy(info->szDescription, "The Internet", sizeof(info->szDescription) - 1);
  info->fSecure = FALSE;
  return S_OK;
}

HRESULT ConnMgrEstablishConnectionSync(const CONNMGR_CONNECTIONINFO* request, HANDLE* connection,
                                       DWORD timeoutMs, DWORD* status) {
  if (request == nullptr || connection == nullptr || status == nullptr) return E_INVALIDARG;
  *connection = nullptr;
  // Read once, so a fault changed during the wait below does not alter this request's outcome.
  const ConnectionFault fault = Fault();
  // Without the GUID flag guidDestNet is ignored and the request counts as one for the Internet.
  const bool internet =
      !(request->dwParams & CONNMGR_PARAM_GUIDDESTNET) || request->guidDestNet == IID_DestNetInternet;
  if (fault == ConnectionFault::NoDestination || !internet) {
    // Nothing can answer: the request runs into its time-out, as on a handheld without a network.
    Event never(EventKind::Manual);
    // No one else can reach this local event, so the wait lasts the full timeoutMs.
    never.Wait(timeoutMs);
    *status = CONNMGR_STATUS_NOPATHTODESTINATION;
    return E_FAIL;
  }
  if (fault == ConnectionFault::Refused) {
    *status = CONNMGR_STATUS_CONNECTIONFAILED;
    return E_FAIL;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  const uintptr_t id = g_next++;
  g_open.insert(id);
  *connection = reinterpret_cast<HANDLE>(id);
  *status = CONNMGR_STATUS_CONNECTED;
  return S_OK;
}

HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG) {
  std::lock_guard<std::mutex> lock(g_lock);
  // erase returns 0 for a null, unknown or already released handle, which becomes E_INVALIDARG.
  return g_open.erase(reinterpret_cast<uintptr_t>(connection)) != 0 ? S_OK : E_INVALIDARG;
}

void SetConnectionFault(ConnectionFault fault) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_fault = fault;
}

int OpenConnectionCount() {
  std::lock_guard<std::mutex> lock(g_lock);
  return static_cast<int>(g_open.size());
}

}  // namespace platform::ce
