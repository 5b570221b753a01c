#include "tests/fakes/linkinbox/LinkListener.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/net/Socket.h"
#include "kernel/net/WaitingRoom.h"
#include "platform/core/Clock.h"
#include "platform/core/FairShare.h"
#include "pocketlite/Link/PeerConnection.h"
#include "transport/Utils/EndWorker.h"

namespace Fakes {

using PocketLite::CPeerConnection;
using PocketLite::LinkHandle;

namespace {

// Descriptors the waiting room leaves free, so that the links it hands on can still be served.
constexpr uint32_t kKeepFreeDescriptors = 32;
// How long the thread pauses after a wait that could not be made.
constexpr uint32_t kRetryPauseMs = 100;

// Any bytes are the start of the first message: the link reads the rest itself.
size_t FirstBytes(uint32_t&, const uint8_t*, size_t length) { return length; }

ZPRKernel::FirstMessageRules RulesOf(const LinkListenerLimits& limits) {
  ZPRKernel::FirstMessageRules rules;
  rules.end = FirstBytes;
  rules.deadlineMs = limits.firstBytesDeadlineMs;
  rules.total = static_cast<uint32_t>(limits.waitingTotal);
  rules.keepFreeDescriptors = kKeepFreeDescriptors;
  return rules;
}

}  // namespace

// What the listener's thread shares with the listener: the thread owns it, so that a thread
// left running after the bounded wait still finds it.
struct LinkListener::State {
  State(const PocketLite::LinkKey& linkKey, PocketLite::LinkPoster linkOwner, MayYield yield,
        const LinkListenerLimits& startLimits)
      : key(linkKey), owner(std::move(linkOwner)), mayYield(std::move(yield)), limits(startLimits) {}

  const PocketLite::LinkKey key;
  const PocketLite::LinkPoster owner;
  const MayYield mayYield;
  std::unique_ptr<ZPRKernel::TcpSocket> socket;
  std::mutex lock;  // the limits
  LinkListenerLimits limits;

  // A link the thread started, until it has ended.
  struct Started {
    std::weak_ptr<CPeerConnection> link;
    LinkHandle handle;
    std::string address;
    uint64_t startedMs;
    bool aborted;
  };
  std::vector<Started> started;

  LinkListenerLimits Limits() {
    std::lock_guard<std::mutex> hold(lock);
    return limits;
  }

  void Run(platform::RequestQueue& requests) {
    const platform::Event* stop = &requests.StopEvent();
    ZPRKernel::WaitingRoom room(RulesOf(Limits()));
    std::vector<std::unique_ptr<ZPRKernel::TcpSocket>> ready;
    while (!stop->IsSet()) {
      const int waited = room.Wait(*socket, stop, ready);
      if (waited == ZPRKernel::WaitingRoom::kStopped) break;
      const LinkListenerLimits now = Limits();
      room.SetRules(RulesOf(now));
      if (waited == ZPRKernel::WaitingRoom::kWaitFailed) requests.WaitForStop(kRetryPauseMs);
      for (uint32_t i = 0; waited == ZPRKernel::WaitingRoom::kNewcomers && i < ZPRKernel::kAcceptsPerTurn; ++i) {
        std::unique_ptr<ZPRKernel::TcpSocket> newcomer = socket->AcceptTcp(stop, 0);
        if (!newcomer) break;
        // Past a cap the newcomer's socket closes here.
        room.Admit(std::move(newcomer), ready);
      }
      for (std::unique_ptr<ZPRKernel::TcpSocket>& whole : ready) Start(std::move(whole), now);
      ready.clear();
    }
    socket->Close();
    for (const Started& s : started)
      if (auto link = s.link.lock()) link->Abort();
  }

  void Start(std::unique_ptr<ZPRKernel::TcpSocket> whole, const LinkListenerLimits& now) {
    const std::string address = whole->GetPeerName() != nullptr ? whole->GetPeerName() : "";
    std::erase_if(started, [](const Started& s) {
      const std::shared_ptr<CPeerConnection> link = s.link.lock();
      return !link || link->WaitEnded(0);
    });
    // One address's cap counts the links that have not yet earned a place of their own (those
    // the owner would let go): a peer that logged in many users is not held to it.
    size_t live = 0, fromThere = 0;
    for (const Started& s : started) {
      if (s.aborted) continue;
      ++live;
      if (s.address == address && (!mayYield || mayYield(s.handle))) ++fromThere;
    }
    if (fromThere >= now.linksPerAddress) return;
    if (live >= now.links && !MakeRoom(address)) return;
    std::shared_ptr<CPeerConnection> link = CPeerConnection::Create(key);
    link->SetOwner(owner);
    const LinkHandle handle = link->Handle();
    if (link->StartAccepted(std::move(whole))) started.push_back({link, handle, address, platform::NowMs(), false});
  }

  // Aborts the link that gives way to a newcomer of `address` by fair share across addresses
  // (platform/core/FairShare.h), the one waiting longest first: false when there is none. A link
  // may go when its owner says so; without the owner's word, while its peer has sent no whole
  // message (it is aborted only if it still has not, in one step; one that has spoken since is
  // kept and the choice made again).
  bool MakeRoom(const std::string& address) {
    const uint64_t now = platform::NowMs();
    std::vector<Started*> held;
    std::vector<platform::PlaceHolder> holders;
    for (Started& s : started) {
      if (s.aborted) continue;
      platform::PlaceHolder holder;
      holder.address = s.address;
      holder.mayGiveWay = !mayYield || mayYield(s.handle);
      holder.use = holder.mayGiveWay ? 0 : platform::kFullUse;
      holder.idleMs = now - std::min(now, s.startedMs);
      held.push_back(&s);
      holders.push_back(std::move(holder));
    }
    for (;;) {
      const platform::GiveWay choice = platform::ChooseWhoGivesWay(holders, address);
      if (choice.outcome == platform::GiveWay::Outcome::kRefused) return false;
      Started& s = *held[choice.holder];
      // A link already gone has given its place back.
      const auto link = s.link.lock();
      if (!link || mayYield || link->AbortIfUndecided()) {
        if (link && mayYield) link->Abort();
        s.aborted = true;
        return true;
      }
      holders[choice.holder].mayGiveWay = false;
      holders[choice.holder].use = platform::kFullUse;
    }
  }
};

LinkListener::LinkListener(const PocketLite::LinkKey& key, PocketLite::LinkPoster owner, MayYield mayYield,
                           LinkListenerLimits limits)
    : m_pState(std::make_shared<State>(key, std::move(owner), std::move(mayYield), limits)) {}

LinkListener::~LinkListener() {
  Transport::EndWorker(m_Thread, nullptr, kListenerEndWaitMs, "LinkListener");
}

bool LinkListener::Listen(uint16_t port, const char* bindAddress) {
  if (m_nPort != 0) return false;
  m_pState->socket = ZPRKernel::CreateListener(bindAddress, port, ZPRKernel::kNoLimit, ZPRKernel::kNoLimit,
                                               ZPRKernel::kNoLimit, true);
  if (!m_pState->socket) return false;
  const uint16_t bound = m_pState->socket->GetLocalPort();
  std::shared_ptr<State> state = m_pState;
  if (bound == 0 || !m_Thread.Start([state](platform::RequestQueue& requests) { state->Run(requests); })) {
    m_pState->socket.reset();
    return false;
  }
  m_nPort = bound;
  return true;
}

void LinkListener::SetLimits(const LinkListenerLimits& limits) {
  std::lock_guard<std::mutex> hold(m_pState->lock);
  m_pState->limits = limits;
}

}  // namespace Fakes
