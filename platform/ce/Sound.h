#pragma once
// PlaySound: a WAVE sound from a module's resources (or a file) played on the sound device the
// process uses (platform/audio). With SND_ASYNC it plays on a background worker and the call
// returns at once; SND_NOSTOP refuses to interrupt a sound that is playing; SND_NOWAIT gives up
// at once when the device cannot be opened; SND_NODEFAULT plays nothing in place of a sound
// that cannot be played.
#include <cstdint>
#include <string>

#include "platform/win32/Types.h"

namespace platform::ce {

inline constexpr DWORD SND_SYNC = 0x0000;
inline constexpr DWORD SND_ASYNC = 0x0001;
inline constexpr DWORD SND_NODEFAULT = 0x0002;
inline constexpr DWORD SND_NOSTOP = 0x0010;
inline constexpr DWORD SND_NOWAIT = 0x2000;
inline constexpr DWORD SND_FILENAME = 0x00020000;
inline constexpr DWORD SND_RESOURCE = 0x00040004;

// The resource type of sounds.
inline constexpr const char* kWaveResourceType = "WAVE";
// The longest a synchronous sound, or a sound the worker plays, may take before it is cut.
inline constexpr uint32_t kSoundLimitMs = 30000;

// name: a resource name (MAKEINTRESOURCE for a number) with SND_RESOURCE, a path with
// SND_FILENAME; null stops the sound that is playing. TRUE when the sound was started (or
// played, without SND_ASYNC).
BOOL PlaySound(LPCSTR name, HINSTANCE module, DWORD flags);
// Whether a sound is playing now.
bool SoundPlaying();
// Sounds started since the process began (for tests and the automation endpoint).
int SoundsStarted();

}  // namespace platform::ce
