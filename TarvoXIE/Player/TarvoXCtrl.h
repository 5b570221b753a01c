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

class ITarvoXCtrl : public Capture::IChatSite {
 public:
  static constexpr const platform::IID& kIid = IID_ITarvoXCtrl;
  virtual platform::HRESULT get_src(platform::BSTR* pVal) = 0;
  // A null text is the empty text; nothing reconnects. Under the safety options a clip source
  // (mode 3) other than http, https or rvvp:http is E_ACCESSDENIED.
  virtual platform::HRESULT put_src(platform::BSTR newVal) = 0;
  virtual platform::HRESULT get_UserName(platform::BSTR* pVal) = 0;
  virtual platform::HRESULT put_UserName(platform::BSTR newVal) = 0;
  virtual platform::HRESULT get_Password(platform::BSTR* pVal) = 0;
  virtual platform::HRESULT put_Password(platform::BSTR newVal) = 0;
  // The current channel; a put sets both the public and the current one.
  virtual platform::HRESULT get_Channel(platform::BSTR* pVal) = 0;
  virtual platform::HRESULT put_Channel(platform::BSTR newVal) = 0;
  // 0..60000 ms.
  virtual platform::HRESULT get_buffertime(int32_t* pVal) = 0;
  virtual platform::HRESULT put_buffertime(int32_t newVal) = 0;
  // 4000..3000000 bits per second.
  virtual platform::HRESULT get_bandwidth(int32_t* pVal) = 0;
  virtual platform::HRESULT put_bandwidth(int32_t newVal) = 0;
  // 0..2.
  virtual platform::HRESULT get_Bufferalg(int32_t* pVal) = 0;
  virtual platform::HRESULT put_Bufferalg(int32_t newVal) = 0;
  // E_INVALIDARG without a src, E_OUTOFMEMORY, E_ACCESSDENIED for what the safety options
  // forbid; S_OK once the loader has the new source.
  virtual platform::HRESULT connect() = 0;
  virtual platform::HRESULT disconnect() = 0;
  // "Connected." while connected; else "Disconnected." or "Disconnected: " with the reason.
  virtual platform::HRESULT get_StateString(platform::BSTR* pVal) = 0;
  virtual platform::HRESULT get_ReferenceKey(platform::BSTR* pVal) = 0;
  virtual platform::HRESULT put_ReferenceKey(platform::BSTR newVal) = 0;
  virtual platform::HRESULT Pause() = 0;
  virtual platform::HRESULT Resume() = 0;
  // Opens the message (user number, message id) and waits for Play: E_POINTER for a null id.
  virtual platform::HRESULT LoadVMail(platform::BSTR newUIN, platform::BSTR newUID) = 0;
  virtual platform::HRESULT Play() = 0;
  virtual platform::HRESULT Stop() = 0;
  virtual platform::HRESULT get_mode(int32_t* pVal) = 0;
  // 0..5, else E_INVALIDARG; mode 5 is E_ACCESSDENIED under the safety options.
  virtual platform::HRESULT put_mode(int32_t newVal) = 0;
  // name="value" pairs; "customlogo" replaces the logo (http or https only under the safety
  // options). E_FAIL when the text cannot be read.
  virtual platform::HRESULT put_Options(platform::BSTR newVal) = 0;
  // Text for the relay's input request (mode 4) or the modem's input command (mode 5).
  virtual platform::HRESULT put_Input(platform::BSTR newVal) = 0;

 protected:
  ~ITarvoXCtrl() = default;
};

// Makes a player control asked for iid; module: the server's lock count, held while it lives.
platform::HRESULT CreateTarvoXCtrl(platform::ModuleLockCount* module, platform::IUnknown* outer,
                                   platform::REFIID iid, void** out);

}  // namespace TarvoXIE
