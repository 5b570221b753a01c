#include "platform/comhost/ControlSiteLink.h"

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
  if (inPlace->CanInPlaceActivate() != S_OK) return E_FAIL;
  HWND window = nullptr;
  if (FAILED(inPlace->GetWindow(&window)) || window == nullptr) return E_FAIL;
  RECT clip;
  if (FAILED(inPlace->GetWindowContext(position, &clip))) return E_FAIL;
  *parent = window;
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
  m_bActive = false;
  // The site may let go of the control while it hears this: keep it alive for the call.
  const ComPtr<IOleInPlaceSite> site = m_inPlaceSite;
  m_inPlaceSite.Reset();
  site->OnInPlaceDeactivate();
}

}  // namespace platform
