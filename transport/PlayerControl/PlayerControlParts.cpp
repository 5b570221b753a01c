/*
 * Builds the packet a connection opens with, starts the drawing thread, stores the newest picture
 * and carries out the sound commands. Pictures go from the loader through Take into buffers
 * guarded by one lock, and the counter that Take moves tells the drawing thread to redraw. The
 * menu functions share the command ids that RunPlayerSoundCommand later receives.
 */
#include "transport/PlayerControl/PlayerControlParts.h"

#include <cstdlib>

#include "codecs/Image/DibHeader.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"

namespace Transport {

using namespace platform;

std::unique_ptr<CFramePacket> MakePlayerConnectPacket(const std::string& userName, const std::string& password,
                                                      int bandwidth, int bufferAlg, const std::string& channel,
                                                      const std::string& referenceKey) {
  auto packet = std::make_unique<CFramePacket>(kNetworkVersion);
  packet->AddItem(new CTextPairItem(userName.c_str(), password.c_str(), nullptr, 0));
  packet->AddItem(new CBufferItem(0, nullptr, 0, nullptr, 0));
  // Nothing is checked here: the casts rely on numbers already within the property limits, as an
  // algorithm of 256 would go out as 0.
  packet->AddItem(new CBandwidthItem(static_cast<uint32_t>(bandwidth), static_cast<uint8_t>(bufferAlg)));
  packet->AddItem(new CStreamsProtocolItem(channel.c_str(), referenceKey.c_str()));
  return packet;
}

bool StartPlayerDrawing(std::unique_ptr<CPeriodicThread>* thread, IPeriodicClient* client) {
  if (*thread) return true;
  auto started = std::make_unique<CPeriodicThread>(client, kPlayerDrawingRate);
  // A thread that fails to start is destroyed here and *thread stays null, so a later call can try
  // again.
  if (!started->Start()) return false;
  *thread = std::move(started);
  return true;
}

bool PlayerFrame::Take(CLoader& loader, int width, int height) {
  // DIB rows are padded to four bytes: 10 pixels take 32 bytes, not 30, so 10 by -10 needs 320.
  const size_t needed =
      static_cast<size_t>(Codecs::DibStride24(width)) * static_cast<size_t>(std::abs(height));
  std::lock_guard<std::mutex> hold(m_lock);
  // The buffer never shrinks here, so m_length, not its size, tells how much the current picture
  // fills.
  if (m_bits.size() < needed) m_bits.resize(needed);
  if (!m_header) m_header = std::make_unique<uint8_t[]>(CLoader::kHeaderSize);
  if (!loader.GetFrame(m_bits.data(), static_cast<int>(needed), m_header.get(), nullptr)) return false;
  m_length = needed;
  // Readers see the count without the lock, but WithPicture then waits for it until Take has
  // finished.
  ++m_counter;
  return true;
}

void PlayerFrame::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_bits.clear();
  // clear() alone would keep the capacity allocated.
  m_bits.shrink_to_fit();
  m_length = 0;
  m_header.reset();
}

bool PlayerFrame::HasPicture() {
  std::lock_guard<std::mutex> hold(m_lock);
  return !m_bits.empty() && m_header;
}

void AppendPlayerSoundItems(HMENU menu) {
  AppendMenu(menu, MF_STRING, kPlayerMuteCommand, "&Mute");
  AppendMenu(menu, MF_STRING, kPlayerVolumeUpCommand, "Volume &Up");
  AppendMenu(menu, MF_STRING, kPlayerVolumeDownCommand, "Volume &Down");
}

void EnablePlayerSoundItems(HMENU menu, bool connected) {
  const UINT state = MF_BYCOMMAND | (connected ? MF_ENABLED : MF_GRAYED);
  for (UINT item : {kPlayerMuteCommand, kPlayerVolumeUpCommand, kPlayerVolumeDownCommand})
    EnableMenuItem(menu, item, state);
}

bool RunPlayerSoundCommand(UINT command, CLoader& loader, HMENU menu, int* mute) {
  if (command == kPlayerMuteCommand) {
    *mute = !*mute;
    loader.SetMute(*mute);
    // Without a menu the mute still changes; only the tick is skipped.
    if (menu) CheckMenuItem(menu, kPlayerMuteCommand, MF_BYCOMMAND | (*mute ? MF_CHECKED : MF_UNCHECKED));
  } else if (command == kPlayerVolumeUpCommand) {
    loader.VolumeUp();
  } else if (command == kPlayerVolumeDownCommand) {
    loader.VolumeDown();
  } else {
    return false;
  }
  return true;
}

}  // namespace Transport
