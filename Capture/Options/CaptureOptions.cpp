/*
 * Turns the host's option text into typed values and writes device lists back as pairs. SetText
 * fills the one pair list, and the getters look names up in it on each call, so a new text takes
 * effect at the next read. Defaults are kept as text and go through the same number conversion as
 * given values.
 */
#include "Capture/Options/CaptureOptions.h"

#include <cstdio>

#include "relay/Utils/PathUtils.h"

namespace Capture {
namespace {

constexpr const char* kDefaultLogoFile = "zpr.jpg";

float ReadFraction(const char* text) {
  float value = 0.0f;
  if (std::sscanf(text, "%f", &value) != 1) return 0.0f;
  return value;
}

}  // namespace

std::string IndexedOptionName(const CaptureOptionKey& key, int index) {
  return std::string(key.name) + std::to_string(index);
}

std::string DefaultLogoUrl() {
  // This function's own address identifies the module that holds this code, which need not be the
  // host program.
  const auto self = reinterpret_cast<ZPRRelay::ModuleHandle>(&DefaultLogoUrl);
  return "file://" + ZPRRelay::GetModuleFolder(self) + kDefaultLogoFile;
}

int CCaptureOptions::SetText(const char* text) { return m_Pairs.Parse(text); }

bool CCaptureOptions::Has(const char* name) const {
  ZPRKernel::String value;
  // Starts as missing, so the key counts as present only if Find clears the flag.
  int missing = 1;
  m_Pairs.Find(value, name, missing);
  return !missing;
}

std::string CCaptureOptions::GetText(const CaptureOptionKey& key) const {
  return GetText(key, key.defaultValue ? key.defaultValue : "");
}

std::string CCaptureOptions::GetText(const CaptureOptionKey& key, const char* windowDefault) const {
  const ZPRKernel::String value = m_Pairs.Get(key.name, windowDefault);
  // The buffer can be null, and a std::string must not be built from a null pointer.
  return value.GetBuffer() ? value.GetBuffer() : "";
}

int CCaptureOptions::IntOf(const char* name, const char* defaultText) const {
  return m_Pairs.GetInt(name, ZPRKernel::DecimalToInt(defaultText ? defaultText : "0"));
}

float CCaptureOptions::FractionOf(const char* name, const char* defaultText) const {
  const ZPRKernel::String value = m_Pairs.Get(name, defaultText ? defaultText : "0");
  return value.GetBuffer() ? ReadFraction(value.GetBuffer()) : 0.0f;
}

int CCaptureOptions::GetInt(const CaptureOptionKey& key) const { return IntOf(key.name, key.defaultValue); }

int CCaptureOptions::GetInt(const CaptureOptionKey& key, int windowDefault) const {
  return m_Pairs.GetInt(key.name, windowDefault);
}

// Falls back to the plain key's default, not to its given value: with bandwidth="9000" and no
// "bandwidth0", index 0 yields 7000.
int CCaptureOptions::GetIndexedInt(const CaptureOptionKey& key, int index) const {
  return IntOf(IndexedOptionName(key, index).c_str(), key.defaultValue);
}

float CCaptureOptions::GetFraction(const CaptureOptionKey& key) const {
  return FractionOf(key.name, key.defaultValue);
}

float CCaptureOptions::GetIndexedFraction(const CaptureOptionKey& key, int index) const {
  return FractionOf(IndexedOptionName(key, index).c_str(), key.defaultValue);
}

bool CCaptureOptions::IsOn(const CaptureOptionKey& key) const { return GetText(key, "") == "y"; }

std::string DeviceNameForOptions(std::string_view name) {
  std::string fit;
  fit.reserve(name.size());
  // The unsigned cast keeps bytes from 0x80 up, such as those of UTF-8 names; as signed chars they
  // would be negative and fail the 0x20 test.
  for (const char c : name)
    if (c != '"' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) fit += c;
  return fit;
}

void WriteDeviceLists(ZPRKernel::AttributeList& pairs, const std::vector<std::string>& videoDevices,
                      const std::vector<std::string>& audioDevices) {
  for (const auto& [key, names] :
       {std::pair{&kOptionVideoDevices, &videoDevices}, std::pair{&kOptionAudioDevices, &audioDevices}}) {
    // The count goes under the bare key and the names under indices from 0: two cameras give
    // "videodevices" 2, then "videodevices0" and "videodevices1".
    pairs.SetInt(key->name, static_cast<int>(names->size()));
    for (size_t i = 0; i < names->size(); ++i)
      pairs.Set((std::string(key->name) + std::to_string(i)).c_str(),
                DeviceNameForOptions((*names)[i]).c_str());
  }
}

}  // namespace Capture
