#pragma once
// The handheld player's loader: the transport's loader with the handheld's makers. Only video
// mail opens a session, fetched from the video-mail translator through the handheld client; sound
// goes through the speech libraries, and the sound and video types the handheld cannot decode are
// refused with the loader's texts.
#include <memory>
#include <mutex>
#include <string>

#include "rv_pocket/VMail/VMailClient.h"
#include "transport/Loader/ConnectionGenerations.h"
#include "transport/Loader/Loader.h"

namespace RvPocket {

// The text a mode other than video mail gets instead of a session.
inline constexpr const char* kNoSessionText = "Only video mail can be played here.";

// The translator address, shared by the loader and its session maker (which runs on the loader
// thread), with how a load the translator failed is shown (on the loader thread; none: not shown).
struct TranslatorAddress {
  std::mutex lock;
  std::u16string url;
  MessageBoxHook showMessage;
};

// The handheld makers; translator is read each time a session is made.
Transport::LoaderFactories MakePocketFactories(std::shared_ptr<TranslatorAddress> translator);

class CPocketLoader : public Transport::CLoader {
 public:
  CPocketLoader(Transport::IPlayerSite* site, int mode)
      : CPocketLoader(site, mode, std::make_shared<TranslatorAddress>(), nullptr) {}
  // Each session made takes the generation the player asked for last.
  CPocketLoader(Transport::IPlayerSite* site, int mode,
                std::shared_ptr<Transport::ConnectionGenerations> generations)
      : CPocketLoader(site, mode, std::make_shared<TranslatorAddress>(), std::move(generations)) {}

  // The translator the next video-mail session asks (UTF-16, as the page gave it).
  void SetTranslator(const std::u16string& url);
  // How the next sessions show a load the translator failed ("Can't load message: %i."); called
  // on the loader thread.
  void SetMessageBox(MessageBoxHook hook);

 private:
  CPocketLoader(Transport::IPlayerSite* site, int mode, std::shared_ptr<TranslatorAddress> translator,
                std::shared_ptr<Transport::ConnectionGenerations> generations)
      : CLoader(site, mode, MakeFactories(translator, std::move(generations))),
        m_pTranslator(std::move(translator)) {}
  static Transport::LoaderFactories MakeFactories(
      const std::shared_ptr<TranslatorAddress>& translator,
      std::shared_ptr<Transport::ConnectionGenerations> generations) {
    Transport::LoaderFactories factories = MakePocketFactories(translator);
    if (generations)
      factories.session =
          Transport::MakeSessionsUnderGenerations(std::move(factories.session), std::move(generations));
    return factories;
  }

  std::shared_ptr<TranslatorAddress> m_pTranslator;
};

}  // namespace RvPocket
