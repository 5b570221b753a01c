/*
 * Holds the message queues of threads and lets other threads reach them. CurrentQueue makes the
 * queue on first use, keeps a reference in a thread-local holder and files a weak one in the
 * registry, where QueueOfThread and WakeAllQueues find it. Posting threads add entries under the
 * queue's lock and then set its wake event; the owner takes them with NextPosted, NextInput and
 * Quit. At thread end the holder closes the queue, so code still holding a reference gets false
 * from Post and PostInput.
 */
#include "platform/ui/ThreadQueue.h"

#include <map>

#include "platform/core/ThreadId.h"

namespace platform {
namespace {

struct QueueRegistry {
  std::mutex lock;
  std::map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};

QueueRegistry& Registry() {
  static QueueRegistry* registry = new QueueRegistry;
  return *registry;
}

// Owns the calling thread's queue; when the thread ends, the queue refuses further posts.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    queue->Close();
    std::lock_guard<std::mutex> lock(Registry().lock);
    Registry().queues.erase(queue->ThreadId());
  }
};

thread_local QueueHolder t_holder;

}  // namespace

bool ThreadQueue::Post(const MSG& msg) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (closed_) return false;
    posted_.push_back(msg);
  }
  // Set after the lock is released, so that the woken owner doesn't find it still held.
  wake_.Set();
  return true;
}

bool ThreadQueue::PostInput(const InputRecord& record) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (closed_) return false;
    input_.push_back(record);
  }
  wake_.Set();
  return true;
}

void ThreadQueue::PostQuit(int exitCode) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // There is one request, not a list of them: a second call before it is taken replaces the exit
    // code.
    quit_ = true;
    quitCode_ = exitCode;
  }
  wake_.Set();
}

void ThreadQueue::Close() {
  std::lock_guard<std::mutex> lock(lock_);
  closed_ = true;
  posted_.clear();
  input_.clear();
}

bool ThreadQueue::NextPosted(MSG* msg, bool (*accept)(const MSG&, const void*), const void* filter,
                             bool take) {
  // accept runs with the lock held, so it must not call back into this queue: std::mutex isn't
  // recursive.
  std::lock_guard<std::mutex> lock(lock_);
  for (auto it = posted_.begin(); it != posted_.end(); ++it)
    if (accept(*it, filter)) {
      *msg = *it;
      if (take) posted_.erase(it);
      return true;
    }
  return false;
}

bool ThreadQueue::NextInput(InputRecord* record, bool (*accept)(const MSG&, const void*), const void* filter,
                            bool take) {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto it = input_.begin(); it != input_.end(); ++it)
    if (accept(it->msg, filter)) {
      *record = *it;
      if (take) input_.erase(it);
      return true;
    }
  return false;
}

bool ThreadQueue::Quit(int* exitCode, bool take) {
  std::lock_guard<std::mutex> lock(lock_);
  // Posted messages go first and the quit shows only when they are used up; waiting input doesn't
  // hold it back.
  if (!quit_ || !posted_.empty()) return false;
  *exitCode = quitCode_;
  if (take) quit_ = false;
  return true;
}

bool ThreadQueue::HasPostedOrInput() {
  std::lock_guard<std::mutex> lock(lock_);
  return !posted_.empty() || !input_.empty() || quit_;
}

uint64_t ThreadQueue::EnterModalLoop(HWND dialog) {
  std::lock_guard<std::mutex> lock(lock_);
  // Serials start at 1 and keep counting up, so a loop that has left can't be mistaken for a later
  // one.
  modalLoops_.push_back(ModalLoopMark{++nextLoopSerial_, dialog, false});
  return nextLoopSerial_;
}

void ThreadQueue::LeaveModalLoop(uint64_t serial) {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto it = modalLoops_.begin(); it != modalLoops_.end(); ++it)
    if (it->serial == serial) {
      modalLoops_.erase(it);
      return;
    }
}

void ThreadQueue::SetModalLoopDialog(uint64_t serial, HWND dialog) {
  std::lock_guard<std::mutex> lock(lock_);
  for (ModalLoopMark& mark : modalLoops_)
    if (mark.serial == serial) mark.dialog = dialog;
}

bool ThreadQueue::ModalLoopEnded(uint64_t serial) {
  std::lock_guard<std::mutex> lock(lock_);
  for (const ModalLoopMark& mark : modalLoops_)
    if (mark.serial == serial) return mark.ended;
  return false;
}

bool ThreadQueue::EndModalLoopsAbove(HWND keep) {
  std::lock_guard<std::mutex> lock(lock_);
  // With loops for dialog A, a menu and dialog B, keeping A passes over index 0 and marks 1 and 2.
  // When keep isn't found, nothing is marked.
  size_t first = 0;
  if (keep != nullptr) {
    while (first < modalLoops_.size() && modalLoops_[first].dialog != keep) ++first;
    if (first == modalLoops_.size()) return false;
    ++first;
  }
  for (size_t i = first; i < modalLoops_.size(); ++i) modalLoops_[i].ended = true;
  return true;
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_holder.queue) {
    t_holder.queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    std::lock_guard<std::mutex> lock(Registry().lock);
    Registry().queues[t_holder.queue->ThreadId()] = t_holder.queue;
  }
  return t_holder.queue;
}

ThreadQueue* CurrentQueueIfAny() { return t_holder.queue.get(); }

std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId) {
  std::lock_guard<std::mutex> lock(Registry().lock);
  auto it = Registry().queues.find(threadId);
  return it == Registry().queues.end() ? nullptr : it->second.lock();
}

void WakeAllQueues() {
  // Strong references are gathered first, so that the events are set after the registry's lock is
  // released and no queue dies in between.
  std::vector<std::shared_ptr<ThreadQueue>> all;
  {
    std::lock_guard<std::mutex> lock(Registry().lock);
    for (auto& [id, weak] : Registry().queues)
      if (auto q = weak.lock()) all.push_back(std::move(q));
  }
  for (auto& q : all) q->Wake();
}

}  // namespace platform
