/*
 * Copies datagram parameters so that each owner has its own object.
 */
#include "pocketlite/Media/UdpParams.h"

#include <new>

namespace PocketLite {

// The copy constructor carries every field over, m_nKind included.
std::unique_ptr<CUdpParams> CUdpParams::Clone() const {
  return std::unique_ptr<CUdpParams>(new (std::nothrow) CUdpParams(*this));
}

}  // namespace PocketLite
