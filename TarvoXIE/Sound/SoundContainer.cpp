/*
 * Reads and writes the container files that hold named sounds. LoadSoundResource checks the module
 * name, reads the whole file from the sounds folder into memory, then walks the records from the
 * front until type and name match. MakeSoundContainer writes the same layout, so the two must
 * change together. The one piece of shared state is the folder override, which a mutex guards.
 */
#include "TarvoXIE/Sound/SoundContainer.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/core/Paths.h"

namespace TarvoXIE {
namespace {

constexpr char kMagic[4] = {'T', 'S', 'N', 'D'};

std::mutex g_lock;
std::string g_folderForTesting;

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The NUL-terminated text at *at, moving past it; false when the data ends first.
bool ReadText(const std::vector<uint8_t>& data, size_t* at, std::string_view* text) {
  // On failure *at is left where it was. The text handed back is a view into data, so it is valid
  // only while data lives unchanged.
  for (size_t end = *at; end < data.size(); ++end) {
    if (data[end] != 0) continue;
    *text = std::string_view(reinterpret_cast<const char*>(data.data()) + *at, end - *at);
    *at = end + 1;
    return true;
  }
  return false;
}

}  // namespace

std::string SoundsFolder() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_folderForTesting.empty()) return g_folderForTesting;
  }
  // The function's own address identifies the module containing this code, so the folder follows
  // the library and not the program that loaded it.
  return platform::ModuleDirOf(reinterpret_cast<const void*>(&SoundsFolder)) + "/sounds";
}

void SetSoundsFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_folderForTesting = folder;
}

// Two dots are refused anywhere, so "a..b" fails too. An embedded NUL is refused because it would
// cut the path short when the file is opened.
bool IsPlainSoundModuleName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

int LoadSoundResource(std::string_view module, std::string_view type, std::string_view name,
                      std::vector<uint8_t>* bytes) {
  // Cleared before the first check, so each failure leaves the caller with an empty vector.
  bytes->clear();
  if (!IsPlainSoundModuleName(module)) return kSoundBadModuleName;
  // Opening at the end makes tellg report the file size.
  std::ifstream in(SoundsFolder() + "/" + std::string(module), std::ios::binary | std::ios::ate);
  if (!in) return kSoundNoModule;
  const std::streamoff size = in.tellg();
  // A failed tellg gives -1, which the signed comparison also turns away, before the size is used
  // for an allocation.
  if (size < static_cast<std::streamoff>(sizeof(kMagic)) ||
      static_cast<uint64_t>(size) > kMaxSoundContainerBytes)
    return kSoundNoModule;
  in.seekg(0);
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return kSoundNoModule;
  if (!std::equal(std::begin(kMagic), std::end(kMagic), data.begin())) return kSoundNoModule;
  size_t at = sizeof(kMagic);
  while (at < data.size()) {
    std::string_view recordType;
    std::string_view recordName;
    if (!ReadText(data, &at, &recordType) || !ReadText(data, &at, &recordName) || data.size() - at < 4) break;
    // Bytes 40 01 00 00 (hex) give 320. The top byte is widened to unsigned first, so that
    // shifting it by 24 cannot run into the sign bit of an int.
    const uint32_t length =
        data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    at += 4;
    if (length > data.size() - at) break;  // a damaged record ends the search
    if (SameText(recordType, type) && SameText(recordName, name)) {
      // The first match decides, even when it is empty; a later record with the same type and name
      // is not looked at.
      if (length == 0) return kSoundNoResource;
      bytes->assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                    data.begin() + static_cast<std::ptrdiff_t>(at + length));
      return kSoundLoaded;
    }
    at += length;
  }
  return kSoundNoResource;
}

// Type and name must not contain a NUL, since the reader would take it as the end of the text. A
// record "WAVE", "CLICK" with 320 bytes of data takes 5 + 6 + 4 + 320 = 335 bytes.
std::vector<uint8_t> MakeSoundContainer(const std::vector<SoundResource>& resources) {
  std::vector<uint8_t> data(std::begin(kMagic), std::end(kMagic));
  for (const SoundResource& resource : resources) {
    data.insert(data.end(), resource.type.begin(), resource.type.end());
    data.push_back(0);
    data.insert(data.end(), resource.name.begin(), resource.name.end());
    data.push_back(0);
    const auto length = static_cast<uint32_t>(resource.bytes.size());
    for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<uint8_t>(length >> shift));
    data.insert(data.end(), resource.bytes.begin(), resource.bytes.end());
  }
  return data;
}

}  // namespace TarvoXIE
