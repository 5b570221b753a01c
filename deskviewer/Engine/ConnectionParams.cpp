/*
 * Builds the two fixed media formats and the parameters a media chain connects with. The parameter
 * object is either wholly filled or left at its defaults, and Clone gives each holder its own
 * copy.
 */
#include "deskviewer/Engine/ConnectionParams.h"

#include <new>

#include "deskviewer/Engine/MediaFormat.h"

namespace DeskViewer {

MediaFormat SiteStreamFormat() {
  MediaFormat format;
  format.valid = 1;
  format.width = 160;
  format.height = 120;
  format.flags = kFormatHasVideo | kFormatHasSound;
  format.videoType = kViewerMediaType;
  format.audioType = kViewerMediaType;
  format.rate = 1200;
  return format;
}

MediaFormat TalkBackFormat() {
  MediaFormat format;
  format.flags = kFormatHasSound;
  format.audioType = kViewerMediaType;
  format.rate = 2400;
  return format;
}

CViewerConnectionParams::CViewerConnectionParams(const char* host, const char* user, const char* password,
                                                 const char* channel, int port_, int mediaType_,
                                                 int bandwidth_, int notTcp_, int sound_, int bufferTime_,
                                                 int startAsTcpClient_) {
  // Returning here leaves m_bFilled false, which is what makes the text getters return null. An
  // empty string counts as given; a null pointer does not.
  if (host == nullptr || user == nullptr || password == nullptr) return;
  m_bFilled = true;
  m_strHost = host;
  m_strUser = user;
  m_strPassword = password;
  // A std::string must not be assigned a null pointer, hence the empty text.
  m_strChannel = channel != nullptr ? channel : "";
  port = port_;
  mediaType = mediaType_;
  bandwidth = bandwidth_;
  notTcp = notTcp_;
  sound = sound_;
  bufferTime = bufferTime_;
  startAsTcpClient = startAsTcpClient_;
}

std::unique_ptr<CConnectionParams> CViewerConnectionParams::Clone() const {
  // The copy also allocates its strings, so running out of memory there gives null too.
  try {
    return std::unique_ptr<CConnectionParams>(new CViewerConnectionParams(*this));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace DeskViewer
