#include "pocketlite/Link/PeerListener.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/net/Socket.h"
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
        if (m_nMaxPending != kNoPendingLimit && m_Pending.size() >= m_nMaxPending) continue;
        if (m_nMaxPerAddress != kNoPendingLimit &&
            static_cast<size_t>(std::count_if(
                m_Pending.begin(), m_Pending.end(),
                [&](const Pending& pending) { return pending.address == address; })) >= m_nMaxPerAddress)
          continue;
      }
      std::shared_ptr<CPeerConnection> link = CPeerConnection::Create(m_Key);
      link->SetOwner(m_pState->Owner());
      if (link->StartAccepted(std::move(accepted)) && limited) m_Pending.push_back({link, address});
    }
    m_pSocket->Close();
  }

 private:
  // An accepted link that has not ended and been let go yet, and its peer's address.
  struct Pending {
    std::weak_ptr<CPeerConnection> link;
    std::string address;
  };
  void ForgetEndedLinks() {
    std::erase_if(m_Pending, [](const Pending& pending) {
      std::shared_ptr<CPeerConnection> link = pending.link.lock();
      return !link || link->WaitEnded(0);
    });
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
