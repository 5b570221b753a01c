#pragma once
// The in-process memory device (device name "memory"), for tests: what a program plays is kept
// here instead of reaching a card, and what it records is what a test fed here. Playback
// completes each buffer at once; recording completes a buffer as soon as enough fed bytes wait.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::memory_wave {

// Every byte played since the last TakePlayed, in order, after the volume was applied.
std::vector<uint8_t> TakePlayed();
size_t PlayedBytes();
// Waits up to ms until at least `bytes` played bytes are kept.
bool WaitPlayed(size_t bytes, uint32_t ms);

// Adds bytes for the recording side to deliver.
void FeedRecording(const uint8_t* bytes, size_t length);
// Bytes fed and not yet delivered.
size_t PendingRecording();
// Drops both sides' bytes.
void Clear();

}  // namespace platform::memory_wave
