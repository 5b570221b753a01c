#pragma once
// The handheld player control as pages and programs see it: class TarvoXCtrl (the desktop
// player's class id; a handheld device root never holds both registrations), its dual interface
// ITarvoXCtrl on IDispatch and its events _ITarvoXCtrlEvents. The video-mail launcher and player
// create it, set mode 1, the translator and src, call LoadVMail and then Play.
#include <cstdint>
#include <span>

#include "platform/com/Dispatch.h"
#include "transport/PlayerControl/PlayerControlContract.h"

namespace RvPocket {

using Transport::CLSID_TarvoXCtrl;
using Transport::DIID__ITarvoXCtrlEvents;
using Transport::IID_ITarvoXCtrl;

// Dispatch ids of ITarvoXCtrl: those every player control shares, then the handheld's own.
using Transport::TarvoXCtrlDispid;
using enum Transport::TarvoXCtrlDispid;
inline constexpr platform::DISPID DISPID_TarvoXCtrl_Translator = Transport::kPlayerSharedDispidCount + 1;
inline constexpr platform::DISPID DISPID_TarvoXCtrl_Launch = Transport::kPlayerSharedDispidCount + 2;

// Dispatch ids of _ITarvoXCtrlEvents: ondisconnect(), onstats(fps in thousandths, video and sound
// bits per second), onbuffering(percent).
using Transport::DISPID_TarvoXCtrlEvents_onbuffering;
using Transport::DISPID_TarvoXCtrlEvents_ondisconnect;
using Transport::DISPID_TarvoXCtrlEvents_onstats;
// The events' names, which the control gives hosts as its class information (the handheld
// control has no onnoaccess).
inline constexpr std::span<const platform::MemberName> kTarvoXCtrlEventNames =
    std::span(Transport::kPlayerEventNames).first<Transport::kPlayerCommonEventCount>();

// The mutex the video-mail player holds while it runs.
inline constexpr const char* kPlayerMutexName = "postcard_exe";
// The video-mail player Launch starts, from the running program's folder.
inline constexpr const char* kPlayerProgram = "postcard";

// The shared members, answered as follows, and the video mail's own.
//   put_src: E_POINTER for null.
//   put_UserName, put_Password, put_Channel, put_ReferenceKey: E_OUTOFMEMORY ("Out of memory.")
//     for null.
//   get_StateString: the reason is the loader's last-error text.
//   put_Options: accepted and ignored.
class ITarvoXCtrl : public Transport::PlayerControlInterface<platform::IDispatch> {
 public:
  // The video-mail translator's URL: E_POINTER for null.
  virtual platform::HRESULT put_Translator(platform::BSTR newVal) = 0;
  // Starts the video-mail player with the message keys of bszCmd; S_OK unless the player's mutex
  // cannot be made.
  virtual platform::HRESULT Launch(platform::BSTR bszCmd) = 0;

 protected:
  ~ITarvoXCtrl() = default;
};

}  // namespace RvPocket
