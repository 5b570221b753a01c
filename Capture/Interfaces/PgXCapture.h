#pragma once
// The capture control as its hosts see it: class PgCapture, its dual interface IPgXCapture and
// its event interface _IPgXCaptureEvents. The capture-server program's main dialog creates it,
// drives it through IDispatch by the dispatch ids below and hears its one event, onstate.
#include <cstdint>

#include "Capture/Interfaces/ChatSite.h"
#include "platform/com/TypeInfo.h"

namespace Capture {

// {5E50769C-7454-493D-B113-70FF9F7CB7E3}
inline constexpr platform::CLSID CLSID_PgCapture = {
    0x5E50769C, 0x7454, 0x493D, {0xB1, 0x13, 0x70, 0xFF, 0x9F, 0x7C, 0xB7, 0xE3}};
// {4B7BA06E-F2A7-4F29-A0C3-63AADCB6A3BA}
inline constexpr platform::IID IID_IPgXCapture = {
    0x4B7BA06E, 0xF2A7, 0x4F29, {0xA0, 0xC3, 0x63, 0xAA, 0xDC, 0xB6, 0xA3, 0xBA}};
// {E31EEB34-6202-47AA-B767-EAC257DC5FC3}
inline constexpr platform::IID DIID__IPgXCaptureEvents = {
    0xE31EEB34, 0x6202, 0x47AA, {0xB7, 0x67, 0xEA, 0xC2, 0x57, 0xDC, 0x5F, 0xC3}};

// Dispatch ids of IPgXCapture.
inline constexpr platform::DISPID DISPID_PgXCapture_Options = 1;
inline constexpr platform::DISPID DISPID_PgXCapture_Start = 2;
inline constexpr platform::DISPID DISPID_PgXCapture_Stop = 3;
inline constexpr platform::DISPID DISPID_PgXCapture_Setup = 4;
inline constexpr platform::DISPID DISPID_PgXCapture_TogglePreview = 5;
inline constexpr platform::DISPID DISPID_PgXCapture_AVIPlay = 6;
inline constexpr platform::DISPID DISPID_PgXCapture_AVIStop = 7;
inline constexpr platform::DISPID DISPID_PgXCapture_SendShot = 8;

// onstate (long lState), dispatch id 1 of _IPgXCaptureEvents, and the bits of its state.
inline constexpr platform::DISPID DISPID_PgXCaptureEvents_onstate = 1;
// The event's name, which the control gives hosts as its class information.
inline constexpr platform::MemberName kPgXCaptureEventNames[] = {{DISPID_PgXCaptureEvents_onstate, "onstate"}};
inline constexpr int32_t kStateSendingVideo = 1;
inline constexpr int32_t kStateSendingAudio = 2;
inline constexpr int32_t kStateCapturingVideo = 4;
inline constexpr int32_t kStateCapturingAudio = 8;
inline constexpr int32_t kStateFromFile = 16;
inline constexpr int32_t kStatePreview = 32;
// lState & kStateSending is not 0 while the control sends.
inline constexpr int32_t kStateSending = kStateSendingVideo | kStateSendingAudio;

// The command value Setup posts with the context-menu message, so that the capture window shows
// only its device menu.
inline constexpr uint32_t kSetupMenuCommand = 213;

// Members after those of IChatSite, in this order. Start to SendShot answer E_FAIL while the
// control has no capture window.
class IPgXCapture : public IChatSite {
 public:
  static constexpr const platform::IID& kIid = IID_IPgXCapture;
  // The option text (name="value" pairs) with the window's current devices when it exists.
  virtual platform::HRESULT get_Options(platform::BSTR* pVal) = 0;
  // Stores the option text; E_FAIL when it cannot be read as name="value" pairs.
  virtual platform::HRESULT put_Options(platform::BSTR newVal) = 0;
  virtual platform::HRESULT Start() = 0;
  virtual platform::HRESULT Stop() = 0;
  // Opens the device menu at the cursor.
  virtual platform::HRESULT Setup() = 0;
  virtual platform::HRESULT TogglePreview() = 0;
  virtual platform::HRESULT AVIPlay() = 0;
  virtual platform::HRESULT AVIStop() = 0;
  virtual platform::HRESULT SendShot(platform::BSTR bszComment) = 0;

 protected:
  ~IPgXCapture() = default;
};

}  // namespace Capture
