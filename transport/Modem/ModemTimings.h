#pragma once
// The waits of the modem driver and the modem link, in milliseconds. The defaults are the
// system's; tests shorten them.
#include <cstdint>

namespace Transport {

struct ModemTimings {
  // Driver.
  uint32_t portSettleMs = 1000;    // after opening the port, before setting it up
  uint32_t threadReadyMs = 10000;  // for the input and output threads to start
  uint32_t initReplyMs = 5000;     // for the modem's reply to "ATZ"
  uint32_t threadEndMs = 5000;     // for each thread to end when the port closes
  uint32_t blockWaitMs = 1000;     // one wait for a block of an expected size
  int blockWaits = 5;              // waits before giving up on that block
  // Link.
  uint32_t rateDelayMs = 2000;  // from the connection to the rate command
  uint32_t commandGapMs = 100;  // between the link's commands
  uint32_t silenceMs = 5000;    // without a frame before "get" is sent again
  uint32_t frameWaitMs = 1000;  // one wait for a frame
  uint32_t closeWaitMs = 2000;  // after the last "stop"
  uint32_t breakWaitMs = 10;    // after "br="
};

}  // namespace Transport
