/*
 * Answers list, get and set calls from one map of PCM names to controls, all under one lock. Find
 * does the lookup for the calls that need a single control and leaves the locking to them, because
 * the mutex is not recursive and the pointer it returns points into the map. A set that is taken
 * changes the control and joins the PCM's record, which Sets hands out as a copy.
 */
#include "platform/media/testing/FakeSoundMixer.h"

#include <algorithm>

namespace platform::Testing {

std::vector<DeviceControl> TypicalCaptureMixerControls() {
  DeviceControl volume;
  volume.id = kMixerVolume;
  volume.name = "Capture Volume";
  volume.maximum = 31;
  volume.defaultValue = 31;
  volume.value = 24;
  DeviceControl on;
  on.id = kMixerSwitch;
  on.name = "Capture Switch";
  on.type = DeviceControlType::Boolean;
  on.maximum = 1;
  on.defaultValue = 1;
  on.value = 1;
  DeviceControl source;
  // The volume and the switch use the first block of ids; the offset puts the source in the next
  // one.
  source.id = kMixerIdsPerElement + kMixerChoice;
  source.name = "Capture Source";
  source.type = DeviceControlType::Menu;
  source.maximum = 1;
  source.choices = {{0, "Mic"}, {1, "Line"}};
  return {volume, on, source};
}

void FakeSoundMixer::AddMixer(const std::string& pcmName, std::vector<DeviceControl> controls) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Adding a PCM again replaces its controls but keeps the sets recorded so far.
  m_mixers[pcmName].controls = std::move(controls);
}

DeviceControl* FakeSoundMixer::Find(const std::string& pcmName, uint32_t id) {
  const auto mixer = m_mixers.find(pcmName);
  if (mixer == m_mixers.end()) return nullptr;
  for (DeviceControl& control : mixer->second.controls)
    if (control.id == id) return &control;
  return nullptr;
}

int32_t FakeSoundMixer::Value(const std::string& pcmName, uint32_t id) {
  std::lock_guard<std::mutex> hold(m_lock);
  const DeviceControl* control = Find(pcmName, id);
  // An unknown PCM or id gives -1, which a control that holds -1 would give too.
  return control != nullptr ? control->value : -1;
}

std::vector<std::pair<uint32_t, int32_t>> FakeSoundMixer::Sets(const std::string& pcmName) {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_mixers[pcmName].sets;
}

HRESULT FakeSoundMixer::ListCaptureControls(const std::string& pcmName,
                                            std::vector<DeviceControl>* controls) {
  if (controls == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_lock);
  // An unknown PCM is a success with an empty list, while getting or setting one of its controls
  // fails with E_INVALIDARG.
  const auto mixer = m_mixers.find(pcmName);
  *controls = mixer != m_mixers.end() ? mixer->second.controls : std::vector<DeviceControl>{};
  return S_OK;
}

HRESULT FakeSoundMixer::GetCaptureControl(const std::string& pcmName, uint32_t id, int32_t* value) {
  if (value == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_lock);
  const DeviceControl* control = Find(pcmName, id);
  if (control == nullptr) return E_INVALIDARG;
  *value = control->value;
  return S_OK;
}

HRESULT FakeSoundMixer::SetCaptureControl(const std::string& pcmName, uint32_t id, int32_t value) {
  std::lock_guard<std::mutex> hold(m_lock);
  DeviceControl* control = Find(pcmName, id);
  if (control == nullptr) return E_INVALIDARG;
  int32_t kept = value;
  switch (control->type) {
    // With a range of 0 to 31, a set of 40 keeps 31.
    case DeviceControlType::Integer: kept = std::clamp(value, control->minimum, control->maximum); break;
    case DeviceControlType::Boolean: kept = value != 0 ? 1 : 0; break;
    case DeviceControlType::Menu:
      // The refusal comes before anything is stored, so a refused choice leaves neither a new
      // value nor a record.
      if (std::none_of(control->choices.begin(), control->choices.end(),
                       [&](const DeviceControlChoice& choice) { return choice.value == value; }))
        return E_INVALIDARG;
      break;
    case DeviceControlType::Button: break;
  }
  control->value = kept;
  // The record holds the value kept, not the one asked for.
  m_mixers[pcmName].sets.emplace_back(id, kept);
  return S_OK;
}

}  // namespace platform::Testing
