// The Connection Manager as the handheld viewer uses it at start: it lists the destinations,
// asks for the Internet synchronously and gives the connection back at exit; each fault a
// handheld meets is reproduced.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/ce/ConnectionManager.h"

using namespace platform;
using namespace platform::ce;

// Each case sets a fault, lists the destinations, asks for a connection and checks that none is
// left open. Only the case without a destination is checked for using up its timeout.
TEST(ConnectionManager, EstablishesAndReleasesOrFailsAsInjected) {
  CONNMGR_CONNECTIONINFO request;
  request.dwParams = CONNMGR_PARAM_GUIDDESTNET;
  request.dwPriority = CONNMGR_PRIORITY_HIPRIBKGND;
  request.guidDestNet = IID_DestNetInternet;
  const struct {
    ConnectionFault fault;
    int destinations;
    HRESULT result;
    DWORD status;
    bool waitsForTimeout;
  } cases[] = {
      {ConnectionFault::None, 1, S_OK, CONNMGR_STATUS_CONNECTED, false},
      {ConnectionFault::Refused, 1, E_FAIL, CONNMGR_STATUS_CONNECTIONFAILED, false},
      {ConnectionFault::NoDestination, 0, E_FAIL, CONNMGR_STATUS_NOPATHTODESTINATION, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    SetConnectionFault(c.fault);
    int count = 0;
    CONNMGR_DESTINATION_INFO info;
    // The index climbs until the call fails, so count ends as the number of destinations.
    while (SUCCEEDED(ConnMgrEnumDestinations(count, &info))) {
      EXPECT_STREQ(info.szDescription, "The Internet");
      EXPECT_EQ(info.guid, IID_DestNetInternet);
      ++count;
    }
    EXPECT_EQ(count, c.destinations);
    // Starts non-null so that the null check after a failure proves the call cleared it.
    HANDLE connection = reinterpret_cast<HANDLE>(1);
    DWORD status = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ConnMgrEstablishConnectionSync(&request, &connection, 50, &status), c.result);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, c.status);
    if (c.waitsForTimeout) {
      // Slightly under the 50 ms asked for, so a wait that ends a little early still passes.
      EXPECT_GE(took, std::chrono::milliseconds(45));
    }
    if (SUCCEEDED(c.result)) {
      EXPECT_EQ(OpenConnectionCount(), 1);
      EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
      // The first release spends the handle; a second one must be refused.
      EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), E_INVALIDARG);
    } else {
      EXPECT_EQ(connection, nullptr);
    }
    EXPECT_EQ(OpenConnectionCount(), 0);
  }
  // The last case leaves NoDestination set; it is put back so that it does not reach later tests
  // in the same process.
  SetConnectionFault(ConnectionFault::None);
}
