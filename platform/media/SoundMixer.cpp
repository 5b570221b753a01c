/*
 * Turns the capture side of an ALSA card's simple mixer into a list of device controls and reads
 * or sets one of them by id. Each call finds the card behind the PCM name, opens its mixer through
 * OpenMixer and closes it on return, so no handle or state lasts between calls. Ids encode the
 * element's position, so listing, reading and setting must all count the elements in the same way.
 */
#include "platform/media/SoundMixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <climits>

#include "platform/audio/WaveBackend.h"

namespace platform {
namespace {

// The mixer device of the capture PCM, or empty when it has none.
std::string MixerNameOf(const std::string& pcmName) {
  wave_detail::SilenceAlsa();
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so that a PCM in use elsewhere makes the open fail instead of wait. A PCM that
  // cannot be opened yields no name, hence no controls.
  if (wave_detail::OpenAlsaPcm(&pcm, pcmName, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return {};
  snd_pcm_info_t* info = nullptr;
  // The info block lives on this function's stack and needs no free.
  snd_pcm_info_alloca(&info);
  // Stays -1 when the query fails, which is treated like a PCM on no card.
  int card = -1;
  if (snd_pcm_info(pcm, info) == 0) card = snd_pcm_info_get_card(info);
  snd_pcm_close(pcm);
  // Card 1 gives "hw:1". Without a card only the PCM named "default" still has a mixer to try.
  if (card >= 0) return "hw:" + std::to_string(card);
  return pcmName == "default" ? "default" : std::string();
}

// An open, loaded mixer, closed when it goes.
class OpenMixer {
 public:
  // Leaves m_mixer null unless every step succeeds, so Open is the single test callers need before
  // using Element or Get.
  explicit OpenMixer(const std::string& pcmName) {
    const std::string name = MixerNameOf(pcmName);
    if (name.empty() || snd_mixer_open(&m_mixer, 0) < 0) return;
    // The order matters: the card is attached first, then the simple element class is registered,
    // and only the load creates the elements that can be walked.
    if (snd_mixer_attach(m_mixer, name.c_str()) < 0 ||
        snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0 || snd_mixer_load(m_mixer) < 0) {
      snd_mixer_close(m_mixer);
      m_mixer = nullptr;
    }
  }
  ~OpenMixer() {
    if (m_mixer != nullptr) snd_mixer_close(m_mixer);
  }
  // Not copyable, as two owners would close the same handle twice.
  OpenMixer(const OpenMixer&) = delete;
  OpenMixer& operator=(const OpenMixer&) = delete;

  bool Open() const { return m_mixer != nullptr; }
  // The element at position index, or null.
  snd_mixer_elem_t* Element(uint32_t index) const {
    // Needs an open mixer. Inactive elements count too, as in ListCaptureControls, so that an id
    // leads back to the element it was made from.
    uint32_t at = 0;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e != nullptr; e = snd_mixer_elem_next(e), ++at)
      if (at == index) return e;
    return nullptr;
  }
  snd_mixer_t* Get() const { return m_mixer; }

 private:
  snd_mixer_t* m_mixer = nullptr;
};

// An enumeration marked as neither capture nor playback is taken as well; only one marked for
// playback alone is left out.
bool IsCaptureChoice(snd_mixer_elem_t* e) {
  return snd_mixer_selem_is_enumerated(e) &&
         (snd_mixer_selem_is_enum_capture(e) || !snd_mixer_selem_is_enum_playback(e));
}

// "Mic" with "Volume" gives "Mic Capture Volume", while the element "Capture" gives "Capture
// Volume" rather than naming capture twice.
std::string ControlName(const std::string& element, const char* what) {
  if (element == "Capture") return std::string("Capture ") + what;
  return element + " Capture " + what;
}

// ALSA uses long, which can be wider than the control's 32 bits; values beyond them are held at
// the nearest limit instead of wrapping.
int32_t ToInt32(long value) { return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX)); }

class SystemMixer final : public SoundMixerOps {
 public:
  // One element can yield up to three controls: volume, switch and choice. The list is emptied
  // first, so a PCM without a mixer leaves it empty and still answers S_OK.
  HRESULT ListCaptureControls(const std::string& pcmName, std::vector<DeviceControl>* controls) override {
    if (controls == nullptr) return E_POINTER;
    controls->clear();
    OpenMixer mixer(pcmName);
    if (!mixer.Open()) return S_OK;
    uint32_t index = 0;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer.Get()); e != nullptr;
         e = snd_mixer_elem_next(e), ++index) {
      // The loop header still advances index for a skipped element, which keeps the later ids in
      // step with Element.
      if (!snd_mixer_selem_is_active(e)) continue;
      const std::string element = snd_mixer_selem_get_name(e);
      // The element at position 3 has base 12: its volume is 12, its switch 13 and its choice 14.
      const uint32_t base = index * kMixerIdsPerElement;
      if (snd_mixer_selem_has_capture_volume(e)) {
        DeviceControl control;
        control.id = base + kMixerVolume;
        control.name = ControlName(element, "Volume");
        long low = 0, high = 0, value = 0;
        snd_mixer_selem_get_capture_volume_range(e, &low, &high);
        // The front left channel speaks for all of them, since setting writes every channel alike.
        snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &value);
        control.minimum = ToInt32(low);
        control.maximum = ToInt32(high);
        // No default is read from the mixer; the top of the range serves as one.
        control.defaultValue = control.maximum;
        control.value = ToInt32(value);
        controls->push_back(control);
      }
      if (snd_mixer_selem_has_capture_switch(e)) {
        DeviceControl control;
        control.id = base + kMixerSwitch;
        control.name = ControlName(element, "Switch");
        control.type = DeviceControlType::Boolean;
        control.maximum = 1;
        control.defaultValue = 1;
        int on = 0;
        snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on);
        control.value = on != 0 ? 1 : 0;
        controls->push_back(control);
      }
      if (IsCaptureChoice(e)) {
        DeviceControl control;
        control.id = base + kMixerChoice;
        control.name = element;
        control.type = DeviceControlType::Menu;
        const int items = snd_mixer_selem_get_enum_items(e);
        for (int item = 0; item < items; ++item) {
          char label[64] = {};
          // An item whose name cannot be read is left out, but the others keep their own item
          // numbers, so a choice's value is still the number the mixer expects.
          if (snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(item), sizeof label, label) == 0)
            control.choices.push_back({item, label});
        }
        // With no items, or an error as a negative count, the maximum stays 0 and the loop above
        // adds nothing.
        control.maximum = std::max(0, items - 1);
        unsigned chosen = 0;
        snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, &chosen);
        control.value = static_cast<int32_t>(chosen);
        controls->push_back(control);
      }
    }
    return S_OK;
  }

  HRESULT GetCaptureControl(const std::string& pcmName, uint32_t id, int32_t* value) override {
    if (value == nullptr) return E_POINTER;
    OpenMixer mixer(pcmName);
    // Undoes the id: 13 / 4 is element 3 and 13 % 4 is 1, its switch. A position past the last
    // element gives null, and a remainder of 3 names no kind.
    snd_mixer_elem_t* e = mixer.Open() ? mixer.Element(id / kMixerIdsPerElement) : nullptr;
    if (e == nullptr) return E_INVALIDARG;
    switch (id % kMixerIdsPerElement) {
      case kMixerVolume: {
        long volume = 0;
        if (!snd_mixer_selem_has_capture_volume(e) ||
            snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &volume) < 0)
          return E_INVALIDARG;
        *value = ToInt32(volume);
        return S_OK;
      }
      case kMixerSwitch: {
        int on = 0;
        if (!snd_mixer_selem_has_capture_switch(e) ||
            snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
          return E_INVALIDARG;
        *value = on != 0 ? 1 : 0;
        return S_OK;
      }
      case kMixerChoice: {
        unsigned chosen = 0;
        if (!IsCaptureChoice(e) || snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, &chosen) < 0)
          return E_INVALIDARG;
        *value = static_cast<int32_t>(chosen);
        return S_OK;
      }
      default: return E_INVALIDARG;
    }
  }

  HRESULT SetCaptureControl(const std::string& pcmName, uint32_t id, int32_t value) override {
    OpenMixer mixer(pcmName);
    snd_mixer_elem_t* e = mixer.Open() ? mixer.Element(id / kMixerIdsPerElement) : nullptr;
    if (e == nullptr) return E_INVALIDARG;
    // Starts as a failure, so a kind the element does not have, or a choice out of range, ends as
    // E_INVALIDARG without a branch of its own.
    int result = -1;
    switch (id % kMixerIdsPerElement) {
      case kMixerVolume:
        if (snd_mixer_selem_has_capture_volume(e)) {
          long low = 0, high = 0;
          snd_mixer_selem_get_capture_volume_range(e, &low, &high);
          // A value outside the range is moved to its nearest end, not refused.
          result = snd_mixer_selem_set_capture_volume_all(e, std::clamp<long>(value, low, high));
        }
        break;
      case kMixerSwitch:
        if (snd_mixer_selem_has_capture_switch(e))
          result = snd_mixer_selem_set_capture_switch_all(e, value != 0);
        break;
      case kMixerChoice:
        if (IsCaptureChoice(e) && value >= 0 && value < snd_mixer_selem_get_enum_items(e))
          for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel) {
            const int set = snd_mixer_selem_set_enum_item(
                e, static_cast<snd_mixer_selem_channel_id_t>(channel), static_cast<unsigned>(value));
            // Channel 0 alone decides the outcome. The loop tries every channel number ALSA
            // defines and stops at the first one refused, so an element with fewer channels still
            // succeeds.
            if (channel == 0) result = set;
            if (set < 0) break;
          }
        break;
      default: break;
    }
    return result < 0 ? E_INVALIDARG : S_OK;
  }
};

}  // namespace

// One object serves every caller; it has no data members, and each call opens its own mixer.
std::shared_ptr<SoundMixerOps> SystemSoundMixerOps() {
  static std::shared_ptr<SoundMixerOps> ops = std::make_shared<SystemMixer>();
  return ops;
}

}  // namespace platform
