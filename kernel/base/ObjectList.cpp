/*
 * Links counted objects into a list in which each registered node carries one reference: Register
 * takes it, and whoever unlinks the node must pass it on or release it, because Remove frees only
 * the node. The compound calls run the single steps while already holding the lock, which works
 * because it is re-entrant. ThreadList drains itself the same way, unlinking one thread at a time
 * and stopping it outside the list lock.
 */
#include "kernel/base/ObjectList.h"

#include <new>

#include "kernel/base/Log.h"
#include "kernel/base/Thread.h"

namespace ZPRKernel {

ObjectList::~ObjectList() {
  while (RefCounted* object = TakeFirst()) object->Release();
}

int ObjectList::Register(RefCounted* object) {
  if (object == nullptr) return kNoObject;
  object->AddRef();
  Node* node = new (std::nothrow) Node;
  if (node == nullptr) {
    object->Release();
    return kNoNode;
  }
  node->object = object;
  Append(node);
  return 0;
}

// Takes over a node made with new, since Remove deletes it; the caller has already added the
// reference.
void ObjectList::Append(Node* node) {
  ScopedLock lock(m_Lock);
  node->prev = m_pTail;
  node->next = nullptr;
  if (m_pTail)
    m_pTail->next = node;
  else
    m_pHead = node;
  m_pTail = node;
  ++m_nCount;
}

ObjectList::Node* ObjectList::Remove(Node* node) {
  ScopedLock lock(m_Lock);
  if (node == nullptr || m_pHead == nullptr) return nullptr;
  Node* next = node->next;
  if (node->prev)
    node->prev->next = node->next;
  else
    m_pHead = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    m_pTail = node->prev;
  --m_nCount;
  delete node;
  return next;
}

ObjectList::Node* ObjectList::First() {
  ScopedLock lock(m_Lock);
  return m_pHead;
}

ObjectList::Node* ObjectList::Next(Node* node) {
  ScopedLock lock(m_Lock);
  return node ? node->next : nullptr;
}

uint32_t ObjectList::GetCount() {
  ScopedLock lock(m_Lock);
  return m_nCount;
}

RefCounted* ObjectList::TakeFirst() {
  ScopedLock lock(m_Lock);
  if (m_pHead == nullptr) return nullptr;
  RefCounted* object = m_pHead->object;
  Remove(m_pHead);
  return object;
}

int ObjectList::RemoveByValue(RefCounted* object) {
  LogScope log("ObjectList::RemoveByValue");
  ScopedLock lock(m_Lock);
  for (Node* node = First(); node != nullptr; node = Next(node)) {
    if (node->object == nullptr) {
      ZPR_LOG_FAILURE(log, "NULL == pNode->m_pObject. done.");
      return kNoObject;
    }
    // An object registered twice loses only its first node and one reference per call.
    if (node->object != object) continue;
    Remove(node);
    ZPR_LOG_STEP(log, "attempt to release...");
    const int32_t count = object->Release();
    log.Printf("lCount= %i.\n", count);
    ZPR_LOG_STEP(log, "done.");
    return kRemoved;
  }
  return kNotListed;
}

int ThreadList::Register(Thread* thread) { return ObjectList::Register(thread); }

int ThreadList::Empty(bool wait) {
  ScopedLock closing(m_CloseLock);
  for (;;) {
    Thread* thread = nullptr;
    {
      ScopedLock lock(GetLock());
      Node* node = First();
      if (node == nullptr) return 0;
      thread = dynamic_cast<Thread*>(node->object);
      if (thread == nullptr) return kNoThread;
      // The list's reference now belongs to this loop and keeps the thread object valid until the
      // Release below.
      Remove(node);
    }
    // Closes run one after another: three threads that ignore the stop take up to 3 x 20 s = 60 s
    // at the default time-out.
    if (wait)
      thread->Close();
    else
      thread->Stop();
    thread->Release();
  }
}

int ThreadList::Close() {
  LogScope log("ThreadList::Close");
  ZPR_LOG_STEP(log, ">>> begin.");
  const int result = Empty(true);
  ZPR_LOG_STEP(log, "<<< done.");
  return result;
}

int ThreadList::StopAll() { return Empty(false); }

}  // namespace ZPRKernel
