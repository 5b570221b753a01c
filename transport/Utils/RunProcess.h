#pragma once
// Runs outside programs (such as the JPEG compressor beside the module) and waits for them. A
// program is started with an argument vector, never through a shell; it inherits only standard
// input, output and error, never our other descriptors.
#include <cstdint>
#include <string>
#include <vector>

namespace Transport {

// How long a run may take before the program is ended (it is then reported as failed).
inline constexpr int kProcessWaitLimitMs = 600000;
// The longest program path plus command line RunModuleTool builds.
inline constexpr size_t kModuleCommandLimit = 2600;

// Splits a command line into arguments at blanks; double quotes group blanks into one argument
// and are removed. Nothing else is special.
std::vector<std::string> SplitCommandLine(const char* commandLine);

// Starts args[0] (searched in PATH when it holds no '/') with args and waits for it, dispatching
// the thread's messages. 1 when it exited with code 0, else 0. *exitCode gets the exit code:
// 0 when the program could not be started, -1 when it did not exit normally (a signal, the wait
// limit, or a quit message while waiting).
int RunProcess(const std::vector<std::string>& args, int* exitCode);
// The same for a command line, split by SplitCommandLine.
int RunProcess(const char* commandLine, int* exitCode);

// Runs a program that lies in the folder of the module holding moduleAddress (any address in a
// library or program; null for the program itself): the folder is put before the command
// line's first argument. 0, with *exitCode untouched, when the path cannot be built (more than
// kModuleCommandLimit characters or an empty command line).
int RunModuleTool(const char* commandLine, int* exitCode, const void* moduleAddress);
// The same; flags are accepted for callers that pass them and have no effect.
int RunModuleTool(const char* commandLine, int* exitCode, const void* moduleAddress, uint32_t flags);

}  // namespace Transport
