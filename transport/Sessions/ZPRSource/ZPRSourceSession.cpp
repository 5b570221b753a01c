#include "transport/Sessions/ZPRSource/ZPRSourceSession.h"

#include <cstring>

#include "shared/LogHook.h"
#include "shared/Memory.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"

namespace Transport {
namespace {

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The frame item of a received relay frame; null when the frame carries no media bytes (or no
// memory was left, which the next frame may find again).
CFrameItem* MakeFrameItem(const ReceivedFrame& frame) {
  const int key = static_cast<int>(frame.keyFlag);
  if (frame.pictureFlag) {
    if (frame.length == 0) return nullptr;
    return new (std::nothrow) CVideoFrameItem(frame.payload, frame.length, key, 0);
  }
  const int length = frame.length - CZPRSourceSession::kSoundHeaderSize;
  if (length <= 0) return nullptr;
  return new (std::nothrow)
      CAudioFrameItem(frame.payload + CZPRSourceSession::kSoundHeaderSize, length, key, 0);
}

}  // namespace

CZPRSourceSession::CZPRSourceSession(IUploaderLink* uploader, IPlayerSite* site, const char* address,
                                     const char* user, const char* password, const char* channel,
                                     const platform::Event* stop, CFramePacket* connectPacket, int viewFlag,
                                     const RelayLimits& limits)
    : CSession(uploader, site, 0, connectPacket, kNetworkVersion),
      m_Address(OrEmpty(address)),
      m_User(OrEmpty(user)),
      m_Password(OrEmpty(password)),
      m_Channel(OrEmpty(channel)),
      m_pStop(stop),
      m_bView(viewFlag),
      m_Limits(limits) {
  m_bConnected = Open();
}

CZPRSourceSession::~CZPRSourceSession() = default;

int CZPRSourceSession::Open() {
  m_bFormatsPending = 1;
  if (m_pZPRSource) return m_ErrorText.Format("Internal error 1."), 0;
  if (m_Address.empty()) return m_ErrorText.Format("Internal error 2."), 0;
  m_pZPRSource = std::make_unique<CZPRSource>(m_bView, m_Limits);
  const int opened =
      m_pZPRSource->Open(m_User.c_str(), m_Password.c_str(), m_Channel.c_str(), m_Address.c_str(), m_pStop);
  if (opened != 0) {
    // A failed connection goes at once, so that a later open starts afresh.
    m_pZPRSource.reset();
    if (opened == CZPRSource::kUnsafeText)
      return m_ErrorText.Format(
                 "Can't call. User name, password and channel may not hold quotes or control characters."),
             0;
    return m_ErrorText.Format("Can't call."), 0;
  }
  NotifySenderConnected();
  ClearError();
  return 1;
}

bool CZPRSourceSession::SendFrame(CFramePacket* packet, const platform::Event*) {
  if (!m_pZPRSource) return m_ErrorText.Format("ZPR message was not opened."), false;
  if (packet == nullptr) return true;
  // A packet may carry a picture and a sound frame: each goes out as a relay frame of its own, in
  // the packet's order, so that no sound is lost beside a picture.
  for (int i = 0; i < packet->GetCount(); ++i) {
    const CFrameItem* item = packet->GetItem(i);
    if (item == nullptr) continue;
    if (item->GetType() == kItemVideoFrame) {
      const auto* video = static_cast<const CMediaFrameItem*>(item);
      // A picture payload goes out unchanged: only sound payloads are marked.
      uint8_t* payload = const_cast<uint8_t*>(video->GetData());
      if (m_pZPRSource->SendFrame(payload, video->GetLength(), static_cast<uint32_t>(video->GetTime()), 1) <
          0)
        return false;
    } else if (item->GetType() == kItemAudioFrame) {
      if (!SendSound(item)) return false;
    }
  }
  return true;
}

int CZPRSourceSession::SendSound(const CFrameItem* item) {
  const auto* audio = static_cast<const CMediaFrameItem*>(item);
  const int length = audio->GetLength();
  const int size = length + kSoundHeaderSize;
  Shared::MemPtr<uint8_t> buffer(static_cast<uint8_t*>(Shared::MemAlloc(size, true)));
  if (!buffer) return 0;
  if (length > 0 && audio->GetData() != nullptr)
    std::memcpy(buffer.get() + kSoundHeaderSize, audio->GetData(), length);
  Shared::LogFrameScope("m_pZPRSource->SendFrame");
  Shared::LogLine("m_llTimeStart = %u.\n", static_cast<uint32_t>(audio->GetTime()));
  const int sent = m_pZPRSource->SendFrame(buffer.get(), size, static_cast<uint32_t>(audio->GetTime()), 0);
  return sent >= 0 ? 1 : 0;
}

int CZPRSourceSession::GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) {
  packet.reset();
  if (!m_pZPRSource) return m_ErrorText.Format("ZPR message was not opened."), kNotOpen;
  if (!m_pFrame) m_pFrame.reset(new (std::nothrow) ReceivedFrame);
  if (!m_pFrame) return m_ErrorText.Format("GetFrame. Out of memory."), kNoMemory;
  // A frame with nothing to show (a time stamp alone, a sound frame no longer than its header) is
  // skipped, as the desktop viewer skips it: the relay forwards frame bodies unchanged. Each turn
  // waits for a frame of the relay's, bounded as every receive is.
  std::unique_ptr<CFrameItem> item;
  while (!item) {
    if (stop != nullptr && stop->IsSet())
      return m_ErrorText.Format("GetFrame. Can't get ZPR frame."), kNoFrame;
    if (m_pZPRSource->ReceiveFrame(m_pFrame.get()) < 0)
      return m_ErrorText.Format("GetFrame. Can't get ZPR frame."), kNoFrame;
    item.reset(MakeFrameItem(*m_pFrame));
  }
  auto made = std::unique_ptr<CFramePacket>(new (std::nothrow) CFramePacket(kNetworkVersion));
  if (!made) return m_ErrorText.Format("GetFrame. Out of memory."), kNoMemory;
  if (m_bFormatsPending) {
    m_bFormatsPending = 0;
    auto video =
        std::make_unique<CVideoFormatItem>(kVideoType, kVideoWidth, kVideoHeight, nullptr, 0, 0, kVideoExtra);
    if (made->AddItem(video) != 1) return kVideoFormatNotAdded;
    auto audio = std::make_unique<CAudioFormatItem>(kAudioType, 0);
    if (made->AddItem(audio) != 1) return kAudioFormatNotAdded;
  }
  if (made->AddItem(item) != 1) return kFrameNotAdded;
  packet = std::move(made);
  return 0;
}

int CZPRSourceSession::SendInput(const char* text) {
  if (!m_pZPRSource) return kNoConnection;
  return m_pZPRSource->SendInput(text);
}

}  // namespace Transport
