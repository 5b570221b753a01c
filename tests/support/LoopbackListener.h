#pragma once
// A listening TCP socket on 127.0.0.1 for the peers and fakes of tests and fuzz harnesses, and
// the start of a server that must be told its ports before it binds them.
#include <cstdint>
#include <functional>

namespace Testing {

// Listens on 127.0.0.1 at port (0: an ephemeral one the system picks) with room for backlog
// waiting connections, and writes the port it got to *boundPort when that is given. A fixed port
// is taken with SO_REUSEADDR, so that one a test just left can be taken again at once. The
// socket's descriptor (close-on-exec; the caller closes it), or -1 when it could not be made.
int ListenOnLoopback(uint16_t port, int backlog, uint16_t* boundPort = nullptr);

// A socket bound to 127.0.0.1 at port (0: any) that does not listen, or -1: while it is open,
// connections to the port are refused and no other socket can take it.
int BindLoopback(uint16_t port);

// A server that reports the port it got is started on port 0. One that must be told its port
// (a program's own relay listens on a media port and the broker port after it) is started
// through StartOnFreePortPair: a port found free may be taken by another socket (a connection's
// own end, another test's listener) before the server binds it, so a failed start is tried again
// on a fresh pair.

// Two consecutive ports on 127.0.0.1 that were both free a moment ago: the first, or 0. Only a
// look-up: see above.
uint16_t FreePortPair();
// How many fresh port pairs StartOnFreePortPair tries.
inline constexpr int kPortPairAttempts = 20;
// Calls start(port) with a fresh free port pair until it returns true (what it started listens
// on port, and on port + 1 when it needs two), at most `attempts` times: the port it started on,
// or 0. A start that could not bind returns false, having let go of what it made.
uint16_t StartOnFreePortPair(const std::function<bool(uint16_t port)>& start,
                             int attempts = kPortPairAttempts);

// Whether something takes a connection on 127.0.0.1 at port now.
bool AcceptsOnLoopback(uint16_t port);

}  // namespace Testing
