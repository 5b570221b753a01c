/*
 * Dials a camera station through the modem link and hands its frames to the loader as packets. The
 * constructor dials at once, while the call itself is set up later. Driver threads only append
 * call states to a queue under a lock; the thread that calls GetFrame drains that queue before
 * each fetch, so OnConnected, SendRate and the end of the call are handled there. Without a link,
 * GetFrame and SendInput fail at once.
 */
#include "transport/Modem/ModemSession.h"

#include <new>

#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"

namespace Transport {

CModemSession::CModemSession(IUploaderLink* uploader, IPlayerSite* site, const char* params,
                             platform::Event* stop, CFramePacket* connectPacket, const ModemTimings& timings)
    : CSession(uploader, site, 0, connectPacket, kNetworkVersion),
      m_params(Shared::DuplicateString(params)),
      m_stop(stop),
      m_timings(timings) {
  m_bConnected = Open();
}

CModemSession::~CModemSession() { m_link.reset(); }

bool CModemSession::SendFrame(CFramePacket*, const platform::Event*) {
  m_ErrorText.Format("SendFrame. ZPR not implemented.");
  return false;
}

int CModemSession::Open() {
  m_formatPending = 1;
  if (m_link) {
    m_ErrorText.Format("Internal error 1.");
    return 0;
  }
  if (!m_params) {
    m_ErrorText.Format("Internal error 2.");
    return 0;
  }
  m_frame.reset(new (std::nothrow) ModemFrame);
  m_link.reset(new (std::nothrow) CModemLink(this, m_timings));
  if (!m_link || !m_frame) {
    m_link.reset();
    m_ErrorText.Format("Can't create ZPR object.");
    return 0;
  }
  // Success means only that dialling began. On failure the link is dropped, so that a later
  // GetFrame returns kNotOpened instead of waiting for a call.
  if (m_link->Open(m_params.get(), m_stop) != 0) {
    m_link.reset();
    m_ErrorText.Format("Can't call.");
    return 0;
  }
  NotifySenderConnected();
  ClearError();
  return 1;
}

int CModemSession::SendInput(const char* text) {
  if (!m_link) return kNoLink;
  return m_link->SendInput(text);
}

void CModemSession::OnCallState(int state) {
  std::lock_guard<std::mutex> hold(m_stateLock);
  if (m_states.size() == kMaxQueuedStates) m_states.pop_front();
  m_states.push_back(state);
}

bool CModemSession::TakeCallStates() {
  std::deque<int> states;
  {
    std::lock_guard<std::mutex> hold(m_stateLock);
    // Swapping empties the queue under the lock and leaves the handling outside it, so the wait in
    // SendRate does not hold up a reporting driver thread.
    states.swap(m_states);
  }
  // Dialling, connected and idle in one batch set m_callBegun, start the station, then set
  // m_callEnded and yield false; a lone idle yields true.
  for (int state : states) {
    switch (state) {
      case kModemConnected:
        m_callBegun = true;
        if (m_pPlayerSite != nullptr) m_pPlayerSite->OnConnected();
        m_link->SendRate();
        break;
      case kModemIdle:
      case kModemClosed:
        // Idle or closed before any call began is the modem settling, not a call ending.
        if (m_callBegun) m_callEnded = true;
        break;
      default:  // dialling, answering, ringing
        m_callBegun = true;
        break;
    }
  }
  return !m_callEnded;
}

int CModemSession::GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) {
  packet.reset();
  if (!m_link) {
    m_ErrorText.Format("ZPR message was not opened.");
    return kNotOpened;
  }
  for (;;) {
    if (!TakeCallStates()) {
      m_ErrorText.Format("Call ended.");
      return kCallEnded;
    }
    const int result = m_link->ReceiveFrame(m_frame.get());
    if (result == CModemLink::kFrameReceived) break;
    if (result < 0) {
      m_ErrorText.Format("GetFrame. Can't get ZPR frame.");
      return kLinkFailed;
    }
    // A silence, a gap or a bad block gives a positive result and just goes round again, unless
    // either stop event is set.
    if ((stop != nullptr && stop->IsSet()) || (m_stop != nullptr && m_stop->IsSet())) return kStopped;
  }

  std::unique_ptr<CVideoFormatItem> format;
  if (m_formatPending) {
    format.reset(new (std::nothrow) CVideoFormatItem(kVideoType, kWidth, kHeight, nullptr, 0, 0, kBitRate));
    m_formatPending = 0;
  }
  std::unique_ptr<CVideoFrameItem> frame(
      new (std::nothrow) CVideoFrameItem(m_frame->payload, m_frame->length, m_frame->key != 0 ? 1 : 0, 0));
  // A length that differs from the frame's counts as a failed item too.
  if (!frame || frame->GetLength() != m_frame->length) return kNoFrameItem;
  frame->SetTime(0);
  std::unique_ptr<CFramePacket> made(new (std::nothrow) CFramePacket(kNetworkVersion));
  if (!made) {
    m_ErrorText.Format("GetFrame. Out of memory.");
    return kNoPacket;
  }
  if (format) {
    if (!made->AddItem(format)) return kFormatNotAdded;
  }
  if (!made->AddItem(frame)) return kFrameNotAdded;
  packet = std::move(made);
  return 0;
}

}  // namespace Transport
