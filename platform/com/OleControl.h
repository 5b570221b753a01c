#pragma once
// The interfaces between a control and the window that hosts it: the host's client site, through
// which the control finds the window to live in and the rectangle to take; the control's object
// interface, through which the host hands it the site and activates it; and the control's
// in-place object, which owns its child window. A control also tells which event dispinterface it
// fires (its default source), so that a host can advise a sink on it without type information.
//
// Rules reproduced:
// - A host gives the control its client site before it loads or initialises the control, so a
//   control may read from the site while it loads.
// - In-place activation (DoVerb with OLEIVERB_INPLACEACTIVATE) makes the control ask the site
//   whether it may activate, for the parent window (IOleWindow::GetWindow of the site) and for its
//   rectangle in that window's client coordinates; it creates its child window there and then
//   tells the site it is active. The window is created hidden: the host shows it.
// - InPlaceDeactivate destroys the control's window and tells the site; Close deactivates and
//   lets go of everything the control holds of its host (the site, its sinks stay advised until
//   the host unadvises them). Both may be called again without harm.
// - These interfaces are called on the thread of the host's window only (the apartment of the
//   control); the control's events arrive on that thread as well.
// Only the members the hosts and controls of this system use are declared.
#include <cstdint>

#include "platform/com/Unknown.h"
#include "platform/win32/Types.h"

namespace platform {

inline constexpr IID IID_IOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceObject = {0x00000113, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleWindow = {0x00000114, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleClientSite = {0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceSite = {0x00000119, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IProvideClassInfo = {
    0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IProvideClassInfo2 = {
    0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

// Verbs of DoVerb.
inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;

// What Close does with unsaved changes; the controls here keep nothing outside their streams.
inline constexpr uint32_t OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr uint32_t OLECLOSE_NOSAVE = 1;

// GetGUID's kinds.
inline constexpr uint32_t GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

// A verb the object does not offer.
inline constexpr HRESULT OLEOBJ_E_INVALIDVERB = MakeFailure(0x80040181);
// The object is not in place active (it has no window).
inline constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = MakeFailure(0x80040010);
// There is no object: a host asked to call a control it does not hold.
inline constexpr HRESULT OLE_E_BLANK = MakeFailure(0x80040007);

class ITypeInfo;

// Something with a window.
class IOleWindow : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IOleWindow;
  // The window: the host's window for a site, the control's own window for a control (E_FAIL
  // while it has none).
  virtual HRESULT GetWindow(HWND* window) = 0;

 protected:
  ~IOleWindow() = default;
};

// The host's side of one hosted control.
class IOleClientSite : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IOleClientSite;
  // The control asks the host to make it visible.
  virtual HRESULT ShowObject() = 0;
  // The control's window was shown or hidden.
  virtual HRESULT OnShowWindow(BOOL show) = 0;

 protected:
  ~IOleClientSite() = default;
};

// The host's side of in-place activation; the same object as the client site.
class IOleInPlaceSite : public IOleWindow {
 public:
  static constexpr const IID& kIid = IID_IOleInPlaceSite;
  // S_OK when the control may activate in place now, S_FALSE when not.
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  // The control's rectangle and the visible part of it, in the client coordinates of the window
  // GetWindow gives.
  virtual HRESULT GetWindowContext(RECT* position, RECT* clip) = 0;
  // The control asks for a new rectangle; the host answers with SetObjectRects.
  virtual HRESULT OnPosRectChange(const RECT* position) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;

 protected:
  ~IOleInPlaceSite() = default;
};

// The control as an embedded object.
class IOleObject : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IOleObject;
  // Holds the site (one reference) until it is replaced, cleared with null, or Close runs.
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  // The site with a reference, or null.
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  // Deactivates and lets go of the site.
  virtual HRESULT Close(uint32_t saveOption) = 0;
  // Runs a verb; activeSite, when not null, is the site to use (else the one set before).
  // OLEOBJ_E_INVALIDVERB for a verb the control does not offer.
  virtual HRESULT DoVerb(LONG verb, IOleClientSite* activeSite) = 0;
  virtual HRESULT GetUserClassID(CLSID* clsid) = 0;

 protected:
  ~IOleObject() = default;
};

// The control while it is in place: GetWindow gives its child window.
class IOleInPlaceObject : public IOleWindow {
 public:
  static constexpr const IID& kIid = IID_IOleInPlaceObject;
  // Destroys the control's window; S_OK also when it had none.
  virtual HRESULT InPlaceDeactivate() = 0;
  // Moves the control's window to position (the parent's client coordinates).
  virtual HRESULT SetObjectRects(const RECT* position, const RECT* clip) = 0;

 protected:
  ~IOleInPlaceObject() = default;
};

class IProvideClassInfo : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IProvideClassInfo;
  // The type information of the control's default event interface (enough to name its events,
  // see TypeInfo.h), or E_NOTIMPL with a null *info for a control that offers none.
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

 protected:
  ~IProvideClassInfo() = default;
};

// Which event dispinterface a control fires, without type information.
class IProvideClassInfo2 : public IProvideClassInfo {
 public:
  static constexpr const IID& kIid = IID_IProvideClassInfo2;
  // kind GUIDKIND_DEFAULT_SOURCE_DISP_IID: the IID of the default event dispinterface;
  // E_INVALIDARG for another kind, E_POINTER without *guid.
  virtual HRESULT GetGUID(uint32_t kind, GUID* guid) = 0;

 protected:
  ~IProvideClassInfo2() = default;
};

}  // namespace platform
