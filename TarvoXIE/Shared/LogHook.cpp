/*
 * Passes scope names and formatted lines to one process-wide replaceable sink, and drops them
 * while none is set.
 */
#include "TarvoXIE/Shared/LogHook.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace TarvoXIE {
namespace {

std::mutex g_lock;
std::shared_ptr<LogSink> g_sink;

// The copy keeps the sink alive if another thread replaces it mid-call, and lets it run with the
// lock released.
std::shared_ptr<LogSink> CurrentSink() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_sink;
}

}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> hold(g_lock);
  // An empty function is stored as null, so loggers need only test the pointer.
  g_sink = sink ? std::make_shared<LogSink>(std::move(sink)) : nullptr;
}

void LogScope(const char* name) {
  auto sink = CurrentSink();
  if (sink && name != nullptr) (*sink)(LogKind::Scope, name);
}

void LogLine(const char* format, ...) {
  auto sink = CurrentSink();
  if (!sink || format == nullptr) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters plus the terminator.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  (*sink)(LogKind::Line, line);
}

}  // namespace TarvoXIE
