#include "relay/Objects/ChannelShare.h"

#include "platform/core/FairShare.h"

namespace ZPRRelay {

std::ptrdiff_t ChooseChannelToGiveWay(const std::vector<ChannelHolding>& holdings,
                                      const std::string& newcomerHost) {
  // Channels are one more pool the shared rule decides: a channel's use is whether anybody sends
  // to it and watches it, and a channel nobody sends to ranks lowest, then one nobody watches.
  std::vector<platform::PlaceHolder> holders;
  holders.reserve(holdings.size());
  for (size_t i = 0; i < holdings.size(); ++i) {
    const ChannelHolding& holding = holdings[i];
    platform::PlaceHolder holder;
    holder.address = holding.host;
    holder.rank = !holding.sending ? 0 : !holding.watched ? 1 : 2;
    holder.use = !holding.sending ? 0 : !holding.watched ? platform::kFullUse / 2 : platform::kFullUse;
    // Oldest first: the earlier a channel was made, the longer it has held its place.
    holder.heldMs = holdings.size() - i;
    holders.push_back(holder);
  }
  const platform::GiveWay choice = platform::ChooseWhoGivesWay(holders, newcomerHost);
  // Only another address's channel gives way: within one address (several broadcasters behind one
  // address translation) a channel still being set up holds no capturer yet, and a creator from
  // there would otherwise take it off the air.
  if (choice.outcome != platform::GiveWay::Outcome::kOtherAddress) return kNoChannelGivesWay;
  return static_cast<std::ptrdiff_t>(choice.holder);
}

}  // namespace ZPRRelay
