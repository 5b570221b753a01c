#pragma once
// What a sending session tells the frame uploader that made it.
namespace Transport {

class IUploaderLink {
 public:
  // The server accepted the sending session's connection; the uploader starts the capture.
  // 0, or negative when the capture cannot start.
  virtual int OnSenderConnected() = 0;
  virtual ~IUploaderLink() = default;
};

}  // namespace Transport
