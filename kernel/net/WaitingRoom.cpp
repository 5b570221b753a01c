#include "kernel/net/WaitingRoom.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/Clock.h"
#include "platform/core/FairShare.h"

namespace ZPRKernel {

bool WaitingRoom::Admit(std::unique_ptr<TcpSocket> socket, std::vector<std::unique_ptr<TcpSocket>>& ready) {
  if (!socket) return false;
  if (m_Rules.end == nullptr) {
    ready.push_back(std::move(socket));
    return true;
  }
  const uint64_t now = platform::NowMs();
  Waiting newcomer{std::move(socket), "", ++m_nArrivals, now, now + m_Rules.deadlineMs, 0, {}};
  // A head that came with the connection (as a crowd's usually does) is handed on at once: only
  // a connection that would wait takes a place.
  switch (ReadArrived(newcomer)) {
    case Head::kHandOn: HandOn(newcomer, ready); return true;
    case Head::kTooLong: return false;
    case Head::kNeedsMore: break;
  }
  newcomer.address = newcomer.socket->GetPeerName() ? newcomer.socket->GetPeerName() : "";
  // Dropping the socket closes the connection without a byte.
  if (Full() && !GiveWayTo(newcomer.address)) return false;
  m_Waiting.push_back(std::move(newcomer));
  return true;
}

bool WaitingRoom::Full() const {
  return m_Waiting.size() >= m_Rules.total ||
         (m_Rules.keepFreeDescriptors != 0 && FreeDescriptors() < m_Rules.keepFreeDescriptors);
}

bool WaitingRoom::GiveWayTo(const std::string& newcomer) {
  // A waiting connection has made no use of its place yet (a head that arrives whole leaves at
  // once; bytes trickled without an end are not use): among one address's, the one waiting
  // longest goes.
  const uint64_t now = platform::NowMs();
  std::vector<platform::PlaceHolder> holders(m_Waiting.size());
  for (size_t i = 0; i < m_Waiting.size(); ++i) {
    const Waiting& waiting = m_Waiting[i];
    holders[i].address = waiting.address;
    holders[i].idleMs = now - std::min(now, waiting.since);
    const bool silent = holders[i].idleMs >= m_Rules.silentAfterMs;
    holders[i].places = silent ? 1 : 0;
    holders[i].load = holders[i].places;
    holders[i].mayGiveWay = silent;
  }
  const platform::GiveWay choice = platform::ChooseWhoGivesWay(holders, newcomer);
  if (choice.outcome == platform::GiveWay::Outcome::kRefused) return false;
  Leave(choice.holder);
  ++m_nGivenWay;
  return true;
}

void WaitingRoom::HandOn(Waiting& whole, std::vector<std::unique_ptr<TcpSocket>>& ready) {
  whole.socket->PutBack(whole.bytes.data(), whole.bytes.size());
  ready.push_back(std::move(whole.socket));
}

void WaitingRoom::Leave(size_t index) {
  m_Waiting[index] = std::move(m_Waiting.back());
  m_Waiting.pop_back();
}

WaitingRoom::Head WaitingRoom::ReadArrived(Waiting& waiting) {
  uint8_t block[4096];
  while (waiting.bytes.size() < m_Rules.maxBytes) {
    const size_t room = std::min<size_t>(sizeof block, m_Rules.maxBytes - waiting.bytes.size());
    const int got = waiting.socket->ReceiveNow(block, static_cast<int32_t>(room));
    if (got == TcpSocket::kNothingYet) return Head::kNeedsMore;
    // A peer that closed or failed is handed on: its reader meets the end after the bytes, as it
    // would have met it reading them itself.
    if (got <= 0) return Head::kHandOn;
    waiting.bytes.insert(waiting.bytes.end(), block, block + got);
    if (m_Rules.end == nullptr || m_Rules.end(waiting.state, block, static_cast<size_t>(got)) != 0)
      return Head::kHandOn;
  }
  return Head::kTooLong;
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
    const Head head = events != 0 ? ReadArrived(m_Waiting[i]) : Head::kNeedsMore;
    if (head == Head::kHandOn) {
      HandOn(m_Waiting[i], ready);
      Leave(i);
    } else if (head == Head::kTooLong || after >= m_Waiting[i].deadline) {
      // Late, or a head no reader takes: closed without a byte.
      Leave(i);
    }
  }
  return (polled[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0 ? kNewcomers : kNothingNew;
}

}  // namespace ZPRKernel
