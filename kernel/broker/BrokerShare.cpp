#include "kernel/broker/BrokerShare.h"

#include <algorithm>
#include <cstddef>

#include "kernel/base/Log.h"
#include "kernel/base/Thread.h"
#include "kernel/broker/CompositePipeThread.h"
#include "platform/core/Clock.h"
#include "platform/core/FairShare.h"

namespace ZPRKernel {

BrokerShare::~BrokerShare() = default;

void BrokerShare::SetRules(const BrokerShareRules& rules) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Rules = rules;
}

BrokerShareRules BrokerShare::GetRules() {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Rules;
}

void BrokerShare::Add(CompositePipeThread* thread, const std::string& address) {
  if (thread == nullptr) return;
  std::lock_guard<std::mutex> g(m_Lock);
  // A thread that already ends (it stops itself before it leaves the manager) may have been
  // forgotten before it was counted: kept now, it would hold its slot until the next look.
  if (thread->GetStopEvent().IsSet()) return;
  // Stamps are kept apart by at least a millisecond, so that of two connections counted within
  // one the later still reads as the one that came last when it is time for one to give way.
  const uint64_t since = std::max(platform::NowMs(), m_nLastSince + 1);
  m_nLastSince = since;
  m_Held.push_back({RefPtr<CompositePipeThread>(thread), address, since});
}

void BrokerShare::Remove(CompositePipeThread* thread) {
  RefPtr<CompositePipeThread> ending;  // dropped after the lock
  std::lock_guard<std::mutex> g(m_Lock);
  for (auto it = m_Held.begin(); it != m_Held.end(); ++it)
    if (it->thread.Get() == thread) {
      ending = std::move(it->thread);
      m_Held.erase(it);
      return;
    }
}

uint32_t BrokerShare::GetThreads() {
  std::lock_guard<std::mutex> g(m_Lock);
  uint32_t threads = 0;
  for (const Held& held : m_Held)
    if (!held.thread->GetFinishedEvent().IsSet()) threads += 1 + held.thread->GetBindCount();
  return threads;
}

int BrokerShare::MakeRoom(const std::string& address, CompositePipeThread* own) {
  // Whatever a peer makes happen here (its connection refused, another closed, the last
  // reference to an ended connection dropped) is a per-event line: anybody may connect.
  ScopedLogCeiling peer;
  LogScope log("BrokerShare::MakeRoom");
  RefPtr<CompositePipeThread> victim;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    std::erase_if(m_Held, [](const Held& held) { return held.thread->GetFinishedEvent().IsSet(); });
    // A bind is counted already (its client pipe is registered before it is offered); a new
    // connection is one thread more.
    const uint32_t more = own == nullptr ? 1 : 0;
    if (own != nullptr && own->GetBindCount() > m_Rules.bindsPerConnection) {
      ZPR_LOG_FAILURE(log, "too many objects bound on one connection: bind refused.");
      return kRefused;
    }
    // The threads of all connections, and of the newcomer's address once it is in.
    uint32_t total = 0, fromThere = more;
    for (const Held& held : m_Held) {
      const uint32_t threads = 1 + held.thread->GetBindCount();
      total += threads;
      if (held.address == address) fromThere += threads;
    }
    if (fromThere > m_Rules.threadsPerAddress) {
      ZPR_LOG_FAILURE(log, "one address holds its most broker threads: refused.");
      return kRefused;
    }
    if (total + more <= m_Rules.threads && CountFreeThreadSlots(1) >= 1) return kRoom;

    // Fair shares count connections (the capture program's one counts as much as a stranger's
    // one), their threads telling apart addresses holding as many.
    const uint64_t now = platform::NowMs();
    std::vector<platform::PlaceHolder> holders(m_Held.size());
    for (size_t i = 0; i < m_Held.size(); ++i) {
      const Held& held = m_Held[i];
      platform::PlaceHolder& holder = holders[i];
      const uint32_t binds = held.thread->GetBindCount();
      const uint64_t lastUse = held.thread->GetLastUseMs();
      const uint64_t since = lastUse != 0 ? lastUse : held.since;
      holder.address = held.address;
      holder.load = 1 + binds;
      holder.heldMs = now > held.since ? now - held.since : 0;
      // Past the window all are alike: the one that came last goes first.
      holder.idleMs = std::min<uint64_t>(now > since ? now - since : 0, m_Rules.workingMs);
      holder.use = lastUse == 0 ? 0
                                : static_cast<uint32_t>((m_Rules.workingMs - holder.idleMs) * platform::kFullUse /
                                                        std::max<uint32_t>(m_Rules.workingMs, 1));
      // One with nothing bound goes before one holding objects; a fresh one has a moment to bind.
      holder.rank = binds == 0 ? 0 : 1;
      holder.mayGiveWay = held.thread.Get() != own && (binds != 0 || holder.heldMs >= m_Rules.unboundGraceMs);
    }
    // A bind adds a thread, counted already on its connection; a connection adds a place too.
    const platform::GiveWay choice = platform::ChooseWhoGivesWay(holders, address, more, more);
    if (choice.outcome == platform::GiveWay::Outcome::kRefused) {
      ZPR_LOG_FAILURE(log, "every broker thread is within its address's share or in use: refused.");
      return kRefused;
    }
    victim = m_Held[choice.holder].thread;
    m_Held.erase(m_Held.begin() + static_cast<std::ptrdiff_t>(choice.holder));
    ++m_nGivenWay;
  }
  ZPR_LOG_STEP(log, "a connection gives way by fair share.");
  victim->Evict();
  return kGaveWay;
}

void BrokerShare::CloseIdle() {
  ScopedLogCeiling peer;
  std::vector<RefPtr<CompositePipeThread>> idle;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    const uint64_t now = platform::NowMs();
    std::erase_if(m_Held, [&](const Held& held) {
      if (held.thread->GetFinishedEvent().IsSet()) return true;
      const uint64_t last = held.thread->GetLastFrameMs();
      if (held.thread->GetBindCount() != 0 || now < last + m_Rules.idleMs) return false;
      idle.push_back(held.thread);
      return true;
    });
  }
  if (!idle.empty()) {
    LogScope log("BrokerShare::CloseIdle");
    ZPR_LOG_STEP(log, "connections idle with nothing bound: closed.");
  }
  for (auto& thread : idle) thread->Evict();
}

}  // namespace ZPRKernel
