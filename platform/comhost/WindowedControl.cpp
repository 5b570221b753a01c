/*
 * Hosts a control in a child window of its own and answers the host's OLE calls for it. DoVerb
 * registers the window class and lets the site link make the window; WindowProc then finds the
 * control through the window's user data and passes messages to HandleMessage. The window handle
 * is shared between threads, so it is read and written under m_windowLock. InPlaceDeactivate and
 * Close take the window down through its procedure, while DestroyControlWindow cuts the control
 * off first.
 */
#include "platform/comhost/WindowedControl.h"

namespace platform {

WindowedControl::WindowedControl(IUnknown* owner, REFCLSID clsid, REFIID events, const char* windowClass,
                                 HBRUSH background)
    : m_pOwner(owner),
      m_clsid(clsid),
      m_eventsIid(events),
      m_windowClass(windowClass),
      m_background(background),
      m_events(owner, this, events) {}

WindowedControl::~WindowedControl() = default;

HRESULT WindowedControl::AnswerHostingInterface(REFIID iid, void** out) {
  if (iid == IID_IConnectionPointContainer) return GetInterface(static_cast<IConnectionPointContainer*>(this), out);
  if (iid == IID_IOleObject) return GetInterface(static_cast<IOleObject*>(this), out);
  // IOleWindow is answered through IOleInPlaceObject, which derives from it; likewise
  // IProvideClassInfo through IProvideClassInfo2 below.
  if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
    return GetInterface(static_cast<IOleInPlaceObject*>(this), out);
  if (iid == IID_IProvideClassInfo2 || iid == IID_IProvideClassInfo)
    return GetInterface(static_cast<IProvideClassInfo2*>(this), out);
  return E_NOINTERFACE;
}

HRESULT WindowedControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points) *points = nullptr;
  return E_NOTIMPL;
}

HRESULT WindowedControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  if (iid != m_eventsIid) return CONNECT_E_NOCONNECTION;
  return GetInterface(&m_events, reinterpret_cast<void**>(point));
}

HRESULT WindowedControl::SetClientSite(IOleClientSite* site) { return m_site.SetClientSite(site); }
HRESULT WindowedControl::GetClientSite(IOleClientSite** site) { return m_site.GetClientSite(site); }

// The sinks are let go after the window, so an event fired while it is being destroyed still has
// listeners.
HRESULT WindowedControl::Close(uint32_t) {
  InPlaceDeactivate();
  m_events.UnadviseAll();
  OnClose();
  return m_site.SetClientSite(nullptr);
}

HRESULT WindowedControl::DoVerb(LONG verb, IOleClientSite* activeSite) {
  if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_PRIMARY)
    return OLEOBJ_E_INVALIDVERB;
  // A repeated verb succeeds without asking the site again.
  if (Window()) return S_OK;
  WNDCLASSEX wc;
  wc.lpfnWndProc = WindowProc;
  wc.hbrBackground = m_background;
  wc.lpszClassName = m_windowClass;
  RegisterClassEx(&wc);  // a second registration fails harmlessly; the module stays loaded
  HWND window = nullptr;
  // The local handle is dropped because WindowProc has already recorded the window at WM_CREATE,
  // inside this call.
  return m_site.ActivateWithWindow(activeSite, m_windowClass, this, &window);
}

HRESULT WindowedControl::GetUserClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

HRESULT WindowedControl::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = Window();
  return *window ? S_OK : E_FAIL;
}

HRESULT WindowedControl::InPlaceDeactivate() {
  // Window() gives up the lock before returning. DestroyWindow runs WM_NCDESTROY within the call,
  // and SetWindow there takes the same non-recursive mutex, so holding it here would deadlock.
  if (HWND window = Window()) DestroyWindow(window);  // its procedure lets go of it
  m_site.Deactivated();
  return S_OK;
}

HRESULT WindowedControl::SetObjectRects(const RECT* position, const RECT*) {
  return ControlSiteLink::MoveControlWindow(Window(), position);
}

HRESULT WindowedControl::GetClassInfo(ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT WindowedControl::GetGUID(uint32_t kind, GUID* guid) {
  if (guid == nullptr) return E_POINTER;
  // The id handed out is the one FindConnectionPoint accepts, so a host can learn it here and then
  // connect.
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  *guid = m_eventsIid;
  return S_OK;
}

HWND WindowedControl::Window() {
  std::lock_guard<std::mutex> hold(m_windowLock);
  return m_hWnd;
}

void WindowedControl::SetWindow(HWND window) {
  std::lock_guard<std::mutex> hold(m_windowLock);
  m_hWnd = window;
}

// The post happens under the lock: the window's thread may be destroying the window meanwhile.
void WindowedControl::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> hold(m_windowLock);
  // Without a window the message is dropped. PostMessage only queues, so the procedure does not
  // run under the lock.
  if (m_hWnd) PostMessage(m_hWnd, message, wParam, lParam);
}

void WindowedControl::DestroyControlWindow() {
  if (HWND window = Window()) {
    // With the user data cleared, the messages of destruction go to DefWindowProc and not to the
    // control. WindowProc then never reaches its own SetWindow(nullptr), so the handle is cleared
    // here by hand.
    SetWindowLongPtr(window, GWLP_USERDATA, 0);
    SetWindow(nullptr);
    DestroyWindow(window);
  }
}

LRESULT WindowedControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE)
    SetWindowLongPtr(window, GWLP_USERDATA,
                     reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams));
  auto* self = reinterpret_cast<WindowedControl*>(GetWindowLongPtr(window, GWLP_USERDATA));
  // Messages that come before WM_NCCREATE, or after DestroyControlWindow, have no control to go
  // to.
  if (self == nullptr) return DefWindowProc(window, message, wParam, lParam);
  // Holds the owner until return: a handler may drop the last other reference, and self is still
  // used after HandleMessage.
  const ComPtr<IUnknown> alive(self->m_pOwner);
  // Recorded before the handler runs, so Window() and Post already work during WM_CREATE.
  if (message == WM_CREATE) self->SetWindow(window);
  const LRESULT result = self->HandleMessage(window, message, wParam, lParam);
  // Forgotten after the handler, which can still get the handle from Window() during WM_NCDESTROY.
  if (message == WM_NCDESTROY) self->SetWindow(nullptr);
  return result;
}

}  // namespace platform
