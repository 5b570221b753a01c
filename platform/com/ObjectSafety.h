#pragma once
// IObjectSafety: how a host that runs untrusted content (a web page) asks a control to behave
// safely. The host sets, per interface, the options safe for untrusted callers (the page's script
// calls it through IDispatch) and safe for untrusted data (its properties come from the page, by
// IPersistPropertyBag or a stream); a control that honours them refuses what a page must not do.
//
// Rules reproduced:
// - SetInterfaceSafetyOptions(iid, mask, enabled) changes only the bits in mask, to their values
//   in enabled; asking for a bit the object does not support for iid is E_FAIL and changes
//   nothing; an interface the object does not have is E_NOINTERFACE.
// - GetInterfaceSafetyOptions gives the supported and the enabled bits of iid.
#include <atomic>
#include <cstdint>

#include "platform/com/Unknown.h"

namespace platform {

inline constexpr IID IID_IObjectSafety = {
    0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

inline constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
inline constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

class IObjectSafety : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IObjectSafety;
  virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, uint32_t* supported, uint32_t* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, uint32_t mask, uint32_t enabled) = 0;

 protected:
  ~IObjectSafety() = default;
};

// The safety options of one object, which offers both options on every interface it answers
// (the object passes its QueryInterface result in). The object reads Untrusted() before it does
// anything a page must not be able to ask for.
class ObjectSafetyOptions {
 public:
  static constexpr uint32_t kSupported =
      INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

  // interfaceKnown: whether the object answers iid.
  HRESULT Get(bool interfaceKnown, uint32_t* supported, uint32_t* enabled) const;
  HRESULT Set(bool interfaceKnown, uint32_t mask, uint32_t enabled);
  // Either option was set on any interface: the object serves untrusted content.
  bool Untrusted() const { return m_enabled.load() != 0; }

 private:
  std::atomic<uint32_t> m_enabled{0};
};

// IObjectSafety for an object that offers both options on every interface it answers through
// its NonDelegatingQueryInterface: the object derives from SafetyOnEveryInterface<Object> and
// answers IID_IObjectSafety with it.
template <class Object>
class SafetyOnEveryInterface : public IObjectSafety {
 public:
  HRESULT GetInterfaceSafetyOptions(REFIID iid, uint32_t* supported, uint32_t* enabled) override {
    return m_safety.Get(Answers(iid), supported, enabled);
  }
  HRESULT SetInterfaceSafetyOptions(REFIID iid, uint32_t mask, uint32_t enabled) override {
    return m_safety.Set(Answers(iid), mask, enabled);
  }

 protected:
  ~SafetyOnEveryInterface() = default;
  bool Untrusted() const { return m_safety.Untrusted(); }

 private:
  bool Answers(REFIID iid) {
    ComPtr<IUnknown> answered;
    return SUCCEEDED(static_cast<Object*>(this)->NonDelegatingQueryInterface(iid, answered.OutVoid()));
  }

  ObjectSafetyOptions m_safety;
};

// Asks object (any interface of it) to be safe for untrusted callers on IDispatch and for
// untrusted data on IPersistPropertyBag and IPersistStreamInit, where it has them: S_OK, or
// E_ACCESSDENIED when the object has no IObjectSafety or refuses an option (a host must then
// not script it for untrusted content).
HRESULT RequestUntrustedSafety(IUnknown* object);

}  // namespace platform
