#pragma once
// In-process channels for the media server's wire tests: a capturer's frames go straight to the
// frame queues of the channel's viewers, and the capturer's translation event follows the
// number of viewers, as the channel objects behind the broker do it.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "relay/Server/ChannelConnector.h"
#include "relay/Server/FrameBuffer.h"

namespace ZPRRelay::Testing {

class FakeChannels : public std::enable_shared_from_this<FakeChannels> {
 public:
  // Channels that exist; any other name is refused.
  void AddChannel(const std::string& name);
  ChannelConnectorFactory Factory();

  int ConnectorsMade() const { return m_nConnectors.load(); }
  int Viewers(const std::string& channel);
  int Capturers(const std::string& channel);
  // Frames the channel's capturers have handed on, watched or not.
  int FramesPassed(const std::string& channel);

 private:
  class Connector;
  class Target;
  class Source;
  struct Channel {
    std::set<ZPRKernel::ManualEvent*> capturers;
    std::set<FrameBuffer*> viewers;
    int framesPassed = 0;
  };
  Channel* Find(const std::string& name);  // under m_Lock

  std::mutex m_Lock;
  std::map<std::string, Channel> m_Channels;
  std::atomic<int> m_nConnectors{0};
};

}  // namespace ZPRRelay::Testing
