#include "platform/core/FairShare.h"

#include <algorithm>
#include <map>

namespace platform {
namespace {

struct AddressHolding {
  uint64_t places = 0;
  uint64_t load = 0;
};

// Whether `a` gives way before `b`, both of one address.
bool GoesBefore(const PlaceHolder& a, const PlaceHolder& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  if (a.use != b.use) return a.use < b.use;
  if (a.idleMs != b.idleMs) return a.idleMs > b.idleMs;
  return a.heldMs < b.heldMs;
}

// The holder of `address` that goes first, among those that may (and, with `unusedOnly`, made no
// use): holders.size() when none.
size_t FirstToGo(const std::vector<PlaceHolder>& holders, std::string_view address, bool unusedOnly,
                 bool lowestRankOnly = false) {
  size_t chosen = holders.size();
  for (size_t i = 0; i < holders.size(); ++i) {
    const PlaceHolder& holder = holders[i];
    if (!holder.mayGiveWay || holder.address != address || (unusedOnly && holder.use != 0)) continue;
    if (lowestRankOnly && holder.rank != 0) continue;
    if (chosen == holders.size() || GoesBefore(holder, holders[chosen])) chosen = i;
  }
  return chosen;
}

}  // namespace

GiveWay ChooseWhoGivesWay(const std::vector<PlaceHolder>& holders, std::string_view newcomer,
                          uint32_t newcomerPlaces, uint32_t newcomerLoad) {
  std::map<std::string_view, AddressHolding> byAddress;
  uint64_t total = 0;
  for (const PlaceHolder& holder : holders) {
    AddressHolding& held = byAddress[holder.address];
    held.places += holder.places;
    held.load += holder.load;
    total += holder.places;
  }
  std::erase_if(byAddress, [](const auto& entry) { return entry.second.places == 0; });
  const auto own = byAddress.find(newcomer);
  const uint64_t ownPlaces = own == byAddress.end() ? 0 : own->second.places;
  const uint64_t ownLoad = own == byAddress.end() ? 0 : own->second.load;
  // The share is total / addresses; compared multiplied out, so that no fraction is rounded.
  const uint64_t addresses = byAddress.size() + (ownPlaces == 0 ? 1 : 0);

  {
    // Addresses that may give way with the holder each would let go, the most holding first.
    struct Candidate {
      AddressHolding held;
      size_t holder;
    };
    std::vector<Candidate> over;
    for (const auto& [address, held] : byAddress) {
      if (address == newcomer) continue;
      const bool overShare = held.places * addresses > total;
      // A place moves only to an address under its share and left holding no more than the one
      // it came from; an unused one also to an address holding none, or from one holding as
      // many places as the newcomer's would but more load.
      const bool anyHolder =
          overShare && ownPlaces * addresses < total && held.places >= ownPlaces + newcomerPlaces + 1;
      const bool unusedHolder = (overShare && ownPlaces == 0) ||
                                (held.places == ownPlaces + newcomerPlaces && held.load > ownLoad + newcomerLoad);
      if (!anyHolder && !unusedHolder) continue;
      const size_t chosen = FirstToGo(holders, address, !anyHolder);
      if (chosen != holders.size()) over.push_back({held, chosen});
    }
    const auto first = std::min_element(over.begin(), over.end(), [&](const Candidate& a, const Candidate& b) {
      if (a.held.places != b.held.places) return a.held.places > b.held.places;
      const PlaceHolder& holderA = holders[a.holder];
      const PlaceHolder& holderB = holders[b.holder];
      if (holderA.use != holderB.use) return holderA.use < holderB.use;
      if (holderA.rank != holderB.rank) return holderA.rank < holderB.rank;
      if (holderA.heldMs != holderB.heldMs) return holderA.heldMs < holderB.heldMs;
      if (a.held.load != b.held.load) return a.held.load > b.held.load;
      return GoesBefore(holderA, holderB);
    });
    if (first != over.end()) return {GiveWay::Outcome::kOtherAddress, first->holder};
  }
  const size_t unused = FirstToGo(holders, newcomer, true, true);
  if (unused != holders.size()) return {GiveWay::Outcome::kOwnAddress, unused};
  return {};
}

uint32_t UseOf(uint64_t used, uint64_t offered) {
  if (offered == 0) return 0;
  if (used >= offered) return kFullUse;
  return static_cast<uint32_t>(static_cast<unsigned __int128>(used) * kFullUse / offered);
}

}  // namespace platform
