#pragma once
// A player control hosted in a window as a page's browser hosts it: its class registered in
// process, created into a plain window, its events heard in order and its members called by name
// through IDispatch, the way a page's script reaches them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "TarvoXIE/Player/TarvoXCtrl.h"
#include "platform/com/Runtime.h"
#include "platform/comhost/ControlHost.h"
#include "platform/comhost/testing/HostWindow.h"
#include "platform/core/Utf16.h"
#include "platform/ui/Ui.h"

namespace TarvoXIE::Testing {

using namespace platform;

inline constexpr int kPlayerId = 100;
inline constexpr auto kEventWait = std::chrono::seconds(10);

// The player's class served from this process, as the library serves it, while this lives.
class PlayerClass {
 public:
  PlayerClass() {
    setenv("TARVO_SOUND_OUT", "none", 1);  // no sound card in tests
    EXPECT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ComPtr<IUnknown> factory;
    EXPECT_EQ(ClassFactory::Create(CreatePlayer, &Locks(), IID_IUnknown, factory.OutVoid()), S_OK);
    EXPECT_EQ(CoRegisterClassObject(CLSID_TarvoXCtrl, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &m_cookie),
              S_OK);
  }
  ~PlayerClass() {
    CoRevokeClassObject(m_cookie);
    OleUninitialize();
  }
  PlayerClass(const PlayerClass&) = delete;
  PlayerClass& operator=(const PlayerClass&) = delete;

 private:
  static ModuleLockCount& Locks() {
    static ModuleLockCount locks;
    return locks;
  }
  static HRESULT CreatePlayer(IUnknown* outer, REFIID iid, void** out) {
    return CreateTarvoXCtrl(&Locks(), outer, iid, out);
  }

  uint32_t m_cookie = 0;
};

// What the page heard, in order: "ondisconnect", "onstats 25000 ...", "onbuffering 100".
class PlayerPage {
 public:
  explicit PlayerPage(RECT place = RECT{0, 0, 160, 120}) {
    for (const MemberName& event : kTarvoXCtrlEventNames) Hear(event.id, event.name);
    EXPECT_EQ(host.CreateControl(CLSID_TarvoXCtrl, "", WS_CHILD | WS_VISIBLE, place, window.Get(), kPlayerId,
                                 nullptr, &m_events),
              S_OK);
    EXPECT_EQ(host.QueryControl(&control), S_OK);
  }
  ~PlayerPage() {
    control.Reset();
    host.DestroyControl();
  }

  // Members are reached by name, as a script does.
  HRESULT Put(const std::string& name, const VARIANT& value) {
    return DispatchPutByName(control.Get(), name, value);
  }
  HRESULT PutText(const std::string& name, const char* text) {
    Variant value;
    if (text) {
      value = Variant(text);
    } else {
      value.Get()->vt = VT_BSTR;  // a null BSTR
      value.Get()->bstrVal = nullptr;
    }
    return Put(name, *value.Get());
  }
  HRESULT PutNumber(const std::string& name, int32_t number) { return Put(name, *Variant(number).Get()); }
  // The property as text ("<hr>" with the failure in hex when the get fails).
  std::string Get(const std::string& name) {
    Variant result;
    const HRESULT hr = DispatchGetByName(control.Get(), name, result.Get());
    if (FAILED(hr)) return "<" + std::to_string(static_cast<uint32_t>(hr)) + ">";
    if (result.Get()->vt == VT_I4) return std::to_string(result.Get()->lVal);
    return Utf8FromBstr(result.Get()->bstrVal);
  }
  HRESULT Call(const std::string& name, std::initializer_list<const VARIANT*> arguments = {}) {
    return DispatchMethodByName(control.Get(), name, arguments);
  }

  // Runs the window's messages until done() or the wait is over.
  template <class F>
  bool PumpUntil(F done, std::chrono::milliseconds limit = kEventWait) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  void Pump(std::chrono::milliseconds period) {
    PumpUntil([] { return false; }, period);
  }
  size_t Count(const std::string& event) const {
    size_t n = 0;
    for (const std::string& heard : events)
      if (heard.rfind(event, 0) == 0) ++n;
    return n;
  }

  PlayerClass playerClass;  // first: the class outlives the control
  platform::Testing::HostWindow window;
  ControlHost host;
  ComPtr<ITarvoXCtrl> control;
  std::vector<std::string> events;

 private:
  void Hear(DISPID id, std::string name) {
    m_events.Add(kPlayerId, id, [this, name](const DispatchArguments& args) {
      std::string line = name;
      for (uint32_t i = 0; i < args.Count(); ++i) {
        int32_t value = 0;
        args.Int(i, &value);
        line += " " + std::to_string(value);
      }
      events.push_back(line);
      return S_OK;
    });
  }

  ControlEventTable m_events;
};

}  // namespace TarvoXIE::Testing
