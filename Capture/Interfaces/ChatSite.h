#pragma once
// IChatSite: the chat interface the player control and the capture control share. A host hands a
// control its chat target, and passes chat codes with their message bytes.
#include "platform/com/Dispatch.h"

namespace Capture {

// {31AADF86-C4F0-4C35-82C5-A393FEE94C9E}
inline constexpr platform::IID IID_IChatSite = {
    0x31AADF86, 0xC4F0, 0x4C35, {0x82, 0xC5, 0xA3, 0x93, 0xFE, 0xE9, 0x4C, 0x9E}};

inline constexpr platform::DISPID DISPID_ChatSite_AddMessage = 213;
inline constexpr platform::DISPID DISPID_ChatSite_Target = 214;

// Dual: each member is also reached through IDispatch by its dispatch id.
class IChatSite : public platform::IDispatch {
 public:
  static constexpr const platform::IID& kIid = IID_IChatSite;
  // Message is read as a buffer of Length bytes (SysStringByteLen may be larger), not as text.
  virtual platform::HRESULT AddMessage(int16_t Code, platform::BSTR Message, int16_t Length) = 0;
  // The chat target; the control holds one reference to it. Null is E_POINTER.
  virtual platform::HRESULT put_Target(platform::IDispatch* target) = 0;

 protected:
  ~IChatSite() = default;
};

}  // namespace Capture
