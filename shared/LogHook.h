#pragma once
// Where the browser library's code sends its log scopes and lines: to the process's logging
// bridge (the logwell plug-in when it is loaded; nothing when it is not), or to a sink that a
// test installs to see what was logged.
#include <functional>
#include <string>

namespace Shared {

enum class LogKind { Scope, Line };

using LogSink = std::function<void(LogKind kind, const std::string& text)>;

// Replaces the sink: while one is installed everything goes to it and nothing to the bridge;
// nullptr sends the lines to the bridge again.
void SetLogSink(LogSink sink);

// Logs the entry into a named scope ("CWaveOutThread::CWaveOutThread"); the thread's later
// lines are logged under that name.
void LogScope(const char* name);
// The same for a scope whose lines come once per frame or per event (a picture painted, a frame
// sent): they go at the per-frame level, which the logging plug-in leaves out by default, so
// the log does not grow with the traffic. A failure line ("### FAILURE ###") is rare and always
// worth its line: it still goes at the usual level.
void LogFrameScope(const char* name);
// Formats and logs one line.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Shared
