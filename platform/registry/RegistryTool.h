#pragma once
// The registry tool for operators and testers (`tarvoreg`): the registry lives in a database
// file under the per-user root, so this is how a person reads or changes a value, or sees a
// whole tree.
//
//   tarvoreg get KEY [NAME]             the value (NAME omitted or "": the default value); text as
//                                       it is, a number in decimal, bytes as hex pairs
//   tarvoreg set KEY NAME TEXT          stores text (keys on the way are created)
//   tarvoreg set --dword KEY NAME N     stores a 32-bit number (decimal, or hex after 0x)
//   tarvoreg set --binary KEY NAME HEX  stores bytes given as hex pairs ("" for none)
//   tarvoreg dump [KEY]                 the key with its values and every key below it; without
//                                       KEY all three roots
//   tarvoreg register MODULE            loads an in-process server (an absolute path) and runs its
//   tarvoreg unregister MODULE          DllRegisterServer or DllUnregisterServer
//
// KEY is a root (HKCR, HKCU, HKLM or their long names, in any case) followed by sub-keys, all
// separated by '\'. The dump shows a key as [ROOT\path] and each value on a line of its own:
// @ for the default value, "name"="text" with \ and " escaped, "name"=dword:0000000a, and
// "name"=hex:01,02 (hex(N): for another type N).
#include <iosfwd>
#include <string>
#include <vector>

namespace platform {

// Exit codes.
inline constexpr int kRegistryToolDone = 0;
inline constexpr int kRegistryToolFailed = 1;  // a missing key or value, or a registry failure
inline constexpr int kRegistryToolUsage = 2;   // the command line is wrong

// Runs one command (the arguments after the program name), writing results to out and
// complaints to err.
int RunRegistryTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace platform
