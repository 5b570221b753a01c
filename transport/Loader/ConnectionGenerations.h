#pragma once
// Which connection a loader's reports belong to. A player counts each connection its page asks
// for; the loader thread takes that count when it makes the connection's session. A report the
// loader thread gives (an end, a disconnection, buffering) carries the count it was made under,
// and the player drops one whose connection the page has replaced since: a late end of the
// previous message must not end, or wipe the picture of, the message the page loaded after it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "transport/Loader/LoaderFactories.h"

namespace Transport {

// Shared by the player and its loader's session maker, which may outlive the player on a
// loader thread left to finish.
struct ConnectionGenerations {
  // The connection the page asked for last; the player counts it up before it hands the loader
  // a new source.
  std::atomic<uint32_t> requested{0};
  // The connection the loader thread works on.
  std::atomic<uint32_t> loader{0};

  // The loader thread still reports on a connection the page has replaced.
  bool Stale() const { return loader.load() != requested.load(); }
};

// The session maker with each session made under the generation asked for last.
inline LoaderSessionMaker MakeSessionsUnderGenerations(LoaderSessionMaker maker,
                                                       std::shared_ptr<ConnectionGenerations> generations) {
  return [maker = std::move(maker), generations = std::move(generations)](LoaderSessionRequest& request,
                                                                          Shared::CErrorText& why) {
    generations->loader = generations->requested.load();
    return maker(request, why);
  };
}

}  // namespace Transport
