#pragma once
// The capture window's interface that the frame uploader calls.
namespace Transport {

class CDatagramTransport;
class CFramePacket;

class IUploaderSite {
 public:
  virtual ~IUploaderSite() = default;
  // The sending session's connection was accepted: starts the sound interval thread and the
  // video stream's thread as the capture uses them. 0, or negative when the capture is not ready
  // or a thread cannot be made.
  virtual int StartCapture() = 0;
  // The code OnUploaded gets after a sending failure: the connection was lost, a send failed or
  // the queue overflowed.
  static constexpr int kUploadFailed = -1;
  // kUploadFailed, else the current bit rate in bits per second (0 while sending is switched
  // off).
  virtual void OnUploaded(int code) = 0;
  // The transport of a datagram sending session; the capture window answers none.
  virtual CDatagramTransport* GetDatagramTransport() = 0;
  // A packet from the server, still owned by the uploader (items 15 and 16 switch sending on and
  // off).
  virtual void OnServerPacket(CFramePacket* packet) = 0;
};

}  // namespace Transport
