#pragma once
// What a full-screen window needs of the player that opened it: a line typed there goes to the
// player's chat component.
#include "platform/com/Bstr.h"

namespace TarvoXIE {

class IChatSink {
 public:
  virtual void FireMessage(platform::BSTR text) = 0;

 protected:
  ~IChatSink() = default;
};

}  // namespace TarvoXIE
