/*
 * Supplies the loader with the handheld's factories for sessions, decoders and sound output. The
 * session factory takes video-mail requests only and gives the session a fetch function that loads
 * the message from the translator. The translator's URL and the message-box hook sit in one shared
 * TranslatorAddress: CPocketLoader's setters write it and the session factory reads it, both under
 * its lock. Each session gets its own copy of the two, so a change reaches the sessions made after
 * it.
 */
#include "rv_pocket/Control/PocketLoader.h"

#include <memory>
#include <utility>

#include "platform/core/Utf16.h"
#include "rv_pocket/Sound/PlayerSpeechDecoder.h"
#include "rv_pocket/VMail/VMailMessage.h"
#include "transport/Sessions/VideoMail/VMailSession.h"
#include "transport/WaveOut/AudioOutput.h"
#include "transport/WaveOut/WaveOutDevice.h"
#include "transport/WaveOut/WaveOutThread.h"

namespace RvPocket {
namespace {

// What the handheld video-mail session always asks the translator for.
constexpr int kRequestKind = 5;
constexpr int kRequestBitRate = 56600;
constexpr int kRequestWidth = 160;
constexpr int kRequestHeight = 120;
constexpr int kRequestFlags = 0;

// Video types the handheld decodes: 1, 2 and 4 to 8.
bool HandheldVideoType(int type) { return type >= 1 && type <= 8 && type != 3; }

// Returns null with the reason in why for a mode other than video mail; r is then left untouched,
// its packet included.
std::unique_ptr<Transport::CSession> MakeHandheldSession(const std::shared_ptr<TranslatorAddress>& translator,
                                                         Transport::LoaderSessionRequest& r,
                                                         Shared::CErrorText& why) {
  if (r.mode != Transport::kModeVideoMail) {
    why.Format("%s", kNoSessionText);
    return nullptr;
  }
  std::u16string url;
  MessageBoxHook showMessage;
  {
    // Both values are copied under one hold of the lock, which is released before the session is
    // built, so no download runs while a setter waits.
    std::lock_guard<std::mutex> hold(translator->lock);
    url = translator->url;
    showMessage = translator->showMessage;
  }
  // A std::string cannot be built from a null pointer, so absent texts become "". These copies
  // also free the fetch function from the request's pointers.
  const std::string source = r.source ? r.source : "";
  const std::string uin = r.videoMailFirst ? r.videoMailFirst : "";
  const std::string uid = r.videoMailSecond ? r.videoMailSecond : "";
  // Captures by value, since the session keeps this function beyond the present call.
  auto fetch = [url, source, uin, uid, showMessage](Transport::CVMailMessage& message,
                                                    Transport::VMailProgress progress, void* userData,
                                                    const platform::Event*, std::string& reason) {
    CVMailMessage handheld;
    handheld.SetMessageBox(showMessage);
    // The converted texts are temporaries, so the pointers passed here are good only until the
    // call returns.
    const int loaded = handheld.LoadFromTranslator(
        url.c_str(), kRequestKind, kRequestBitRate, kRequestWidth, kRequestHeight, kRequestFlags,
        platform::Utf8ToUtf16(source).c_str(), platform::Utf8ToUtf16(uin).c_str(),
        platform::Utf8ToUtf16(uid).c_str(), progress, userData, 0);
    if (!loaded) {
      reason = platform::Utf16ToUtf8(handheld.GetLastErrorText());
      return 0;
    }
    // Copied out on success only; after a failure the session's message is unchanged and reason
    // holds the text.
    message = handheld.Message();
    return 1;
  };
  // The packet's ownership passes out of the request here, while disconnect is lent and stays with
  // its owner.
  return std::make_unique<Transport::CVMailSession>(nullptr, r.site, r.source, r.videoMailFirst,
                                                    r.videoMailSecond, r.disconnect.get(), r.packet.release(),
                                                    std::move(fetch));
}

}  // namespace

Transport::LoaderFactories MakePocketFactories(std::shared_ptr<TranslatorAddress> translator) {
  Transport::LoaderFactories factories;
  // The captured shared pointer keeps the translator's data alive for as long as the factories
  // exist.
  factories.session = [translator](Transport::LoaderSessionRequest& r, Shared::CErrorText& why) {
    return MakeHandheldSession(translator, r, why);
  };
  factories.audioDecoder = MakeHandheldAudioDecoder;
  // The handheld plays its sound straight on the wave-out device (a silent output without one).
  factories.waveOut = [](void*) {
    std::unique_ptr<Transport::CAudioOutput> output = Transport::CWaveOutDevice::Create(nullptr);
    if (!output) output = std::make_unique<Transport::CNullAudioOutput>();
    return std::make_unique<Transport::CWaveOutThread>(std::move(output));
  };
  factories.audioTypeCheck = [](int type, const char** text) { return CheckHandheldAudioType(type, text); };
  factories.videoDecoder = [](int type, int width, int height, int wordSwap,
                              Shared::CErrorText& why) -> std::unique_ptr<Codecs::CVideoDecoder> {
    // Types such as 0, 3 and 9 are turned away here, before the shared MakeVideoDecoder is asked.
    if (!HandheldVideoType(type)) {
      why.Format("Refresh. Unknown video type.");
      return nullptr;
    }
    return Transport::MakeVideoDecoder(type, width, height, wordSwap, why);
  };
  return factories;
}

// Takes effect with the next session; one already made goes on using the URL it copied.
void CPocketLoader::SetTranslator(const std::u16string& url) {
  std::lock_guard<std::mutex> hold(m_pTranslator->lock);
  m_pTranslator->url = url;
}

// Takes the same lock as SetTranslator, because the session factory reads both values together.
void CPocketLoader::SetMessageBox(MessageBoxHook hook) {
  std::lock_guard<std::mutex> hold(m_pTranslator->lock);
  m_pTranslator->showMessage = std::move(hook);
}

}  // namespace RvPocket
