#include "pocketlite/Link/PeerListener.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/net/Socket.h"
#include "platform/core/Clock.h"
#include "platform/core/FairShare.h"
#include "pocketlite/Link/PeerConnection.h"
#include "pocketlite/Link/WorkerThread.h"

namespace PocketLite {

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
      if (link->StartAccepted(std::move(accepted)) && limited) m_Pending.push_back({link, address, false, platform::NowMs()});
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
    uint64_t sinceMs;  // when it was accepted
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
  // With every place taken, frees one for a newcomer from `address` by aborting the link that
  // gives way by fair share across addresses (platform/core/FairShare.h): only an undecided link
  // may go (its peer has sent no whole message yet); a link whose peer has spoken is in use and
  // is never aborted by the listener. Aborted links still winding down are bounded as places
  // are: while as many wind down, the newcomer is closed at once rather than waited for. False
  // when no link gives way.
  bool MakeRoomFor(const std::string& address) {
    if (static_cast<size_t>(std::count_if(m_Pending.begin(), m_Pending.end(),
                                          [](const Pending& pending) { return pending.evicted; })) >= m_nMaxPending)
      return false;
    const uint64_t now = platform::NowMs();
    std::vector<Pending*> held;
    std::vector<platform::PlaceHolder> holders;
    for (Pending& pending : m_Pending) {
      if (pending.evicted) continue;
      platform::PlaceHolder holder;
      holder.address = pending.address;
      holder.mayGiveWay = Undecided(pending);
      holder.use = holder.mayGiveWay ? 0 : platform::kFullUse;
      holder.idleMs = now - std::min(now, pending.sinceMs);
      held.push_back(&pending);
      holders.push_back(std::move(holder));
    }
    // A link whose peer spoke since it was counted is kept, and the choice made again without it.
    for (;;) {
      const platform::GiveWay choice = platform::ChooseWhoGivesWay(holders, address);
      if (choice.outcome == platform::GiveWay::Outcome::kRefused) return false;
      std::shared_ptr<CPeerConnection> link = held[choice.holder]->link.lock();
      if (!link || link->AbortIfUndecided()) {
        held[choice.holder]->evicted = true;
        return true;
      }
      holders[choice.holder].mayGiveWay = false;
      holders[choice.holder].use = platform::kFullUse;
    }
  }

  std::vector<Pending> m_Pending;
  std::shared_ptr<ZPRKernel::TcpSocket> m_pSocket;
  std::shared_ptr<EndpointState> m_pState;
  LinkKey m_Key;
  size_t m_nMaxPending;
  size_t m_nMaxPerAddress;
};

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
