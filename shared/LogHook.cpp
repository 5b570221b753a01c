#include "shared/LogHook.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "kernel/base/Log.h"

namespace Shared {
namespace {

std::mutex g_lock;
std::shared_ptr<LogSink> g_sink;
// The scope each thread last entered; its lines go to the bridge under this name. Plain
// characters, never destroyed: a library's unload logs after the thread's own destructors ran.
constexpr size_t kScopeNameSize = 128;
thread_local char t_scope[kScopeNameSize] = "TarvoXIE";
// The level of the scope each thread last entered.
thread_local int t_level = ZPRKernel::kLogLevelKernel;
constexpr char kFailurePrefix[] = "### FAILURE ###";

std::shared_ptr<LogSink> CurrentSink() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_sink;
}

void EnterScope(const char* name, int level) {
  if (name == nullptr) return;
  if (auto sink = CurrentSink()) {
    (*sink)(LogKind::Scope, name);
    return;
  }
  std::snprintf(t_scope, sizeof t_scope, "%s", name);
  t_level = level;
  ZPRKernel::LogScope registered(name, level);
}

}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_sink = sink ? std::make_shared<LogSink>(std::move(sink)) : nullptr;
}

void LogScope(const char* name) { EnterScope(name, ZPRKernel::kLogLevelKernel); }

void LogFrameScope(const char* name) { EnterScope(name, ZPRKernel::kLogLevelFrame); }

void LogLine(const char* format, ...) {
  if (format == nullptr) return;
  auto sink = CurrentSink();
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (sink) {
    (*sink)(LogKind::Line, line);
    return;
  }
  const bool failure = std::strncmp(line, kFailurePrefix, sizeof kFailurePrefix - 1) == 0;
  ZPRKernel::LogScope scope(t_scope, failure ? ZPRKernel::kLogLevelKernel : t_level);
  scope.Printf("%s", line);
}

}  // namespace Shared
