// The loader's refresh step: one frame packet from the session turned into a decoded picture and
// sound block, and the owner's copies of them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codecs/Image/DibHeader.h"
#include "platform/core/Clock.h"
#include "transport/Loader/LoaderCore.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/Base/Session.h"

namespace Transport {
namespace {

constexpr int kPixelKindRgb24 = 3;

}  // namespace

CLoader::RefreshResult LoaderCore::Refresh() {
  if (IsClosing()) return CLoader::kRefreshStopped;
  CSession* session = nullptr;
  int seekCount = 0;
  {
    platform::ScopedLock hold(m_mainLock);
    session = m_session.get();
    seekCount = m_seekCount;
  }
  if (session == nullptr) {
    platform::ScopedLock hold(m_mainLock);
    m_ErrorText.Format("Refresh. Internal error 1.");
    return CLoader::kRefreshNoSession;
  }
  // The session lives until this thread closes it, so its blocking read runs outside the lock.
  std::unique_ptr<CFramePacket> packet;
  if (session->GetFrame(packet, m_disconnect.get()) != 0) {
    bool lastPicture = false;
    int width = 0;
    int height = 0;
    {
      platform::ScopedLock hold(m_mainLock);
      session->GetError().FormatWithCode(CLoader::kErrorEndOfStream, "End of stream.");
      // A seek that came while the session read belongs after this end: the next refresh reads
      // from the seek's place.
      m_endSeekCount = seekCount;
      // No picture came at or after the last seek's target: the last one before it is the
      // clip's last picture, and the seek lands on it.
      if (!m_pictureSinceSeek && m_pictureBits && m_seekCount == seekCount) {
        m_newPicture = 1;
        m_pictureSinceSeek = 1;
        lastPicture = true;
        width = m_videoWidth;
        height = m_videoHeight;
      }
    }
    if (lastPicture && m_site && !IsClosing()) m_site->OnLoadedVideo(width, height);
    return CLoader::kRefreshEndOfStream;
  }
  if (!packet) return CLoader::kRefreshParseError;
  if (m_disconnect->IsSet()) return CLoader::kRefreshStopped;
  {
    platform::ScopedLock hold(m_mainLock);
    // A picture decoded before a seek's target stays until a later one replaces it.
    if (m_pictureSinceSeek) FreePicture();
  }
  const int count = packet->GetCount();
  if (count < 0) {
    platform::ScopedLock hold(m_mainLock);
    m_ErrorText.Format("Refresh. Frame parse error.");
    return CLoader::kRefreshParseError;
  }
  for (int i = 0; i < count; ++i) {
    CFrameItem* item = packet->GetItem(i);
    if (item == nullptr) {
      platform::ScopedLock hold(m_mainLock);
      m_ErrorText.Format("Refresh. Frame parse error 2.");
      return CLoader::kRefreshMissing;
    }
    const int type = item->GetType();
    if (type == kItemNoAccess && m_site) m_site->OnNoAccess(-1);
    if (type == kItemNoAccessCode && m_site)
      m_site->OnNoAccess(static_cast<int>(static_cast<const CIntItem*>(item)->m_value));
    CLoader::RefreshResult result = CLoader::kRefreshOk;
    int stats[3] = {};
    int width = 0;
    int height = 0;
    const uint8_t* pcm = nullptr;
    int pcmLength = 0;
    {
      platform::ScopedLock hold(m_mainLock);
      // The session was sought while this packet was read: its frames belong before the seek.
      if (m_seekCount != seekCount && (type == kItemVideoFrame || type == kItemAudioFrame)) continue;
      m_announcedLength = 0;
      result = HandleItem(item);
      // The decoder keeps its block until this thread decodes again, so it stays valid unlocked.
      pcm = m_announcedPcm;
      pcmLength = m_announcedLength;
      stats[0] = static_cast<int>(m_videoStats.GetFrameRate());
      stats[1] = static_cast<int>(m_videoStats.GetBitRate());
      stats[2] = static_cast<int>(m_audioMeter.GetBitRate());
      width = m_videoWidth;
      height = m_videoHeight;
    }
    if (result != CLoader::kRefreshOk) return result;
    // Outside the main lock, as every other site call: an owner that takes its own lock here
    // while another thread holds that lock and seeks the loader would otherwise deadlock.
    if (m_site && pcmLength > 0) m_site->OnLoadedAudio(pcm, pcmLength);
    if (m_site && (type == kItemVideoFrame || type == kItemAudioFrame)) {
      if (IsClosing()) return CLoader::kRefreshStopped;
      if (type == kItemVideoFrame) m_site->OnLoadedVideo(width, height);
      m_site->OnStats(stats[0], stats[1], stats[2]);
    }
  }
  packet.reset();
  if (m_disconnect->IsSet()) return CLoader::kRefreshStopped;
  m_requests->Post(kRefresh);
  return CLoader::kRefreshOk;
}

CLoader::RefreshResult LoaderCore::HandleItem(CFrameItem* item) {
  switch (item->GetType()) {
    case kItemAudioFormat: return HandleAudioFormat(item);
    case kItemAudioFrame: return HandleAudioFrame(item);
    case kItemVideoFormat: return HandleVideoFormat(item);
    case kItemVideoFrame: return HandleVideoFrame(item);
    default: return CLoader::kRefreshOk;
  }
}

CLoader::RefreshResult LoaderCore::HandleAudioFormat(const CFrameItem* item) {
  const auto* format = static_cast<const CAudioFormatItem*>(item);
  m_waveOut.reset();
  if (m_bSoundOutput) {
    void* window = m_site ? m_site->GetWindow() : nullptr;
    m_waveOut = m_factories.waveOut ? m_factories.waveOut(window) : nullptr;
    if (!m_waveOut) {
      m_ErrorText.Format("Refresh. Out of memory.");
      return CLoader::kRefreshNoWaveOut;
    }
    m_waveOut->Start();
  }
  if (format->m_audioType != m_audioType) {
    m_audioDecoder.reset();
    m_audioType = format->m_audioType;
  }
  if (m_audioType < 1 || m_audioType > 8) {
    m_ErrorText.Format("Refresh. Unknown audio type.");
    return CLoader::kRefreshUnknownType;
  }
  if (m_factories.audioTypeCheck) {
    const char* text = nullptr;
    const int refused = m_factories.audioTypeCheck(m_audioType, &text);
    if (refused != CLoader::kRefreshOk) {
      m_ErrorText.Format("%s", text ? text : "Refresh. Unknown audio type.");
      return static_cast<CLoader::RefreshResult>(refused);
    }
  }
  return CLoader::kRefreshOk;
}

CLoader::RefreshResult LoaderCore::HandleAudioFrame(const CFrameItem* item) {
  const auto* frame = static_cast<const CAudioFrameItem*>(item);
  if (!m_audioDecoder) {
    if (m_audioType >= 1 && m_audioType <= 8 && m_factories.audioDecoder)
      m_audioDecoder = m_factories.audioDecoder(m_audioType, m_nMode == kModeVideoMail ? 1 : 0);
    if (!m_audioDecoder) {
      m_ErrorText.Format("Refresh. Out of memory.");
      return CLoader::kRefreshMissing;
    }
  }
  m_audioMeter.BeginFrame();
  m_pendingAudio = 0;
  const int decoded = m_audioDecoder->Decode(frame->GetData(), frame->GetLength());
  if (m_requests->Stopping()) return CLoader::kRefreshStopped;
  if (decoded < 0) {
    m_ErrorText.Format("Refresh. Can't decompress audio.");
    return CLoader::kRefreshDecodeFailed;
  }
  m_audioMeter.EndFrame(frame->GetLength());
  // Sound from before a seek's target is decoded, so that the decoder goes on from it, but not
  // played.
  if (frame->GetTime() < m_showFromMs) return CLoader::kRefreshOk;
  m_pendingAudio = decoded;
  m_audioTime = frame->GetTime();
  if (m_bSoundOutput && !m_bMute && m_waveOut) m_waveOut->Write(m_audioDecoder->GetPcmBuffer(), decoded);
  m_announcedPcm = m_audioDecoder->GetPcmBuffer();
  m_announcedLength = decoded;
  return CLoader::kRefreshOk;
}

CLoader::RefreshResult LoaderCore::HandleVideoFormat(const CFrameItem* item) {
  const auto* format = static_cast<const CVideoFormatItem*>(item);
  if (format->m_videoType != m_videoType) {
    m_videoDecoder.reset();
    m_keyFrameSeen = 0;
    m_videoType = format->m_videoType;
  }
  if (m_videoType < 1 || m_videoType > 9) {
    m_ErrorText.Format("Refresh. Unknown video type.");
    return CLoader::kRefreshUnknownType;
  }
  // The height travels as a signed 16-bit number (negative for pictures stored top-down).
  const auto width = static_cast<int16_t>(format->m_width);
  const auto height = static_cast<int16_t>(format->m_height);
  if (width < 1 || width > CLoader::kMaxPictureSide || height == 0 ||
      std::abs(height) > CLoader::kMaxPictureSide) {
    m_ErrorText.Format("Refresh. Invalid picture size %d x %d.", width, height);
    return CLoader::kRefreshBadPictureSize;
  }
  if (width != m_videoWidth || height != m_videoHeight) {
    m_videoWidth = width;
    m_videoHeight = height;
    m_videoDecoder.reset();
    m_keyFrameSeen = 0;
  }
  return CLoader::kRefreshOk;
}

CLoader::RefreshResult LoaderCore::HandleVideoFrame(const CFrameItem* item) {
  const auto* frame = static_cast<const CVideoFrameItem*>(item);
  if (!m_videoDecoder) {
    if (m_videoWidth == 0) {
      // No video format item has announced a size yet.
      m_ErrorText.Format("Refresh. Unknown video type.");
      return CLoader::kRefreshMissing;
    }
    Shared::CErrorText why;
    // Wavelet frames carry their words most significant byte first, as the capture side's
    // encoder writes them, whichever way they came: from a relay, a clip, a stream server or a
    // datagram sender. Only a camera station on a modem line sends its words least significant
    // byte first (its frame number in byte 0, its key flag in bit 7 of byte 3).
    const int wordSwap = m_nMode == kModeModem ? 0 : 1;
    if (m_factories.videoDecoder)
      m_videoDecoder = m_factories.videoDecoder(m_videoType, m_videoWidth, m_videoHeight, wordSwap, why);
    if (!m_videoDecoder) {
      if (why.GetText()[0] != '\0')
        m_ErrorText.Format("%s", why.GetText());
      else if (m_videoType == 3)
        m_ErrorText.Format("Refresh. Out of memory 2.");
      else if (m_videoType >= 1 && m_videoType <= 9)
        m_ErrorText.Format("Refresh. Out of memory 3.");
      else
        m_ErrorText.Format("Refresh. Unknown video type.");
      return CLoader::kRefreshMissing;
    }
  }
  if (!frame->IsKeyFrame() && !m_keyFrameSeen)
    return CLoader::kRefreshOk;  // dropped until the first key frame
  m_keyFrameSeen = 1;
  m_newPicture = 0;
  // A second video frame in one packet replaces the first picture.
  FreePicture();
  const int result = DecodeAndPresent(frame->GetData(), frame->GetLength(), frame->IsKeyFrame() ? 1 : 0);
  if (m_requests->Stopping()) return CLoader::kRefreshStopped;
  if (result < 0) {
    m_ErrorText.Format("Refresh. Can't decompress video.");
    return CLoader::kRefreshDecodeFailed;
  }
  if (result == kPresentRefused) {
    // A frame the decoder could not take leaves its reference behind: wait for the next key frame.
    m_keyFrameSeen = 0;
    return CLoader::kRefreshOk;
  }
  m_pictureTime = frame->GetTime();
  // A picture from before a seek's target only leads up to the ones after it.
  m_newPicture = m_pictureTime >= m_showFromMs ? 1 : 0;
  if (m_newPicture) m_pictureSinceSeek = 1;
  return CLoader::kRefreshOk;
}

LoaderCore::PresentResult LoaderCore::DecodeAndPresent(const uint8_t* data, int length, int keyFlag) {
  m_videoStats.BeginFrame();
  if (!m_videoDecoder || data == nullptr) return kPresentNoInput;
  if (m_pictureBits) return kPresentPictureHeld;
  if (m_pictureHeader) return kPresentHeaderHeld;
  const int width = m_videoWidth;
  const int rows = std::abs(static_cast<int>(m_videoHeight));
  // Zeroed, so that no byte of an earlier allocation can ever be shown.
  Shared::MemPtr<uint8_t> work(
      static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(width) * rows * 4, true)));
  if (!work) {
    m_ErrorText.Format("Out of memory.");
    return kPresentNoWorkPicture;
  }
  if (!m_videoDecoder->Decode(data, work.get(), length, 0, static_cast<uint8_t>(keyFlag)))
    return kPresentRefused;
  const int stride = Codecs::DibStride24(width);
  Shared::MemPtr<uint8_t> bits(
      static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(stride) * rows, true)));
  if (!bits) {
    m_ErrorText.Format("Out of memory.");
    return kPresentNoBits;
  }
  Shared::MemPtr<uint8_t> header(static_cast<uint8_t*>(Shared::MemAlloc(CLoader::kHeaderSize, true)));
  if (!header) return kPresentNoHeader;
  m_videoStats.EndFrame(length, work.get(), width, -rows, kPixelKindRgb24);
  const bool topDown = m_videoDecoder->IsTopDown() != 0;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int row = 0; row < rows; ++row)
    std::memcpy(bits.get() + static_cast<size_t>(row) * stride, work.get() + row * rowBytes, rowBytes);
  // Drawn into the bitmap rows, whose 4-byte row padding the font expects for any width.
  DrawElapsedTime(bits.get(), width, rows, topDown);
  Codecs::WriteDibHeader24(header.get(), width, topDown ? -rows : rows);
  m_pictureBits = std::move(bits);
  m_pictureHeader = std::move(header);
  m_pictureSize = stride * rows;
  return kPresented;
}

