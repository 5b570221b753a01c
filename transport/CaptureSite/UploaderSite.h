#pragma once
// The capture window's interface that the frame uploader calls.
namespace Transport {

class CDatagramTransport;
class CFramePacket;

class IUploaderSite {
 public:
  virtual ~IUploaderSite() = default;
  // Called once the sending session is connected: starts the threads the capture needs (sound
  // interval, video stream). 0 on success; negative if the capture is not ready yet or a thread
  // could not start.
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
