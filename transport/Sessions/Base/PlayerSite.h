#pragma once
// The callback interface a loader and its sessions call on the loader's owner (the player
// control, the clip source filter). All calls come from the loader thread unless noted; the
// operations keep this order.
#include <cstdint>

namespace Transport {

class CDatagramTransport;
struct DatagramStreamInfo;

class IPlayerSite {
 public:
  virtual ~IPlayerSite() = default;
  // Called (without the loader's lock) once per video frame item in a packet; the owner then
  // collects the picture through the loader's GetFrame.
  virtual void OnLoadedVideo(int width, int height) = 0;
  // After every decoded sound block.
  virtual void OnLoadedAudio(const uint8_t* pcm, int length) = 0;
  // After every frame item: frame rate in thousandths of a frame per second, bit rates in bits
  // per second.
  virtual void OnStats(int frameRateMilli, int videoBitRate, int audioBitRate) = 0;
  virtual void OnConnected() = 0;
  virtual void OnDisconnected() = 0;
  // No access: -1 for an item of type 20, the value of an item of type 21.
  virtual void OnNoAccess(int code) = 0;
  virtual void OnEndOfStream() = 0;
  // 0..100 while a session fills its buffer (may come from a session's own thread).
  virtual void OnBuffering(int percent) = 0;
  // Nonzero to start playing as soon as the session is connected.
  virtual int GetPlayOnConnect() = 0;
  // The window the sound output belongs to.
  virtual void* GetWindow() = 0;
  // Only a datagram session asks these two; owners without a datagram transport answer none.
  virtual CDatagramTransport* GetDatagramTransport() { return nullptr; }
  virtual const DatagramStreamInfo* GetDatagramSettings() { return nullptr; }
};

}  // namespace Transport
