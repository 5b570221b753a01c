#pragma once
// A listening TCP socket on 127.0.0.1 for the peers and fakes of tests and fuzz harnesses.
#include <cstdint>

namespace Testing {

// Listens on 127.0.0.1 at port (0: an ephemeral one the system picks) with room for backlog
// waiting connections, and writes the port it got to *boundPort when that is given. A fixed port
// is taken with SO_REUSEADDR, so that one a test just left can be taken again at once. The
// socket's descriptor (close-on-exec; the caller closes it), or -1 when it could not be made.
int ListenOnLoopback(uint16_t port, int backlog, uint16_t* boundPort = nullptr);

}  // namespace Testing
