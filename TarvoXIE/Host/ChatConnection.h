#pragma once
// The interface a page's chat component offers for sending: a control that relays chat hands the
// user's typed lines to it with PutMessage. It is a dual interface; PutMessage is its fourteenth
// operation after the three of IUnknown, behind IDispatch's four and nine the controls here never
// call (they answer E_NOTIMPL).
#include <cstdint>

#include "platform/com/Dispatch.h"

namespace TarvoXIE {

// {E744FF05-1234-4452-AFB1-3ECEEF5A7780}
inline constexpr platform::IID IID_IChatConnection = {
    0xE744FF05, 0x1234, 0x4452, {0xAF, 0xB1, 0x3E, 0xCE, 0xEF, 0x5A, 0x77, 0x80}};

class IChatConnection : public platform::IDispatch {
 public:
  static constexpr const platform::IID& kIid = IID_IChatConnection;
  virtual platform::HRESULT Unused1() { return platform::E_NOTIMPL; }
  virtual platform::HRESULT Unused2() { return platform::E_NOTIMPL; }
  virtual platform::HRESULT Unused3() { return platform::E_NOTIMPL; }
  virtual platform::HRESULT Unused4() { return platform::E_NOTIMPL; }
  virtual platform::HRESULT Unused5() { return platform::E_NOTIMPL; }
  virtual platform::HRESULT Unused6() { return platform::E_NOTIMPL; }
  virtual platform::HRESULT Unused7() { return platform::E_NOTIMPL; }
  virtual platform::HRESULT Unused8() { return platform::E_NOTIMPL; }
  virtual platform::HRESULT Unused9() { return platform::E_NOTIMPL; }
  // Sends a chat line: code 1 for the user's own lines; text holds length bytes of UTF-16.
  virtual platform::HRESULT PutMessage(int32_t code, const platform::OLECHAR* text, int32_t length) = 0;

 protected:
  ~IChatConnection() = default;
};

}  // namespace TarvoXIE