// The play time as hh:mm:ss, upright in the bottom-right corner of the displayed picture: the
// font moves text that would run past the edges back inside.
void LoaderCore::DrawElapsedTime(uint8_t* picture, int width, int rows, bool topDown) {
  if (!m_timeFont || !m_timeFont->IsLoaded()) return;
  const uint32_t elapsed = (platform::GetTickCount() - m_playBase) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", elapsed / 3600, elapsed / 60 % 60, elapsed % 60);
  // Bottom-up pictures keep the displayed bottom in their first rows.
  m_timeFont->DrawText(picture, width, topDown ? -rows : rows, width, topDown ? rows : 0, text,
                       kPixelKindRgb24);
}

void LoaderCore::FreePicture() {
  m_pictureBits.reset();
  m_pictureHeader.reset();
  m_pictureSize = 0;
}

bool LoaderCore::GetFrame(uint8_t* bits, int size, uint8_t* header, int64_t* time) {
  platform::ScopedLock hold(m_mainLock);
  if (!m_pictureBits || !m_newPicture) return false;
  m_newPicture = 0;
  if (size != m_pictureSize) {
    m_ErrorText.Format("GetFrame. Invalid buffer.");
    return false;
  }
  if (bits == nullptr || header == nullptr) {
    m_ErrorText.Format("GetFrame. Invalid argument.");
    return false;
  }
  std::memcpy(bits, m_pictureBits.get(), static_cast<size_t>(m_pictureSize));
  std::memcpy(header, m_pictureHeader.get(), CLoader::kHeaderSize);
  if (time != nullptr) *time = m_pictureTime;
  return true;
}

bool LoaderCore::GetFrameAudio(uint8_t** buffer, int* capacity, int* length, int64_t* time) {
  if (buffer == nullptr || capacity == nullptr) return false;
  platform::ScopedLock hold(m_mainLock);
  if (!m_audioDecoder || m_audioDecoder->GetPcmBuffer() == nullptr || m_pendingAudio <= 0) return false;
  if (*capacity < m_pendingAudio || *buffer == nullptr) {
    Shared::MemFree(*buffer);
    *capacity = 0;
    *buffer = static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(m_pendingAudio), false));
    if (*buffer == nullptr) {
      m_ErrorText.Format("GetFrameAudio. Out of memory.");
      return false;
    }
    *capacity = m_pendingAudio;
  }
  std::memcpy(*buffer, m_audioDecoder->GetPcmBuffer(), static_cast<size_t>(m_pendingAudio));
  if (length != nullptr) *length = m_pendingAudio;
  if (time != nullptr) *time = m_audioTime;
  m_pendingAudio = 0;
  return true;
}

}  // namespace Transport
