#pragma once
// Small helpers shared by the session tests.
#include <string>

#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/Base/UploaderLink.h"

namespace Fakes {

// Stands in for the frame uploader: counts the sessions that reported their connection.
class CountingUploaderLink : public Transport::IUploaderLink {
 public:
  int OnSenderConnected() override { return ++calls, 0; }
  int calls = 0;
};

// The frame bytes of a video or audio frame item.
inline std::string FrameBytes(const Transport::CFrameItem* item) {
  const auto* frame = static_cast<const Transport::CMediaFrameItem*>(item);
  return std::string(reinterpret_cast<const char*>(frame->GetData()),
                     static_cast<size_t>(frame->GetLength()));
}

}  // namespace Fakes
