#pragma once
// The base of every component: IUnknown with reference counts that any thread may change,
// aggregation (an outer object's controlling unknown answers for the inner one), class factories
// with LockServer, and the lock count an in-process server's DllCanUnloadNow reads.
//
// Rules reproduced:
// - QueryInterface for IID_IUnknown always gives the same pointer for one object (its identity);
//   an unknown interface gives E_NOINTERFACE and a null *out; a null out is E_POINTER.
// - An aggregated object forwards QueryInterface, AddRef and Release of every interface it hands
//   out to the outer object; only its non-delegating unknown, which the outer object keeps,
//   counts its own references. Aggregated creation must ask for IID_IUnknown, else
//   CLASS_E_NOAGGREGATION; a class that cannot be aggregated answers that to any creation with
//   an outer object.
// - A server's lock count is its live objects plus its LockServer(true) calls.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace platform {

using ULONG = uint32_t;

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
 public:
  static constexpr const IID& kIid = IID_IUnknown;
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IClassFactory;
  // A new object answering iid; outer is the controlling unknown when it is to be aggregated.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  // Holds (or lets go of) the server's lock count, so that it stays loaded between creations.
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Holds one reference to an interface; copying adds one, destruction releases it.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adds a reference of its own.
  ComPtr(T* pointer) : m_p(pointer) {
    if (m_p) m_p->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
  ComPtr(ComPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
  ComPtr& operator=(ComPtr other) noexcept {
    T* old = m_p;
    m_p = other.m_p;
    other.m_p = old;
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over a reference the caller already holds.
  static ComPtr Adopt(T* pointer) {
    ComPtr held;
    held.m_p = pointer;
    return held;
  }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // For out arguments: releases what is held and lends the slot.
  T** Out() {
    Reset();
    return &m_p;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  // Hands the reference to the caller.
  T* Detach() {
    T* pointer = m_p;
    m_p = nullptr;
    return pointer;
  }
  void Reset() {
    if (m_p) m_p->Release();
    m_p = nullptr;
  }
  // QueryInterface for U.
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (!m_p) return E_POINTER;
    return m_p->QueryInterface(U::kIid, out->OutVoid());
  }

 private:
  T* m_p = nullptr;
};

// The live objects and server locks of one in-process server; each server keeps one.
class ModuleLockCount {
 public:
  void Lock() { m_count.fetch_add(1); }
  void Unlock() { m_count.fetch_sub(1); }
  long Count() const { return m_count.load(); }
  // What DllCanUnloadNow answers: S_OK when the count is 0, else S_FALSE.
  HRESULT CanUnloadNow() const { return Count() == 0 ? S_OK : S_FALSE; }

 private:
  std::atomic<long> m_count{0};
};

// The IUnknown that an aggregating object keeps of its inner object: it never delegates.
class INonDelegatingUnknown {
 public:
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

// Base of an object that may be aggregated. The object's interfaces forward their IUnknown
// methods to GetOwner() (DECLARE_IUNKNOWN does that); NonDelegatingQueryInterface answers
// IID_IUnknown, and a derived class adds its interfaces with GetInterface and asks the base for
// the rest. The object starts with no reference and deletes itself when the last one goes.
class CUnknown : public INonDelegatingUnknown {
 public:
  // outer: the controlling unknown when aggregated, else null. module: the server's lock count,
  // held for the object's life (null for objects no server counts).
  CUnknown(IUnknown* outer, ModuleLockCount* module);
  virtual ~CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  // The outer object's unknown, or the object's own non-delegating one.
  IUnknown* GetOwner() const { return m_pOwner; }
  IUnknown* GetNonDelegatingUnknown() { return &m_inner; }

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

 private:
  // Lets the non-delegating methods be reached through a real IUnknown.
  class Inner final : public IUnknown {
   public:
    explicit Inner(CUnknown& object) : m_object(object) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
      return m_object.NonDelegatingQueryInterface(iid, out);
    }
    ULONG AddRef() override { return m_object.NonDelegatingAddRef(); }
    ULONG Release() override { return m_object.NonDelegatingRelease(); }

   private:
    CUnknown& m_object;
  };

  Inner m_inner{*this};
  IUnknown* m_pOwner;
  ModuleLockCount* m_pModule;
  std::atomic<ULONG> m_cRef{0};
};

// The IUnknown methods of an object derived from CUnknown, for every interface it implements.
#define DECLARE_IUNKNOWN                                                            \
  ::platform::HRESULT QueryInterface(::platform::REFIID iid, void** out) override { \
    return GetOwner()->QueryInterface(iid, out);                                    \
  }                                                                                 \
  ::platform::ULONG AddRef() override { return GetOwner()->AddRef(); }              \
  ::platform::ULONG Release() override { return GetOwner()->Release(); }

// Hands out an interface of the object with a reference: S_OK.
inline HRESULT GetInterface(IUnknown* itf, void** out) {
  *out = itf;
  itf->AddRef();
  return S_OK;
}

// Makes an object of a class and asks it for iid; the object goes again when that fails.
using ObjectCreator = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

// A new object of a class derived from CUnknown, made from the arguments and asked for iid; the
// object goes again when that fails.
template <class T, class... Args>
HRESULT MakeComObject(REFIID iid, void** out, Args&&... args) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  T* object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (object == nullptr) return E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  const HRESULT hr = object->NonDelegatingQueryInterface(iid, out);
  object->NonDelegatingRelease();
  return hr;
}

// An ObjectCreator for a class derived from CUnknown whose constructor takes the outer unknown.
// Classes that cannot be aggregated pass kAggregatable false.
template <class T, bool kAggregatable = true>
HRESULT CreateComObject(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr && (!kAggregatable || iid != IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  return MakeComObject<T>(iid, out, outer);
}

// The class factory of one class: its creator, and the server lock count that LockServer holds.
class ClassFactory final : public CUnknown, public IClassFactory {
 public:
  // A new factory answering iid (IID_IUnknown or IID_IClassFactory).
  static HRESULT Create(ObjectCreator creator, ModuleLockCount* module, REFIID iid, void** out);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT LockServer(bool lock) override;

 private:
  // The factory itself does not hold the server: only its objects and LockServer do.
  ClassFactory(ObjectCreator creator, ModuleLockCount* module)
      : CUnknown(nullptr, nullptr), m_creator(creator), m_pModule(module) {}

  ObjectCreator m_creator;
  ModuleLockCount* m_pModule;
};

// One class an in-process server serves.
struct ServedClass {
  const CLSID* clsid;
  ObjectCreator creator;
};

// DllGetClassObject over a server's list of classes: a new factory for the class, or
// CLASS_E_CLASSNOTAVAILABLE when the server does not serve it.
HRESULT GetServedClassObject(std::span<const ServedClass> classes, ModuleLockCount* module, REFCLSID clsid,
                             REFIID iid, void** out);

}  // namespace platform
