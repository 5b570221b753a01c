#pragma once
// A switchable debug trace: lines go to the file "rvdbg.txt" in the per-user root folder while the
// switch is on. The switch is off when the library loads; the serial modem driver traces here.

namespace Shared {

// Formats one trace line (cut at 1024 characters) and appends it to the trace file, each LF
// written as CR LF, when the switch is on; nothing otherwise. Safe from any thread: lines never
// interleave.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Switches the trace on or off (the player control switches it off when it is made).
void SetDebugPrintEnabled(bool on);
bool IsDebugPrintEnabled();

// Full path of the trace file.
const char* DebugPrintFileName();

}  // namespace Shared
