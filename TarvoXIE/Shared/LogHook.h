#pragma once
// Where the browser library's code sends its log scopes and lines. The library's start-up
// connects the hook to the logging bridge; until then, and in programs without logging, the
// calls do nothing. Tests install a sink to see what was logged.
#include <functional>
#include <string>

namespace TarvoXIE {

enum class LogKind { Scope, Line };

using LogSink = std::function<void(LogKind kind, const std::string& text)>;

// Replaces the sink; pass nullptr to drop everything again.
void SetLogSink(LogSink sink);

// Logs the entry into a named scope ("CWaveOutThread::CWaveOutThread").
void LogScope(const char* name);
// Formats and logs one line.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace TarvoXIE
