#include "kernel/net/WaitingRoom.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/Clock.h"

namespace ZPRKernel {

bool WaitingRoom::Admit(std::unique_ptr<TcpSocket> socket, std::vector<std::unique_ptr<TcpSocket>>& ready) {
  if (!socket) return false;
  if (m_Rules.end == nullptr) {
    ready.push_back(std::move(socket));
    return true;
  }
  Waiting newcomer{std::move(socket), "", platform::NowMs() + m_Rules.deadlineMs, 0, {}};
  // A head that came with the connection (as a crowd's usually does) is handed on at once: only
  // a connection that would wait takes a place.
  if (ReadArrived(newcomer)) {
    HandOn(newcomer, ready);
    return true;
  }
  newcomer.address = newcomer.socket->GetPeerName() ? newcomer.socket->GetPeerName() : "";
  uint32_t& fromThere = m_PerAddress[newcomer.address];
  const bool room = fromThere < m_Rules.perAddress && m_Waiting.size() < m_Rules.total &&
                    (m_Rules.keepFreeDescriptors == 0 || FreeDescriptors() >= m_Rules.keepFreeDescriptors);
  if (!room) {
    if (fromThere == 0) m_PerAddress.erase(newcomer.address);
    return false;  // dropping the socket closes the connection without a byte
  }
  ++fromThere;
  m_Waiting.push_back(std::move(newcomer));
  return true;
}

void WaitingRoom::HandOn(Waiting& whole, std::vector<std::unique_ptr<TcpSocket>>& ready) {
  whole.socket->PutBack(whole.bytes.data(), whole.bytes.size());
  ready.push_back(std::move(whole.socket));
}

void WaitingRoom::Leave(size_t index) {
  auto count = m_PerAddress.find(m_Waiting[index].address);
  if (count != m_PerAddress.end() && --count->second == 0) m_PerAddress.erase(count);
  m_Waiting[index] = std::move(m_Waiting.back());
  m_Waiting.pop_back();
}

bool WaitingRoom::ReadArrived(Waiting& waiting) {
  uint8_t block[4096];
  while (waiting.bytes.size() < m_Rules.maxBytes) {
    const size_t room = std::min<size_t>(sizeof block, m_Rules.maxBytes - waiting.bytes.size());
    const int got = waiting.socket->ReceiveNow(block, static_cast<int32_t>(room));
    if (got == TcpSocket::kNothingYet) return false;
    // A peer that closed or failed is handed on: its reader meets the end after the bytes, as it
    // would have met it reading them itself.
    if (got <= 0) return true;
    waiting.bytes.insert(waiting.bytes.end(), block, block + got);
    if (m_Rules.end == nullptr || m_Rules.end(waiting.state, block, static_cast<size_t>(got)) != 0) return true;
  }
  return true;
}

int WaitingRoom::Wait(TcpSocket& listener, const platform::Event* stop,
                      std::vector<std::unique_ptr<TcpSocket>>& ready, uint32_t maxWaitMs) {
  if (stop == nullptr || stop->IsSet()) return kStopped;
  std::vector<pollfd> polled;
  polled.reserve(m_Waiting.size() + 2);
  polled.push_back({stop->Fd(), POLLIN, 0});
  polled.push_back({listener.GetDescriptorForPoll(), POLLIN, 0});
  if (polled[0].fd < 0 || polled[1].fd < 0) return kWaitFailed;
  uint64_t nearest = maxWaitMs == platform::kInfinite ? UINT64_MAX : platform::NowMs() + maxWaitMs;
  for (const Waiting& waiting : m_Waiting) {
    polled.push_back({waiting.socket->GetDescriptorForPoll(), POLLIN, 0});
    nearest = std::min(nearest, waiting.deadline);
  }
  const uint64_t now = platform::NowMs();
  const int timeout = nearest == UINT64_MAX ? -1
                      : nearest <= now      ? 0
                                            : static_cast<int>(std::min<uint64_t>(nearest - now, 60000));
  const int polledCount = ::poll(polled.data(), polled.size(), timeout);
  if (polledCount < 0) return errno == EINTR ? kNothingNew : kWaitFailed;
  if (stop->IsSet()) return kStopped;

  // From the back, so that a connection leaving (the last one moves into its place) never skips
  // one not yet looked at.
  const uint64_t after = platform::NowMs();
  for (size_t i = m_Waiting.size(); i-- > 0;) {
    const short events = polled[i + 2].revents;
    if (events != 0 && ReadArrived(m_Waiting[i])) {
      HandOn(m_Waiting[i], ready);
      Leave(i);
    } else if (after >= m_Waiting[i].deadline) {
      // Late: closed without a byte.
      Leave(i);
    }
  }
  return (polled[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0 ? kNewcomers : kNothingNew;
}

}  // namespace ZPRKernel
