/*
 * Opens ALSA PCMs by name and lists the devices that can record, both under one process-wide
 * choice of configuration file. An opening asks for the merged configuration first and falls back
 * to ALSA's ordinary open when there is none. The listing uses that same path for its trial
 * openings, so a device it tried is later opened under the same rules unless the file is changed
 * in between. The chosen path and the merged tree are shared state behind one mutex.
 */
#include "platform/audio/AlsaDevices.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/audio/WaveBackend.h"

namespace platform {
namespace {

constexpr const char* kAlsaConfigVariable = "TARVO_ALSA_CONFIG";
constexpr const char* kDefaultCaptureName = "Default Sound Input";

struct ConfigState {
  std::mutex lock;
  // Tells a path set to empty on purpose from no choice yet: after SetAlsaConfigFile("") the
  // environment variable is no longer consulted.
  bool chosen = false;
  std::string path;
  // The system's configuration with the file read on top, made once per file. Configurations
  // made for an earlier file stay: a PCM opened with one may still refer to it.
  std::string mergedPath;
  snd_config_t* merged = nullptr;
  std::vector<snd_config_t*> retired;
};

ConfigState& Config() {
  // Allocated once and not deleted, so it stays usable while static objects are being destroyed.
  static ConfigState* state = new ConfigState;
  return *state;
}

// The caller must hold the state's lock. The environment is read at most once; later changes to
// the variable have no effect.
std::string ChosenPath(ConfigState& state) {
  if (!state.chosen) {
    const char* value = std::getenv(kAlsaConfigVariable);
    state.path = value != nullptr ? value : "";
    state.chosen = true;
  }
  return state.path;
}

// The merged configuration for the chosen file, or null to use the system's.
snd_config_t* MergedConfig() {
  ConfigState& state = Config();
  std::lock_guard<std::mutex> hold(state.lock);
  const std::string path = ChosenPath(state);
  if (path.empty()) return nullptr;
  // The path alone is compared, so edits to a file already merged are not picked up.
  if (state.merged != nullptr && state.mergedPath == path) return state.merged;
  if (snd_config_update() < 0 || snd_config == nullptr) return nullptr;
  snd_config_t* merged = nullptr;
  // The file is loaded into a copy, which leaves ALSA's global tree as the system's files made it.
  if (snd_config_copy(&merged, snd_config) < 0) return nullptr;
  snd_input_t* input = nullptr;
  if (snd_input_stdio_open(&input, path.c_str(), "r") < 0) {
    snd_config_delete(merged);
    return nullptr;
  }
  const int loaded = snd_config_load(merged, input);
  snd_input_close(input);
  // A failed load leaves the cached state untouched, so the next call tries the file again.
  if (loaded < 0) {
    snd_config_delete(merged);
    return nullptr;
  }
  if (state.merged != nullptr) state.retired.push_back(state.merged);
  state.merged = merged;
  state.mergedPath = path;
  return merged;
}

bool OpensForCapture(const std::string& name) {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so a device in use fails the trial instead of holding up the listing.
  if (wave_detail::OpenAlsaPcm(&pcm, name, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_close(pcm);
  return true;
}

std::string StringOf(snd_config_t* node, const char* key) {
  snd_config_t* found = nullptr;
  const char* text = nullptr;
  if (snd_config_search(node, key, &found) < 0 || snd_config_get_string(found, &text) < 0 || text == nullptr)
    return {};
  return text;
}

// A hint's "show" as a plain value; a computed one counts as not shown.
bool HintShown(snd_config_t* pcm) {
  snd_config_t* show = nullptr;
  if (snd_config_search(pcm, "hint.show", &show) < 0) return false;
  long number = 0;
  // Tried as an integer first, then as text; a compound node is neither and falls through to
  // false.
  if (snd_config_get_integer(show, &number) == 0) return number != 0;
  const char* text = nullptr;
  if (snd_config_get_string(show, &text) == 0 && text != nullptr)
    return std::strcmp(text, "on") == 0 || std::strcmp(text, "true") == 0 || std::strcmp(text, "yes") == 0;
  return false;
}

void AddCards(std::vector<SoundCaptureDevice>* devices) {
  int card = -1;
  // Starting from -1 asks for the first card, and the index returns to -1 after the last.
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t* control = nullptr;
    if (snd_ctl_open(&control, ("hw:" + std::to_string(card)).c_str(), 0) < 0) continue;
    int device = -1;
    while (snd_ctl_pcm_next_device(control, &device) == 0 && device >= 0) {
      snd_pcm_info_t* info = nullptr;
      snd_pcm_info_alloca(&info);
      snd_pcm_info_set_device(info, static_cast<unsigned>(device));
      snd_pcm_info_set_subdevice(info, 0);
      snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
      if (snd_ctl_pcm_info(control, info) < 0) continue;
      char* name = nullptr;
      std::string friendly = "Sound Card " + std::to_string(card);
      if (snd_card_get_name(card, &name) == 0 && name != nullptr) {
        friendly = name;
        std::free(name);
      }
      devices->push_back({"plughw:" + std::to_string(card) + "," + std::to_string(device), friendly});
      // One entry per card: if device 0 only plays and device 2 records on card 1, the entry is
      // "plughw:1,2".
      break;
    }
    snd_ctl_close(control);
  }
}

void AddHinted(std::vector<SoundCaptureDevice>* devices) {
  snd_config_t* top = MergedConfig();
  if (top == nullptr) {
    if (snd_config_update() < 0) return;
    top = snd_config;
  }
  snd_config_t* pcms = nullptr;
  if (top == nullptr || snd_config_search(top, "pcm", &pcms) < 0) return;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, pcms) {
    snd_config_t* pcm = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(pcm, &id) < 0 || id == nullptr) continue;
    const std::string name = id;
    if (name == "null" || name == "default" || !HintShown(pcm)) continue;
    // A PCM with no stated direction stays in, and the trial opening below decides.
    if (StringOf(pcm, "hint.ioid") == "Output") continue;
    std::string description = StringOf(pcm, "hint.description");
    if (description.empty()) description = name;
    // Keeps the first line only; without a newline, find gives npos and the whole text stays.
    description = description.substr(0, description.find('\n'));
    if (OpensForCapture(name)) devices->push_back({name, description});
  }
}

}  // namespace

void SetAlsaConfigFile(const std::string& path) {
  ConfigState& state = Config();
  std::lock_guard<std::mutex> hold(state.lock);
  state.path = path;
  state.chosen = true;
}

std::string GetAlsaConfigFile() {
  ConfigState& state = Config();
  std::lock_guard<std::mutex> hold(state.lock);
  return ChosenPath(state);
}

std::vector<SoundCaptureDevice> ListSoundCaptureDevices() {
  // Must come before the trial openings, whose failures ALSA would otherwise print.
  wave_detail::SilenceAlsa();
  std::vector<SoundCaptureDevice> devices;
  if (OpensForCapture("default")) devices.push_back({"default", kDefaultCaptureName});
  AddCards(&devices);
  AddHinted(&devices);
  return devices;
}

namespace wave_detail {

int OpenAlsaPcm(snd_pcm_t** pcm, const std::string& name, int stream, int mode) {
  const auto direction = static_cast<snd_pcm_stream_t>(stream);
  // The tree is used after the lock is released, which works because replaced trees are retired,
  // not deleted.
  if (snd_config_t* merged = MergedConfig())
    return snd_pcm_open_lconf(pcm, name.c_str(), direction, mode, merged);
  return snd_pcm_open(pcm, name.c_str(), direction, mode);
}

}  // namespace wave_detail
}  // namespace platform
