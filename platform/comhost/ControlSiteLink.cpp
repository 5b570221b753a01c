/*
 * Ties a control to its host's client site and carries in-place activation through it.
 * ActivateWithWindow runs the sequence: BeginInPlace asks the site for consent, a parent window
 * and a rectangle, then the child window is made, then Activated tells the site. Deactivated ends
 * it. The site that was asked is held apart from the client site, so replacing the latter
 * meanwhile does not change who hears the end.
 */
#include "platform/comhost/ControlSiteLink.h"

#include "platform/ui/Ui.h"

namespace platform {

HRESULT ControlSiteLink::SetClientSite(IOleClientSite* site) {
  m_site = site;
  return S_OK;
}

HRESULT ControlSiteLink::GetClientSite(IOleClientSite** site) const {
  if (site == nullptr) return E_POINTER;
  *site = m_site.Get();
  if (*site) (*site)->AddRef();
  return S_OK;
}

HRESULT ControlSiteLink::BeginInPlace(IOleClientSite* activeSite, HWND* parent, RECT* position) {
  IOleClientSite* site = activeSite != nullptr ? activeSite : m_site.Get();
  if (site == nullptr) return E_UNEXPECTED;
  ComPtr<IOleInPlaceSite> inPlace;
  const HRESULT hr = site->QueryInterface(IID_IOleInPlaceSite, inPlace.OutVoid());
  if (FAILED(hr)) return E_NOINTERFACE;
  // S_FALSE is a success code that means no, so only S_OK passes.
  if (inPlace->CanInPlaceActivate() != S_OK) return E_FAIL;
  HWND window = nullptr;
  if (FAILED(inPlace->GetWindow(&window)) || window == nullptr) return E_FAIL;
  RECT clip;
  if (FAILED(inPlace->GetWindowContext(position, &clip))) return E_FAIL;
  *parent = window;
  // Stored once every check has passed: a refused attempt leaves the earlier one in place.
  m_inPlaceSite = inPlace;
  return S_OK;
}

void ControlSiteLink::Activated() {
  if (!m_inPlaceSite || m_bActive) return;
  m_bActive = true;
  m_inPlaceSite->OnInPlaceActivate();
}

void ControlSiteLink::Deactivated() {
  if (!m_bActive) return;
  // Flag and member are cleared before the site is called, so a nested Deactivated returns at
  // once.
  m_bActive = false;
  // The site may let go of the control while it hears this: keep it alive for the call.
  const ComPtr<IOleInPlaceSite> site = m_inPlaceSite;
  m_inPlaceSite.Reset();
  site->OnInPlaceDeactivate();
}

HRESULT ControlSiteLink::ActivateWithWindow(IOleClientSite* activeSite, const char* windowClass,
                                            void* createParam, HWND* window) {
  HWND parent = nullptr;
  RECT r;
  const HRESULT hr = BeginInPlace(activeSite, &parent, &r);
  if (FAILED(hr)) return hr;
  *window = CreateWindowEx(0, windowClass, "", WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent, nullptr, nullptr, createParam);
  if (!*window) return E_FAIL;
  Activated();
  return S_OK;
}

HRESULT ControlSiteLink::MoveControlWindow(HWND window, const RECT* position) {
  if (position == nullptr) return E_POINTER;
  if (!window) return OLE_E_NOT_INPLACEACTIVE;
  // The rectangle holds edges but MoveWindow takes a size: left 10, top 20, right 110, bottom 70
  // gives 100 by 50.
  MoveWindow(window, position->left, position->top, position->right - position->left,
             position->bottom - position->top, TRUE);
  return S_OK;
}

}  // namespace platform
