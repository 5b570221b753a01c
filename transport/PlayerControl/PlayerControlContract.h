#pragma once
// What pages and programs see of the player control, which the desktop control and the handheld
// control both are: the class id, the dual interface's and the events' ids, the dispatch ids, the
// events' names, the properties' limits and defaults, and the messages the control's worker
// threads post to its window. Each control declares its ITarvoXCtrl over PlayerControlInterface
// (the desktop's on the chat site, the handheld's on IDispatch) and adds only what it alone has.
#include <cstdint>

#include "platform/com/Dispatch.h"
#include "platform/com/TypeInfo.h"
#include "platform/win32/Messages.h"

namespace Transport {

// {9D82A78B-359E-448C-9FCE-5178462BD6EE}
inline constexpr platform::CLSID CLSID_TarvoXCtrl = {
    0x9D82A78B, 0x359E, 0x448C, {0x9F, 0xCE, 0x51, 0x78, 0x46, 0x2B, 0xD6, 0xEE}};
// {DE64BD67-8084-435C-9A1D-280DB1A757C4}
inline constexpr platform::IID IID_ITarvoXCtrl = {
    0xDE64BD67, 0x8084, 0x435C, {0x9A, 0x1D, 0x28, 0x0D, 0xB1, 0xA7, 0x57, 0xC4}};
// {7AB306DA-8ABB-4CBF-9DC3-D3656F332430}
inline constexpr platform::IID DIID__ITarvoXCtrlEvents = {
    0x7AB306DA, 0x8ABB, 0x4CBF, {0x9D, 0xC3, 0xD3, 0x65, 0x6F, 0x33, 0x24, 0x30}};

// Dispatch ids of ITarvoXCtrl that every player control answers; a control's own members take
// ids above kPlayerSharedDispidCount.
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
inline constexpr platform::DISPID kPlayerSharedDispidCount = DISPID_TarvoXCtrl_Input;

// Dispatch ids of _ITarvoXCtrlEvents: ondisconnect(), onstats(fps in thousandths, video and sound
// bits per second), onbuffering(percent), onnoaccess(code).
inline constexpr platform::DISPID DISPID_TarvoXCtrlEvents_ondisconnect = 1;
inline constexpr platform::DISPID DISPID_TarvoXCtrlEvents_onstats = 2;
inline constexpr platform::DISPID DISPID_TarvoXCtrlEvents_onbuffering = 3;
inline constexpr platform::DISPID DISPID_TarvoXCtrlEvents_onnoaccess = 4;
// The events' names in dispatch-id order, which a control gives hosts as its class information;
// the first kPlayerCommonEventCount are the events every player control fires.
inline constexpr platform::MemberName kPlayerEventNames[] = {
    {DISPID_TarvoXCtrlEvents_ondisconnect, "ondisconnect"},
    {DISPID_TarvoXCtrlEvents_onstats, "onstats"},
    {DISPID_TarvoXCtrlEvents_onbuffering, "onbuffering"},
    {DISPID_TarvoXCtrlEvents_onnoaccess, "onnoaccess"},
};
inline constexpr size_t kPlayerCommonEventCount = 3;

// The members of ITarvoXCtrl every player control has, over the interface it derives from. Each
// control's header says where its answers differ.
template <class Base>
class PlayerControlInterface : public Base {
 public:
  static constexpr const platform::IID& kIid = IID_ITarvoXCtrl;
  virtual platform::HRESULT get_src(platform::BSTR* pVal) = 0;
  // Nothing reconnects.
  virtual platform::HRESULT put_src(platform::BSTR newVal) = 0;
  virtual platform::HRESULT put_UserName(platform::BSTR newVal) = 0;
  virtual platform::HRESULT put_Password(platform::BSTR newVal) = 0;
  virtual platform::HRESULT put_Channel(platform::BSTR newVal) = 0;
  // kMinBufferTime..kMaxBufferTime ms.
  virtual platform::HRESULT get_buffertime(int32_t* pVal) = 0;
  virtual platform::HRESULT put_buffertime(int32_t newVal) = 0;
  // kMinBandwidth..kMaxBandwidth bits per second.
  virtual platform::HRESULT get_bandwidth(int32_t* pVal) = 0;
  virtual platform::HRESULT put_bandwidth(int32_t newVal) = 0;
  // kMinBufferAlg..kMaxBufferAlg.
  virtual platform::HRESULT get_Bufferalg(int32_t* pVal) = 0;
  virtual platform::HRESULT put_Bufferalg(int32_t newVal) = 0;
  virtual platform::HRESULT connect() = 0;
  virtual platform::HRESULT disconnect() = 0;
  // "Disconnected." or "Disconnected: " with the reason.
  virtual platform::HRESULT get_StateString(platform::BSTR* pVal) = 0;
  virtual platform::HRESULT put_ReferenceKey(platform::BSTR newVal) = 0;
  virtual platform::HRESULT Pause() = 0;
  virtual platform::HRESULT Resume() = 0;
  // Opens the message (user number, message id) and waits for Play: E_POINTER for a null id.
  virtual platform::HRESULT LoadVMail(platform::BSTR newUIN, platform::BSTR newUID) = 0;
  virtual platform::HRESULT Play() = 0;
  virtual platform::HRESULT Stop() = 0;
  virtual platform::HRESULT get_mode(int32_t* pVal) = 0;
  virtual platform::HRESULT put_mode(int32_t newVal) = 0;
  virtual platform::HRESULT put_Options(platform::BSTR newVal) = 0;
  virtual platform::HRESULT put_Input(platform::BSTR newVal) = 0;

