#pragma once
// Which channel gives way when the relay's channels have run out and someone creates another.
// Channels are shared by the hosts their creators connected from: a creator whose host holds
// less than its fair share (the channels divided by the hosts holding some, its own counted) takes
// the place of a channel of the host holding most, and there first of one that nobody sends to
// (no client holds its capturer object), then of one nobody watches, then of the oldest. A host
// at or within its share never loses a channel to another host.
#include <cstddef>
#include <string>
#include <vector>

namespace ZPRRelay {

struct ChannelHolding {
  std::string host;      // the creator's host ("" in process)
  bool sending = false;  // a client holds the capturer object
  bool watched = false;  // a viewer is bound
};

// `holdings` oldest first. The index of the channel that gives way to a creator from
// `newcomerHost`, or kNoChannelGivesWay.
inline constexpr std::ptrdiff_t kNoChannelGivesWay = -1;
std::ptrdiff_t ChooseChannelToGiveWay(const std::vector<ChannelHolding>& holdings,
                                      const std::string& newcomerHost);

}  // namespace ZPRRelay
