#pragma once
// What a control keeps of its host: the client site it was given, and in-place activation
// through that site (may it activate, in which window, at which rectangle; it is active; it is
// no longer). A control holds one and answers its IOleObject calls through it.
#include "platform/com/OleControl.h"

namespace platform {

class ControlSiteLink {
 public:
  // Holds site (null lets go of the one held).
  HRESULT SetClientSite(IOleClientSite* site);
  // The site with a reference, or null (S_OK either way; E_POINTER without *site).
  HRESULT GetClientSite(IOleClientSite** site) const;
  bool HasSite() const { return static_cast<bool>(m_site); }

  // Asks activeSite (or, when null, the site held) whether the control may activate in place,
  // and for the parent window and the rectangle: S_OK with both; E_UNEXPECTED without a site,
  // E_NOINTERFACE for a site without in-place support, E_FAIL when the site says no or gives no
  // window. The site asked is the one later calls tell.
  HRESULT BeginInPlace(IOleClientSite* activeSite, HWND* parent, RECT* position);
  // The control's window exists: the site hears OnInPlaceActivate.
  void Activated();
  // The control's window is gone: the site hears OnInPlaceDeactivate, once per activation.
  void Deactivated();

  // The whole of a windowed control's in-place activation: BeginInPlace, then a hidden child
  // window of windowClass at the site's rectangle (createParam reaches WM_NCCREATE), then
  // Activated. S_OK with *window; the BeginInPlace failure, or E_FAIL when no window was made.
  HRESULT ActivateWithWindow(IOleClientSite* activeSite, const char* windowClass, void* createParam,
                             HWND* window);
  // A control's IOleInPlaceObject::SetObjectRects on its window: E_POINTER without a position,
  // OLE_E_NOT_INPLACEACTIVE without a window.
  static HRESULT MoveControlWindow(HWND window, const RECT* position);

 private:
  ComPtr<IOleClientSite> m_site;
  ComPtr<IOleInPlaceSite> m_inPlaceSite;
  bool m_bActive = false;
};

}  // namespace platform
