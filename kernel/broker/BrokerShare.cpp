#include "kernel/broker/BrokerShare.h"

#include <algorithm>
#include <map>

#include "kernel/base/Log.h"
#include "kernel/base/Thread.h"
#include "kernel/broker/CompositePipeThread.h"
#include "platform/core/Clock.h"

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
  m_Held.push_back({RefPtr<CompositePipeThread>(thread), address, ++m_nAdded});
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
    // What each address holds: its connections and their threads.
    std::map<std::string, std::pair<uint32_t, uint32_t>> holding;
    uint32_t total = 0;
    for (const Held& held : m_Held) {
      const uint32_t threads = 1 + held.thread->GetBindCount();
      holding[held.address].first += 1;
      holding[held.address].second += threads;
      total += threads;
    }
    const std::pair<uint32_t, uint32_t> after = {holding[address].first + more, holding[address].second + more};
    if (after.second > m_Rules.threadsPerAddress) {
      ZPR_LOG_FAILURE(log, "one address holds its most broker threads: refused.");
      return kRefused;
    }
    if (total + more <= m_Rules.threads && CountFreeThreadSlots(1) >= 1) return kRoom;

    const uint64_t now = platform::NowMs();
    const Held* idlest = nullptr;  // nothing bound, silent longest
    uint64_t idlestSilence = 0;
    // Bound and silent, of an address holding more than the newcomer's would (more connections,
    // or as many with more threads): of the address holding the most connections, the youngest,
    // so that a client holding its channel for hours gives way after those that came since.
    const Held* bound = nullptr;
    for (const Held& held : m_Held) {
      if (held.thread.Get() == own) continue;
      const uint64_t last = held.thread->GetLastFrameMs();
      const uint64_t silence = now > last ? now - last : 0;
      if (held.thread->GetBindCount() == 0) {
        if (silence >= m_Rules.unboundGraceMs && (idlest == nullptr || silence > idlestSilence)) {
          idlest = &held;
          idlestSilence = silence;
        }
        continue;
      }
      if (silence < m_Rules.workingMs || holding[held.address] <= after) continue;
      if (bound == nullptr || holding[held.address].first > holding[bound->address].first ||
          (holding[held.address].first == holding[bound->address].first && held.order > bound->order))
        bound = &held;
    }
    const Held* chosen = idlest != nullptr ? idlest : bound;
    if (chosen == nullptr) {
      ZPR_LOG_FAILURE(log, "every broker thread is working: refused.");
      return kRefused;
    }
    victim = chosen->thread;
    m_Held.erase(m_Held.begin() + (chosen - m_Held.data()));
  }
  ZPR_LOG_STEP(log, "the connection doing least gives way.");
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
