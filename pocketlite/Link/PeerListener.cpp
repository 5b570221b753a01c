#include "pocketlite/Link/PeerListener.h"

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
                const LinkKey& key, size_t maxPending)
      : CWorkerThread("CListenThread"),
        m_pSocket(std::move(socket)),
        m_pState(std::move(state)),
        m_Key(key),
        m_nMaxPending(maxPending) {}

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
      // Over the limit the newcomer's socket closes here.
      if (m_nMaxPending != kNoPendingLimit && PendingLinks() >= m_nMaxPending) continue;
      std::shared_ptr<CPeerConnection> link = CPeerConnection::Create(m_Key);
      link->SetOwner(m_pState->Owner());
      if (link->StartAccepted(std::move(accepted)) && m_nMaxPending != kNoPendingLimit)
        m_Pending.push_back(link);
    }
    m_pSocket->Close();
  }

 private:
  // The accepted links that have not ended and been let go yet; forgets the others.
  size_t PendingLinks() {
    std::erase_if(m_Pending, [](const std::weak_ptr<CPeerConnection>& weak) {
      std::shared_ptr<CPeerConnection> link = weak.lock();
      return !link || link->WaitEnded(0);
    });
    return m_Pending.size();
  }

  std::vector<std::weak_ptr<CPeerConnection>> m_Pending;
  std::shared_ptr<ZPRKernel::TcpSocket> m_pSocket;
  std::shared_ptr<EndpointState> m_pState;
  LinkKey m_Key;
  size_t m_nMaxPending;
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

bool CPeerListener::Listen(LinkPoster owner, uint16_t port, const char* bindAddress, size_t maxPending) {
  SetOwner(std::move(owner));
  if (m_pThread) return false;
  m_pSocket = ZPRKernel::CreateListener(bindAddress, port, ZPRKernel::kNoLimit, ZPRKernel::kNoLimit,
                                        ZPRKernel::kNoLimit, true);
  if (m_pSocket) m_nPort = m_pSocket->GetLocalPort();
  if (m_pSocket && m_nPort != 0) {
    m_pThread = std::make_shared<CListenThread>(m_pSocket, m_pState, m_Key, maxPending);
    if (m_pThread->Start()) return true;
    m_pThread.reset();
  }
  m_pSocket.reset();
  m_nPort = 0;
  m_pState->WriteLocalError(kErrorListenFailed);
  return false;
}

}  // namespace PocketLite
