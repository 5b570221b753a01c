#pragma once
// The player control as pages and hosts see it: class TarvoXCtrl, its dual interface ITarvoXCtrl
// on IChatSite and its events _ITarvoXCtrlEvents. The library's class table makes it with
// CreateTarvoXCtrl.
#include <cstdint>

#include "Capture/Interfaces/ChatSite.h"
#include "TarvoXIE/FullScreen/ChatSink.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeInfo.h"

namespace TarvoXIE {

// {9D82A78B-359E-448C-9FCE-5178462BD6EE}
inline constexpr platform::CLSID CLSID_TarvoXCtrl = {
    0x9D82A78B, 0x359E, 0x448C, {0x9F, 0xCE, 0x51, 0x78, 0x46, 0x2B, 0xD6, 0xEE}};
// {DE64BD67-8084-435C-9A1D-280DB1A757C4}
inline constexpr platform::IID IID_ITarvoXCtrl = {
    0xDE64BD67, 0x8084, 0x435C, {0x9A, 0x1D, 0x28, 0x0D, 0xB1, 0xA7, 0x57, 0xC4}};
// {7AB306DA-8ABB-4CBF-9DC3-D3656F332430}
inline constexpr platform::IID DIID__ITarvoXCtrlEvents = {
    0x7AB306DA, 0x8ABB, 0x4CBF, {0x9D, 0xC3, 0xD3, 0x65, 0x6F, 0x33, 0x24, 0x30}};

inline constexpr const char* kTarvoXCtrlProgId = "TarvoXIE.TarvoXCtrl.1";
inline constexpr const char* kTarvoXCtrlIndependentProgId = "TarvoXIE.TarvoXCtrl";
inline constexpr const char* kTarvoXCtrlDescription = "TarvoXCtrl Class";

// Dispatch ids of ITarvoXCtrl (AddMessage and Target keep those of IChatSite).
enum TarvoXCtrlDispid : platform::DISPID {
  DISPID_TarvoXCtrl_src = 1,
  DISPID_TarvoXCtrl_UserName = 2,
  DISPID_TarvoXCtrl_Password = 3,
  DISPID_TarvoXCtrl_Channel = 4,
  DISPID_TarvoXCtrl_buffertime = 5,
  DISPID_TarvoXCtrl_bandwidth = 6,
  DISPID_TarvoXCtrl_Bufferalg = 7,
  DISPID_TarvoXCtrl_connect = 8,
  DISPID_TarvoXCtrl_disconnect = 9,
  DISPID_TarvoXCtrl_StateString = 10,
  DISPID_TarvoXCtrl_ReferenceKey = 11,
  DISPID_TarvoXCtrl_Pause = 12,
  DISPID_TarvoXCtrl_Resume = 13,
  DISPID_TarvoXCtrl_LoadVMail = 14,
  DISPID_TarvoXCtrl_Play = 15,
  DISPID_TarvoXCtrl_Stop = 16,
  DISPID_TarvoXCtrl_mode = 17,
  DISPID_TarvoXCtrl_Options = 18,
  DISPID_TarvoXCtrl_Input = 19,
};

// Dispatch ids of _ITarvoXCtrlEvents: ondisconnect(), onstats(fps in thousandths, video and sound
// bits per second), onbuffering(percent), onnoaccess(code).
inline constexpr platform::DISPID DISPID_TarvoXCtrlEvents_ondisconnect = 1;
inline constexpr platform::DISPID DISPID_TarvoXCtrlEvents_onstats = 2;
inline constexpr platform::DISPID DISPID_TarvoXCtrlEvents_onbuffering = 3;
inline constexpr platform::DISPID DISPID_TarvoXCtrlEvents_onnoaccess = 4;
// The events' names, which the control gives hosts as its class information.
inline constexpr platform::MemberName kTarvoXCtrlEventNames[] = {
    {DISPID_TarvoXCtrlEvents_ondisconnect, "ondisconnect"},
    {DISPID_TarvoXCtrlEvents_onstats, "onstats"},
    {DISPID_TarvoXCtrlEvents_onbuffering, "onbuffering"},
    {DISPID_TarvoXCtrlEvents_onnoaccess, "onnoaccess"},
};

// Limits of the properties and of the page's events.
inline constexpr int kMinBufferTime = 0;
inline constexpr int kMaxBufferTime = 60000;
inline constexpr int kMinBandwidth = 4000;
inline constexpr int kMaxBandwidth = 3000000;
inline constexpr int kMinBufferAlg = 0;
inline constexpr int kMaxBufferAlg = 2;
inline constexpr int kMinMode = 0;
inline constexpr int kMaxMode = 5;
// onstats fires at most once in this period.
inline constexpr uint64_t kStatsPeriodMs = 5000;
// How long the loader thread holds an end or a disconnection before the page hears of it.
inline constexpr uint32_t kEndReportDelayMs = 1000;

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
