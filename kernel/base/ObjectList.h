#pragma once
// A locked, doubly linked list of reference-counted objects. The list holds one reference on
// every object it registers. Each step (append, remove, first, next) takes the list lock for
// itself only, so other threads may change the list between steps; hold GetLock() around a
// walk that must see one state (the lock is re-entrant).
#include <cstdint>

#include "kernel/base/Lock.h"
#include "kernel/base/RefCounted.h"

namespace ZPRKernel {

class ObjectList {
 public:
  struct Node {
    RefCounted* object = nullptr;
    Node* prev = nullptr;
    Node* next = nullptr;
  };

  ObjectList() = default;
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;
  // Releases the objects still registered.
  virtual ~ObjectList();

  static constexpr int kNoObject = -1;  // a null object, or a node without an object was met

  // Adds a reference to `object` and appends it: 0, or kNoNode when no node could be made (the
  // reference is dropped again); kNoObject for a null object.
  static constexpr int kNoNode = -1;
  int Register(RefCounted* object);
  // Unlinks the first node holding `object` and releases the object: kRemoved, kNotListed
  // (nothing released), or kNoObject.
  static constexpr int kRemoved = 0;
  static constexpr int kNotListed = 1;
  int RemoveByValue(RefCounted* object);
  // Unlinks the first node and hands its reference to the caller (null when empty).
  RefCounted* TakeFirst();

  // The single steps; Remove deletes the node and returns the following one.
  void Append(Node* node);
  Node* Remove(Node* node);
  Node* First();
  Node* Next(Node* node);

  uint32_t GetCount();
  CriticalSection& GetLock() { return m_Lock; }

 private:
  Node* m_pHead = nullptr;
  Node* m_pTail = nullptr;
  uint32_t m_nCount = 0;
  CriticalSection m_Lock;
};

class Thread;

// A list of threads that can stop and close all of them. Close and StopAll hold a second lock
// for their whole run, so two of them never interleave.
class ThreadList : public ObjectList {
 public:
  int Register(Thread* thread);
  // Stops, closes (bounded wait) and releases every thread, emptying the list: 0, or kNoThread
  // when a node without a thread is met.
  static constexpr int kNoThread = -1;
  int Close();
  // The same with Stop (no waiting) instead of Close, and without log lines.
  int StopAll();

 private:
  int Empty(bool wait);
  CriticalSection m_CloseLock;
};

}  // namespace ZPRKernel
