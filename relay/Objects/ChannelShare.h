#pragma once
// Which channel gives way when the relay's channels have run out and someone creates another,
// by the fair-share rule every pool follows (platform/core/FairShare.h): a creator whose host
// holds less than its share takes the place of a channel of the host holding most, and there
// first of one that nobody sends to (no client holds its capturer object), then of one nobody
// watches, then of the latest made. A host at or within its share never loses a channel to
// another host, and no creator takes a channel of its own host.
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
