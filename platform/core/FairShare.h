#pragma once
// Who gives way when a pool that any peer can fill is full: the one rule every server of the
// system and every fake applies, whatever the pool holds (waiting connections, broker
// connections, viewer and capture sessions, a fake's conversations, a listener's links). Each
// pool tells it who holds what and how much use each holder made of its place; it answers which
// holder goes, or that the newcomer is refused. It decides only: the pool closes the holder, on
// its own terms, and never waits here.
//
// The rule, by address:
//  - The pool is shared out by address: an address's fair share is the places held, divided by
//    the addresses holding places plus the newcomer's, when that one holds none.
//  - A newcomer whose address holds less than its share takes the place of the address holding
//    most, provided that address holds more than its share and, after the move, still at least as
//    many places as the newcomer's (two more before, for a newcomer that is a place itself):
//    places never swap back and forth between two addresses. An address holding nothing also takes the place
//    of one that made no use of it, from an address holding only one place more than its own.
//    So does an address holding as many places as the newcomer's would but more load (a broker
//    connection's threads, when the newcomer is a bind). Among addresses holding as many, the
//    one whose holder that would go used least goes first, then the one whose holder ranks
//    lowest, then the one whose holder came last (a capture program that has held its
//    connection since it started gives way after every stranger that came since), then the one
//    with the most load (a broker connection's threads), then as within an address.
//  - Within that address the holder doing least goes: the lowest rank first (a kind of holder a
//    pool would rather keep ranks higher), then the least use, then the longest idle, then the
//    one that came last.
//  - An address at or below its share never loses a place to another address.
//  - Otherwise (the newcomer's address holds its share or more, or no other address may give
//    way) the newcomer takes the place of a holder of its own address that made no use of its
//    place at all over the pool's window and is of rank 0 (never a kind the pool ranks higher, a
//    broker connection holding objects, a capture session), the longest idle first; without one
//    it is refused. So with 4 places, A and B holding 2 each and a newcomer from B, A keeps its two
//    whatever they do, and B's newcomer gets in only in place of a B holder that did nothing:
//    a crowd behind one address churns its own idle places and keeps those it uses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Use is counted in thousandths of what a holder could have used over its pool's window (bytes
// its peer read of what was sent to it, calls that reached an object, ...).
inline constexpr uint32_t kFullUse = 1000;

struct PlaceHolder {
  std::string address;
  // The places it counts for in the fair shares (1 for a connection or a session; 0 for one the
  // pool does not count yet).
  uint32_t places = 1;
  // What it holds of the pool's resource beside its places: only tells apart addresses that hold
  // as many places.
  uint32_t load = 1;
  // Use over the pool's window, 0 to kFullUse.
  uint32_t use = 0;
  // Since its last use, or since it came when it made none.
  uint64_t idleMs = 0;
  // Since it came: among holders alike in all else, the one that came last goes first, so that
  // one that has held its place for hours gives way after those that came since.
  uint64_t heldMs = 0;
  // Within an address, lower ranks give way first.
  uint32_t rank = 0;
  // False for a holder the pool cannot let go now (the one asking for more, one too young to
  // have been measured).
  bool mayGiveWay = true;
};

struct GiveWay {
  enum class Outcome {
    kRefused,           // nobody gives way: the newcomer is refused
    kOtherAddress,      // `holder`, of an address above its share, goes
    kOwnAddress,        // `holder`, an unused place of the newcomer's own address, goes
  };
  Outcome outcome = Outcome::kRefused;
  size_t holder = 0;  // index into the holders, unless refused
};

// Decides for a full pool which of `holders` gives way to a newcomer from `newcomer` that would
// add `newcomerPlaces` and `newcomerLoad` to its address (see above).
GiveWay ChooseWhoGivesWay(const std::vector<PlaceHolder>& holders, std::string_view newcomer,
                          uint32_t newcomerPlaces = 1, uint32_t newcomerLoad = 1);

// A holder's use over a window from two readings of what it could have used and what it used:
// `used` of `offered`, in thousandths (kFullUse when both are 0 would hide a holder that does
// nothing, so nothing offered counts as no use).
uint32_t UseOf(uint64_t used, uint64_t offered);

}  // namespace platform
