#pragma once
// How the graph's network filters reach the network: a provider receives frames of one kind for
// a receive source and sends blocks for the sender.
#include <cstdint>
#include <memory>

#include "deskviewer/Engine/ConnectionParams.h"
#include "deskviewer/Engine/ViewerObserver.h"
#include "deskviewer/Engine/ZprSource.h"
#include "platform/sync/Event.h"

namespace DeskViewer {

// Results of the providers' Receive and Send.
inline constexpr int kProviderDone = 0;
inline constexpr int kProviderNoBuffer = -1;
inline constexpr int kProviderNoLength = -2;
inline constexpr int kProviderReceiveFailed = -3;
inline constexpr int kProviderSendFailed = -2;

class CMediaProvider {
 public:
  CMediaProvider(const CConnectionParams* params, std::shared_ptr<platform::Event> event,
                 ObserverRef observer)
      : m_pParams(params != nullptr ? params->Clone() : nullptr),
        m_pEvent(std::move(event)),
        m_pObserver(std::move(observer)) {}
  virtual ~CMediaProvider() = default;
  // length: the buffer's capacity in, the frame's length out.
  virtual int Receive(uint8_t* buffer, uint32_t* length, int* key, platform::Event* stop) = 0;
  virtual int Send(const uint8_t* data, uint32_t length, int flag) = 0;
  virtual void SelectInput(int input) = 0;

 protected:
  std::unique_ptr<CConnectionParams> m_pParams;
  std::shared_ptr<platform::Event> m_pEvent;
  ObserverRef m_pObserver;
};

// Forwards to the relay source that was the process's when the provider was made.
class CZPRProvider : public CMediaProvider {
 public:
  CZPRProvider(const CConnectionParams* params, std::shared_ptr<platform::Event> event, ObserverRef observer);
  int Receive(uint8_t* buffer, uint32_t* length, int* key, platform::Event* stop) override;
  int Send(const uint8_t* data, uint32_t length, int flag) override;
  void SelectInput(int input) override;

 private:
  int m_nMediaType;  // kMediaSound for the sound chains, else kMediaVideo
  std::shared_ptr<CZPRSource> m_pRelaySource;
};

}  // namespace DeskViewer
