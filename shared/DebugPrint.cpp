/*
 * Appends printf-formatted text to a trace file while an atomic switch is on, opening and closing
 * the file within each call under one lock.
 */
#include "shared/DebugPrint.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/core/Paths.h"

namespace Shared {
namespace {

constexpr size_t kMaxLine = 1024;
constexpr const char* kTraceFile = "rvdbg.txt";

std::atomic<bool> g_enabled{false};
std::mutex g_lock;

}  // namespace

void SetDebugPrintEnabled(bool on) { g_enabled.store(on); }
bool IsDebugPrintEnabled() { return g_enabled.load(); }

const char* DebugPrintFileName() { return kTraceFile; }

void DebugPrint(const char* format, ...) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_enabled.load() || format == nullptr) return;
  // vsnprintf counts the terminator in its size, so the extra byte leaves room for 1024
  // characters.
  char line[kMaxLine + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  const std::string path = platform::UserRoot() + "/" + kTraceFile;
  FILE* file = std::fopen(path.c_str(), "abe");  // "e": close-on-exec
  if (file == nullptr) return;
  // No line end is added: "a\nb" followed by "7" leaves "a\r\nb7" in the file.
  for (const char* c = line; *c != '\0'; ++c) {
    if (*c == '\n') std::fputc('\r', file);
    std::fputc(*c, file);
  }
  std::fclose(file);
}

}  // namespace Shared
