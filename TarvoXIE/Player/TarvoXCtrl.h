#pragma once
// The player control as pages and hosts see it: class TarvoXCtrl, its dual interface ITarvoXCtrl
// on IChatSite and its events _ITarvoXCtrlEvents. The library's class table makes it with
// CreateTarvoXCtrl.
#include <cstdint>

#include "Capture/Interfaces/ChatSite.h"
#include "TarvoXIE/FullScreen/ChatSink.h"
#include "platform/com/Dispatch.h"
#include "transport/PlayerControl/PlayerControlContract.h"

namespace TarvoXIE {

using Transport::CLSID_TarvoXCtrl;
using Transport::DIID__ITarvoXCtrlEvents;
using Transport::IID_ITarvoXCtrl;

inline constexpr const char* kTarvoXCtrlProgId = "TarvoXIE.TarvoXCtrl.1";
inline constexpr const char* kTarvoXCtrlIndependentProgId = "TarvoXIE.TarvoXCtrl";
inline constexpr const char* kTarvoXCtrlDescription = "TarvoXCtrl Class";

// Dispatch ids of ITarvoXCtrl (AddMessage and Target keep those of IChatSite), its events, their
// names and the properties' limits are those every player control shares.
using Transport::TarvoXCtrlDispid;
using enum Transport::TarvoXCtrlDispid;
using Transport::DISPID_TarvoXCtrlEvents_onbuffering;
using Transport::DISPID_TarvoXCtrlEvents_ondisconnect;
using Transport::DISPID_TarvoXCtrlEvents_onnoaccess;
using Transport::DISPID_TarvoXCtrlEvents_onstats;
// The desktop control fires all four events.
inline constexpr const auto& kTarvoXCtrlEventNames = Transport::kPlayerEventNames;
using Transport::kEndReportDelayMs;
using Transport::kMaxBandwidth;
using Transport::kMaxBufferAlg;
using Transport::kMaxBufferTime;
using Transport::kMaxMode;
using Transport::kMinBandwidth;
using Transport::kMinBufferAlg;
using Transport::kMinBufferTime;
using Transport::kMinMode;
using Transport::kStatsPeriodMs;

// The shared members, answered as follows, and the texts' gets.
//   put_src: a null text is the empty text. Under the safety options a clip source (mode 3)
//     other than http, https or rvvp:http is E_ACCESSDENIED.
//   put_Channel: sets both the public and the current channel (get_Channel gives the current).
//   connect: S_OK whatever happened; without a src, out of memory, or for what the safety
//     options forbid, StateString says why ("Invalid src 1.", "Access denied.", ...).
//   get_StateString: "Connected." while connected.
//   put_mode: kMinMode..kMaxMode, else E_INVALIDARG; mode 5 is E_ACCESSDENIED under the safety
//     options.
//   put_Options: name="value" pairs; "customlogo" replaces the logo (http or https only under
//     the safety options). E_FAIL when the text cannot be read.
//   put_Input: text for the relay's input request (mode 4) or the modem's input command (mode 5).
class ITarvoXCtrl : public Transport::PlayerControlInterface<Capture::IChatSite> {
 public:
  virtual platform::HRESULT get_UserName(platform::BSTR* pVal) = 0;
  virtual platform::HRESULT get_Password(platform::BSTR* pVal) = 0;
  virtual platform::HRESULT get_Channel(platform::BSTR* pVal) = 0;
  virtual platform::HRESULT get_ReferenceKey(platform::BSTR* pVal) = 0;

 protected:
  ~ITarvoXCtrl() = default;
};

// Makes a player control asked for iid; module: the server's lock count, held while it lives.
platform::HRESULT CreateTarvoXCtrl(platform::ModuleLockCount* module, platform::IUnknown* outer,
                                   platform::REFIID iid, void** out);

}  // namespace TarvoXIE
