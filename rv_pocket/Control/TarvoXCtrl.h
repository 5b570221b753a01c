#pragma once
// The handheld player control as pages and programs see it: class TarvoXCtrl (the desktop
// player's class id; a handheld device root never holds both registrations), its dual interface
// ITarvoXCtrl on IDispatch and its events _ITarvoXCtrlEvents. The video-mail launcher and player
// create it, set mode 1, the translator and src, call LoadVMail and then Play.
#include <cstdint>

#include "platform/com/Dispatch.h"
#include "platform/com/TypeInfo.h"

namespace RvPocket {

// {9D82A78B-359E-448C-9FCE-5178462BD6EE}
inline constexpr platform::CLSID CLSID_TarvoXCtrl = {
    0x9D82A78B, 0x359E, 0x448C, {0x9F, 0xCE, 0x51, 0x78, 0x46, 0x2B, 0xD6, 0xEE}};
// {DE64BD67-8084-435C-9A1D-280DB1A757C4}
inline constexpr platform::IID IID_ITarvoXCtrl = {
    0xDE64BD67, 0x8084, 0x435C, {0x9A, 0x1D, 0x28, 0x0D, 0xB1, 0xA7, 0x57, 0xC4}};
// {7AB306DA-8ABB-4CBF-9DC3-D3656F332430}
inline constexpr platform::IID DIID__ITarvoXCtrlEvents = {
    0x7AB306DA, 0x8ABB, 0x4CBF, {0x9D, 0xC3, 0xD3, 0x65, 0x6F, 0x33, 0x24, 0x30}};
// {E9C4F094-7403-4FDE-BE25-BE16F5EB7B6B}
inline constexpr platform::GUID LIBID_RV_POCKETLib = {
    0xE9C4F094, 0x7403, 0x4FDE, {0xBE, 0x25, 0xBE, 0x16, 0xF5, 0xEB, 0x7B, 0x6B}};

// Dispatch ids of ITarvoXCtrl.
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
  DISPID_TarvoXCtrl_Translator = 20,
  DISPID_TarvoXCtrl_Launch = 21,
};

// Dispatch ids of _ITarvoXCtrlEvents: ondisconnect(), onstats(fps in thousandths, video and sound
// bits per second), onbuffering(percent).
inline constexpr platform::DISPID DISPID_TarvoXCtrlEvents_ondisconnect = 1;
inline constexpr platform::DISPID DISPID_TarvoXCtrlEvents_onstats = 2;
inline constexpr platform::DISPID DISPID_TarvoXCtrlEvents_onbuffering = 3;
// The events' names, which the control gives hosts as its class information (the handheld
// control has no onnoaccess).
inline constexpr platform::MemberName kTarvoXCtrlEventNames[] = {
    {DISPID_TarvoXCtrlEvents_ondisconnect, "ondisconnect"},
    {DISPID_TarvoXCtrlEvents_onstats, "onstats"},
    {DISPID_TarvoXCtrlEvents_onbuffering, "onbuffering"},
};

// The mutex the video-mail player holds while it runs.
inline constexpr const char* kPlayerMutexName = "postcard_exe";
// The video-mail player Launch starts, from the running program's folder.
inline constexpr const char* kPlayerProgram = "postcard";

class ITarvoXCtrl : public platform::IDispatch {
 public:
  static constexpr const platform::IID& kIid = IID_ITarvoXCtrl;
  virtual platform::HRESULT get_src(platform::BSTR* pVal) = 0;
  // E_POINTER for null; nothing reconnects.
  virtual platform::HRESULT put_src(platform::BSTR newVal) = 0;
  // The four texts: E_OUTOFMEMORY ("Out of memory.") for null.
  virtual platform::HRESULT put_UserName(platform::BSTR newVal) = 0;
  virtual platform::HRESULT put_Password(platform::BSTR newVal) = 0;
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
  virtual platform::HRESULT connect() = 0;
  virtual platform::HRESULT disconnect() = 0;
  // "Disconnected." or "Disconnected: " with the loader's last-error text.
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
  // Accepted and ignored.
  virtual platform::HRESULT put_Options(platform::BSTR newVal) = 0;
  virtual platform::HRESULT put_Input(platform::BSTR newVal) = 0;
  // The video-mail translator's URL: E_POINTER for null.
  virtual platform::HRESULT put_Translator(platform::BSTR newVal) = 0;
  // Starts the video-mail player with the message keys of bszCmd; S_OK unless the player's mutex
  // cannot be made.
  virtual platform::HRESULT Launch(platform::BSTR bszCmd) = 0;

 protected:
  ~ITarvoXCtrl() = default;
};

}  // namespace RvPocket
