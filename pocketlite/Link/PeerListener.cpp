#include "pocketlite/Link/PeerListener.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "kernel/net/Socket.h"
#include "platform/core/Clock.h"
#include "pocketlite/Link/PeerConnection.h"
#include "pocketlite/Link/WorkerThread.h"

namespace PocketLite {

namespace {
// How often a wait for an evicted link looks at the stop flag.
constexpr uint32_t kStopCheckMs = 50;
std::atomic<uint32_t> g_evictedLinkWaitMs{kEvictedLinkWaitMs};
}  // namespace

// Owns what it touches (the socket and the listener's shared state), not the listener, so the
// listener can be destroyed while the thread is still winding down.
class CListenThread : public CWorkerThread {
 public:
  CListenThread(std::shared_ptr<ZPRKernel::TcpSocket> socket, std::shared_ptr<EndpointState> state,
                const LinkKey& key, size_t maxPending, size_t maxPerAddress)
      : CWorkerThread("CListenThread"),
        m_pSocket(std::move(socket)),
        m_pState(std::move(state)),
        m_Key(key),
        m_nMaxPending(maxPending),
        m_nMaxPerAddress(maxPerAddress) {}

 protected:
  void Run() override {
    for (;;) {
      std::unique_ptr<ZPRKernel::TcpSocket> accepted = m_pSocket->AcceptTcp(&StopEvent());
      if (StopRequested()) break;
      if (!accepted) {
        if (m_pSocket->IsClosed()) {
          m_pState->WriteLocalError(kErrorListenFailed);
          break;
        }
        continue;  // the failed accept has paused already
      }
      // Over a limit the newcomer's socket closes here.
      const std::string address = accepted->GetPeerName() != nullptr ? accepted->GetPeerName() : "";
      const bool limited = m_nMaxPending != kNoPendingLimit || m_nMaxPerAddress != kNoPendingLimit;
      if (limited) {
        ForgetEndedLinks();
        if (m_nMaxPerAddress != kNoPendingLimit && Held(&address) >= m_nMaxPerAddress) continue;
        if (m_nMaxPending != kNoPendingLimit && Held() >= m_nMaxPending && !MakeRoomFor(address)) continue;
      }
      std::shared_ptr<CPeerConnection> link = CPeerConnection::Create(m_Key);
      link->SetOwner(m_pState->Owner());
      if (link->StartAccepted(std::move(accepted)) && limited) m_Pending.push_back({link, address, false});
    }
    m_pSocket->Close();
  }

