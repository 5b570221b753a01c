#include "relay/Objects/ChannelShare.h"

#include <map>

namespace ZPRRelay {

std::ptrdiff_t ChooseChannelToGiveWay(const std::vector<ChannelHolding>& holdings,
                                      const std::string& newcomerHost) {
  std::map<std::string, size_t> held;
  for (const ChannelHolding& holding : holdings) ++held[holding.host];
  const size_t newcomerHolds = held[newcomerHost];  // also counts the newcomer's host
  const size_t pool = holdings.size();
  const size_t hosts = held.size();
  // Under its share: newcomerHolds < pool / hosts, kept in whole numbers.
  if (newcomerHolds * hosts >= pool) return kNoChannelGivesWay;
  std::string most;
  size_t mostHolds = 0;
  for (const auto& [host, count] : held)
    if (count > mostHolds) {
      most = host;
      mostHolds = count;
    }
  // Only a host above its share gives way.
  if (mostHolds * hosts <= pool || most == newcomerHost) return kNoChannelGivesWay;
  std::ptrdiff_t unwatched = kNoChannelGivesWay, oldest = kNoChannelGivesWay;
  for (size_t i = 0; i < holdings.size(); ++i) {
    const ChannelHolding& holding = holdings[i];
    if (holding.host != most) continue;
    if (!holding.sending) return static_cast<std::ptrdiff_t>(i);
    if (!holding.watched && unwatched == kNoChannelGivesWay) unwatched = static_cast<std::ptrdiff_t>(i);
    if (oldest == kNoChannelGivesWay) oldest = static_cast<std::ptrdiff_t>(i);
  }
  return unwatched != kNoChannelGivesWay ? unwatched : oldest;
}

}  // namespace ZPRRelay