 protected:
  ~PlayerControlInterface() = default;
};

// Limits of the properties; a put outside them is clamped (mode: refused).
inline constexpr int kMinBufferTime = 0;
inline constexpr int kMaxBufferTime = 60000;
inline constexpr int kMinBandwidth = 4000;
inline constexpr int kMaxBandwidth = 3000000;
inline constexpr int kMinBufferAlg = 0;
inline constexpr int kMaxBufferAlg = 2;
inline constexpr int kMinMode = 0;
inline constexpr int kMaxMode = 5;
// The numbers' values before a page sets them.
inline constexpr int kDefaultBufferTime = 3000;
inline constexpr int kDefaultBandwidth = 30000;
inline constexpr int kDefaultBufferAlg = 0;

inline constexpr int ClampProperty(int value, int low, int high) {
  return value < low ? low : value > high ? high : value;
}

// onstats fires at most once in this period.
inline constexpr uint64_t kStatsPeriodMs = 5000;
// How long the loader thread holds an end or a disconnection before the page hears of it.
inline constexpr uint32_t kEndReportDelayMs = 1000;
// How often the drawing thread looks for a new picture, per second.
inline constexpr float kPlayerDrawingRate = 50.0f;
// The extent before the first picture, in pixels.
inline constexpr int kPlayerInitialExtent = 10;

// Messages the loader thread posts to the control's window; lParam is the connection generation,
// so that a late report on a connection the page has replaced since is dropped.
inline constexpr platform::UINT kPlayerStatsMessage = platform::WM_USER + 1;
inline constexpr platform::UINT kPlayerEndMessage = platform::WM_USER + 2;  // wParam: the kind of end
inline constexpr platform::UINT kPlayerBufferingMessage = platform::WM_USER + 3;
// The drawing thread asks the window's thread to redraw.
inline constexpr platform::UINT kPlayerRedrawMessage = platform::WM_USER + 16;
// kPlayerEndMessage's wParam.
inline constexpr platform::WPARAM kPlayerEndOfStream = 1;
inline constexpr platform::WPARAM kPlayerDisconnection = 0;

// The context menu's sound commands.
inline constexpr platform::UINT kPlayerMuteCommand = 101;
inline constexpr platform::UINT kPlayerVolumeUpCommand = 102;
inline constexpr platform::UINT kPlayerVolumeDownCommand = 103;

}  // namespace Transport
