#pragma once
// What the windowed controls of this system share of being hosted: their events' connection
// point, their object and in-place interfaces over the link to their site, their default source
// for hosts without type information, and their child window, whose handle other threads read
// and post to under a lock while the window's own thread may destroy it.
//
// A control derives from CUnknown and from this class, answers QueryInterface for these
// interfaces through AnswerHostingInterface, and handles its window's messages in HandleMessage.
// The window's procedure keeps the control alive while a message runs, because a handler may
// let go of it (an event handler of the page releasing the control).
#include <cstdint>
#include <mutex>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/OleControl.h"
#include "platform/comhost/ControlSiteLink.h"
#include "platform/ui/Ui.h"

namespace platform {

class WindowedControl : public IConnectionPointContainer,
                        public IOleObject,
                        public IOleInPlaceObject,
                        public IProvideClassInfo2 {
 public:
  // owner: the object's controlling unknown; windowClass: the name its window class is
  // registered under (once, on first activation); background: that class's brush.
  WindowedControl(IUnknown* owner, REFCLSID clsid, REFIID events, const char* windowClass, HBRUSH background);
  virtual ~WindowedControl();

  // The interfaces above for iid, with a reference: S_OK, or E_NOINTERFACE.
  HRESULT AnswerHostingInterface(REFIID iid, void** out);

  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override;
  HRESULT GetClientSite(IOleClientSite** site) override;
  // Deactivates, unadvises every sink, calls OnClose and lets go of the site.
  HRESULT Close(uint32_t saveOption) override;
  HRESULT DoVerb(LONG verb, IOleClientSite* activeSite) override;
  HRESULT GetUserClassID(CLSID* clsid) override;
  // IOleInPlaceObject
  HRESULT GetWindow(HWND* window) override;
  HRESULT InPlaceDeactivate() override;
  HRESULT SetObjectRects(const RECT* position, const RECT* clip) override;
  // IProvideClassInfo2
  HRESULT GetClassInfo(ITypeInfo** info) override;
  HRESULT GetGUID(uint32_t kind, GUID* guid) override;

 protected:
  // The window's messages, on its thread; WM_NCCREATE has already stored the control. The
  // window handle is known (Window()) from WM_CREATE on.
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // Close's extra work (letting go of what the page handed the control).
  virtual void OnClose() {}

  ConnectionPoint& Events() { return m_events; }
  // The window, or null before WM_CREATE and after WM_NCDESTROY; from any thread.
  HWND Window();
  // Posts to the window when it exists; from any thread.
  void Post(UINT message, WPARAM wParam, LPARAM lParam = 0);
  // Detaches the window from the control and destroys it (the control's destructor).
  void DestroyControlWindow();

 private:
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void SetWindow(HWND window);

  IUnknown* m_pOwner;
  const CLSID m_clsid;
  const IID m_eventsIid;
  const char* m_windowClass;
  HBRUSH m_background;
  ConnectionPoint m_events;
  ControlSiteLink m_site;
  std::mutex m_windowLock;
  HWND m_hWnd = nullptr;
};

}  // namespace platform