 private:
  // An accepted link that has not ended and been let go yet, and its peer's address. An evicted
  // link has been aborted to make room: it no longer holds a place, but its threads are still
  // winding down.
  struct Pending {
    std::weak_ptr<CPeerConnection> link;
    std::string address;
    bool evicted;
  };
  void ForgetEndedLinks() {
    std::erase_if(m_Pending, [](const Pending& pending) {
      std::shared_ptr<CPeerConnection> link = pending.link.lock();
      return !link || link->WaitEnded(0);
    });
  }
  // The places held by `address`, or by every address.
  size_t Held(const std::string* address = nullptr) const {
    return static_cast<size_t>(std::count_if(m_Pending.begin(), m_Pending.end(), [&](const Pending& pending) {
      return !pending.evicted && (address == nullptr || pending.address == *address);
    }));
  }
  static bool Undecided(const Pending& pending) {
    std::shared_ptr<CPeerConnection> link = pending.link.lock();
    return link && link->IsUndecided();
  }
  // Waits for an evicted link to end, at most kEvictedLinkWaitMs and no longer than a stop.
  bool WaitEvictedEnded(const CPeerConnection& link) {
    const uint64_t end = platform::NowMs() + g_evictedLinkWaitMs.load();
    for (;;) {
      if (link.WaitEnded(std::min(kStopCheckMs, g_evictedLinkWaitMs.load()))) return true;
      if (StopRequested() || platform::NowMs() >= end) return false;
    }
  }
  // With every place taken, frees one for a newcomer from `address` by aborting the oldest
  // undecided link of the address that holds the most undecided links, when that address holds
  // more than the newcomer's would after it came, or the newcomer's address holds none (an
  // address that holds nothing always gets in). False when no such link exists, or when the
  // links evicted earlier have not wound down within kEvictedLinkWaitMs.
  bool MakeRoomFor(const std::string& address) {
    std::map<std::string, size_t> undecided;
    for (const Pending& pending : m_Pending)
      if (!pending.evicted && Undecided(pending)) ++undecided[pending.address];
    size_t most = 0;
    for (const auto& [holder, count] : undecided) most = std::max(most, count);
    const size_t newcomers = undecided[address];
    if (most == 0 || (newcomers != 0 && most <= newcomers + 1)) return false;
    // Evicted links are bounded as places are: the newcomer waits for the oldest to end, so
    // that peers taking each other's places cannot pile up threads faster than links end.
    if (static_cast<size_t>(std::count_if(m_Pending.begin(), m_Pending.end(),
                                          [](const Pending& pending) { return pending.evicted; })) >=
        m_nMaxPending) {
      const auto oldest = std::find_if(m_Pending.begin(), m_Pending.end(),
                                       [](const Pending& pending) { return pending.evicted; });
      std::shared_ptr<CPeerConnection> link = oldest->link.lock();
      if (link && !WaitEvictedEnded(*link)) return false;
      m_Pending.erase(oldest);
    }
    // Arrival order: the first undecided link of a most-holding address is the oldest. A link
    // whose peer has spoken since it was counted is kept.
    for (Pending& pending : m_Pending) {
      if (pending.evicted || undecided[pending.address] != most) continue;
      std::shared_ptr<CPeerConnection> link = pending.link.lock();
      if (!link || !link->AbortIfUndecided()) continue;
      pending.evicted = true;
      return true;
    }
    return false;
  }

  std::vector<Pending> m_Pending;
  std::shared_ptr<ZPRKernel::TcpSocket> m_pSocket;
  std::shared_ptr<EndpointState> m_pState;
  LinkKey m_Key;
  size_t m_nMaxPending;
  size_t m_nMaxPerAddress;
};

void CPeerListener::SetEvictedLinkWaitForTesting(uint32_t ms) {
  g_evictedLinkWaitMs = ms == 0 ? kEvictedLinkWaitMs : ms;
}

std::shared_ptr<CPeerListener> CPeerListener::Create(const LinkKey& key) {
  std::shared_ptr<CPeerListener> listener(new CPeerListener(key));
  listener->Register();
  return listener;
}

CPeerListener::~CPeerListener() {
  // The stop event wakes the waiting accept; closing the socket after it is only for a thread
  // that was left running.
  if (m_pThread) m_pThread->Stop();
  if (m_pSocket) m_pSocket->Close();
}

bool CPeerListener::Listen(LinkPoster owner, uint16_t port, const char* bindAddress, size_t maxPending,
                           size_t maxPerAddress) {
  SetOwner(std::move(owner));
  if (m_pThread) return false;
  m_pSocket = ZPRKernel::CreateListener(bindAddress, port, ZPRKernel::kNoLimit, ZPRKernel::kNoLimit,
                                        ZPRKernel::kNoLimit, true);
  if (m_pSocket) m_nPort = m_pSocket->GetLocalPort();
  if (m_pSocket && m_nPort != 0) {
    m_pThread = std::make_shared<CListenThread>(m_pSocket, m_pState, m_Key, maxPending, maxPerAddress);
    if (m_pThread->Start()) return true;
    m_pThread.reset();
  }
  m_pSocket.reset();
  m_nPort = 0;
  m_pState->WriteLocalError(kErrorListenFailed);
  return false;
}

}  // namespace PocketLite
