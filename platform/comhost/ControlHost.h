#pragma once
// Hosting a control in a window, as dialogs host the capture control: the host creates a new
// object of a class, gives it a client site, loads it from a stream (or initialises it empty),
// has it create its child window in the host window with the given style, rectangle, id and
// name, hears its events and calls it through IDispatch.
//
// Rules reproduced:
// - The control's window is shown only when the style has WS_VISIBLE; otherwise the caller shows
//   it (ShowWindow) once it is set up.
// - Events of the control's default event dispinterface reach the host window's handlers,
//   matched by the control's id and the event's dispatch id (ControlEventTable). Events come on
//   the host's thread; one fired on another thread is refused with RPC_E_WRONG_THREAD and runs no
//   handler.
// - Calls through a host that holds no control do nothing and answer OLE_E_BLANK.
// - A failed creation leaves nothing behind: no object, no window, no advised sink.
// - As a browser hosts a page's objects (HostingOptions): their initial state may come from a
//   property bag (the page's PARAM elements) through IPersistPropertyBag; content that is not
//   trusted makes the host ask for the safe-for-untrusted options (IObjectSafety) before anything
//   else, and an object that has no such options or refuses them is not hosted (E_ACCESSDENIED);
//   a scriptable object that is no control (no IOleObject) may be hosted without a window.
// - The control's type information, when it gives one (IProvideClassInfo::GetClassInfo), names
//   its events (EventName).
// A host and its control are used on the thread of the host window only.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/OleControl.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Stream.h"
#include "platform/com/TypeInfo.h"
#include "platform/win32/Types.h"

namespace platform {

// The event handlers of a host window: each handles one event (dispatch id) of the control
// with one id. A table must outlive the hosts that deliver to it.
class ControlEventTable {
 public:
  // Runs with the event's arguments (in declared order); its result goes back to the control.
  using Handler = std::function<HRESULT(const DispatchArguments& arguments)>;

  // Runs for every event of its control that has no handler of its own.
  using AnyHandler = std::function<HRESULT(DISPID id, const DispatchArguments& arguments)>;

  // A later handler for the same control id and dispatch id replaces the earlier one.
  void Add(int controlId, DISPID id, Handler handler);
  // A later handler for the same control id replaces the earlier one.
  void AddAny(int controlId, AnyHandler handler);
  // The handler's result; DISP_E_MEMBERNOTFOUND when the window handles no such event.
  HRESULT Deliver(int controlId, DISPID id, const DISPPARAMS& params, uint32_t* argErr) const;

 private:
  struct Entry {
    int controlId;
    DISPID id;
    Handler handler;
  };
  struct AnyEntry {
    int controlId;
    AnyHandler handler;
  };
  std::vector<Entry> m_entries;
  std::vector<AnyEntry> m_anyEntries;
};

// How a page's object is hosted (see the rules above); the defaults are a trusted control.
struct HostingOptions {
  // The initial state, for an object with IPersistPropertyBag (others are initialised empty);
  // used in place of a stream.
  IPropertyBag* bag = nullptr;
  // The content is not trusted: the object must take the safe-for-untrusted options.
  bool untrusted = false;
  // An object without IOleObject is hosted without a window instead of refused.
  bool allowWindowless = false;
};

// A handler for an event of one 32-bit integer argument; DISP_E_BADPARAMCOUNT for another count,
// DISP_E_TYPEMISMATCH for an argument that is no integer.
ControlEventTable::Handler IntEventHandler(std::function<void(int32_t)> handler);

class HostSite;
class HostEventSink;

class ControlHost {
 public:
  // What every call answers while the host holds no control.
  static constexpr HRESULT kNoControl = OLE_E_BLANK;

  ControlHost();
  ~ControlHost();
  ControlHost(const ControlHost&) = delete;
  ControlHost& operator=(const ControlHost&) = delete;

  // Creates a new object of clsid in process and hosts it as a child of parent at rect (the
  // parent's client coordinates) with style, id and windowName; persist (read from its current
  // position) holds its initial state, null initialises it empty. events (optional) receives
  // its events. A control held before is destroyed first. S_OK, or the failure of the step that
  // failed: the creation's, E_NOINTERFACE for an object that is no control (or, given a stream,
  // cannot load one), the load's, or the activation's (E_FAIL when it gave no window).
  HRESULT CreateControl(REFCLSID clsid, const char* windowName, DWORD style, const RECT& rect, HWND parent,
                        int id, IStream* persist = nullptr, ControlEventTable* events = nullptr,
                        const HostingOptions& options = HostingOptions());
  // Unadvises the events, deactivates the control (its window goes) and releases it.
  void DestroyControl();

  bool HasControl() const { return static_cast<bool>(m_control); }
  // The control's window; null without one (also once something else destroyed it).
  HWND GetControlWindow() const;
  int GetControlId() const { return m_nId; }
  // Another interface of the control: kNoControl without one.
  HRESULT QueryControl(REFIID iid, void** out) const;
  template <class T>
  HRESULT QueryControl(ComPtr<T>* out) const {
    return QueryControl(T::kIid, out->OutVoid());
  }

  // IDispatch calls on the control, arguments in declared order.
  HRESULT InvokeMethod(DISPID id, std::initializer_list<const VARIANT*> arguments = {},
                       VARIANT* result = nullptr);
  HRESULT SetProperty(DISPID id, const VARIANT& value);
  HRESULT GetProperty(DISPID id, VARIANT* result);
  // The control's IDispatch (not held), for calls by name; null without one.
  IDispatch* GetDispatch() const { return m_dispatch.Get(); }
  // The name of event id from the control's type information, "" when it gives none.
  std::string EventName(DISPID id) const;

  // ShowWindow on the control's window; FALSE without one.
  BOOL ShowWindow(int command);

  // Moves the control to rect (the parent's client coordinates) as its container lays it out;
  // kNoControl without a control in place.
  HRESULT SetControlRect(const RECT& rect);
  // The size the control reports to its container (its extent, saved as "_cx" and "_cy" in
  // HIMETRIC), in pixels; false when it reports none.
  bool ReportedSize(SIZE* pixels) const;

 private:
  // Loads the control from bag or persist, or initialises it empty.
  HRESULT LoadState(IStream* persist, IPropertyBag* bag);

  ComPtr<IUnknown> m_control;
  ComPtr<IOleObject> m_object;
  ComPtr<IOleInPlaceObject> m_inPlace;
  ComPtr<IDispatch> m_dispatch;
  ComPtr<HostSite> m_site;
  ComPtr<HostEventSink> m_sink;
  ComPtr<IConnectionPoint> m_eventPoint;
  ComPtr<ITypeInfo> m_eventInfo;
  uint32_t m_nCookie = 0;
  HWND m_hWnd = nullptr;
  int m_nId = 0;
};

}  // namespace platform
