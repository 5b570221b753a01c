#pragma once
// Where the sound player finds the sounds a page names. A page names a "module" and a resource
// in it; the player never loads code for that: a module is a data container, a file in the
// sounds folder beside the library, and a resource is a named block of raw PCM in it.
//
// Container layout (all integers little-endian): the 4 bytes "TSND", then records to the end of
// the file, each: the resource type and the resource name as NUL-terminated texts, a 32-bit
// byte count, and that many bytes. Types and names compare without regard to ASCII case, as
// resource names do.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TarvoXIE {

struct SoundResource {
  std::string type;
  std::string name;
  std::vector<uint8_t> bytes;
};

// LoadSoundResource results.
inline constexpr int kSoundLoaded = 0;
inline constexpr int kSoundBadModuleName = -1;  // empty, or holding '/', '\' or ".."
inline constexpr int kSoundNoModule = -2;       // missing, unreadable, too large or no container
inline constexpr int kSoundNoResource = -3;     // not in the container, or empty

// The largest container read.
inline constexpr uint64_t kMaxSoundContainerBytes = 64u << 20;

// The sounds folder: "sounds" beside the module that holds this code.
std::string SoundsFolder();
// Makes SoundsFolder answer folder ("" restores the default), for tests.
void SetSoundsFolderForTesting(const std::string& folder);

// Whether a page's module name names a file inside the sounds folder.
bool IsPlainSoundModuleName(std::string_view name);

// Reads resource (type, name) of module from the sounds folder into *bytes.
int LoadSoundResource(std::string_view module, std::string_view type, std::string_view name,
                      std::vector<uint8_t>* bytes);

// A container holding the resources, for the build and for tests.
std::vector<uint8_t> MakeSoundContainer(const std::vector<SoundResource>& resources);

}  // namespace TarvoXIE
