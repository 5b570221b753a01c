/*
 * Implements the shared lifetime and identity rules of components, and the factories that create
 * them. A class lookup makes a ClassFactory, whose CreateInstance passes the request on to the
 * stored creator. Interface methods go to the owner, which is either the outer object or m_inner,
 * and only m_inner reaches the count kept here.
 */
#include "platform/com/Unknown.h"

namespace platform {

CUnknown::CUnknown(IUnknown* outer, ModuleLockCount* module)
    : m_pOwner(outer != nullptr ? outer : &m_inner), m_pModule(module) {
  if (m_pModule) m_pModule->Lock();
}

CUnknown::~CUnknown() {
  if (m_pModule) m_pModule->Unlock();
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // Must be m_inner: any other interface forwards Release to the owner, so an outer object could
  // not drop the inner object's own count through it.
  if (iid == IID_IUnknown) return GetInterface(&m_inner, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return m_cRef.fetch_add(1) + 1; }

ULONG CUnknown::NonDelegatingRelease() {
  // Kept in a local because the return below may run after the object is deleted.
  const ULONG left = m_cRef.fetch_sub(1) - 1;
  if (left == 0) {
    // A destructor that hands out and releases a reference of its own must not delete twice.
    m_cRef.store(1);
    delete this;
  }
  return left;
}

HRESULT ClassFactory::Create(ObjectCreator creator, ModuleLockCount* module, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* factory = new (std::nothrow) ClassFactory(creator, module);
  if (factory == nullptr) return E_OUTOFMEMORY;
  // The count starts at 0, so this reference holds the factory during the query. Success goes 1,
  // 2, 1 and leaves the caller's reference; failure goes 1, 0 and deletes it.
  factory->NonDelegatingAddRef();
  const HRESULT hr = factory->NonDelegatingQueryInterface(iid, out);
  factory->NonDelegatingRelease();
  return hr;
}

HRESULT ClassFactory::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  return m_creator(outer, iid, out);
}

HRESULT ClassFactory::LockServer(bool lock) {
  if (m_pModule) {
    if (lock)
      m_pModule->Lock();
    else
      m_pModule->Unlock();
  }
  return S_OK;
}

HRESULT GetServedClassObject(std::span<const ServedClass> classes, ModuleLockCount* module, REFCLSID clsid,
                             REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (const ServedClass& served : classes)
    if (*served.clsid == clsid) return ClassFactory::Create(served.creator, module, iid, out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace platform
