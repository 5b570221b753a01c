#pragma once
// The bridge to the optional logging plug-in and the per-method log scope.
//
// The plug-in is a shared library exporting five C procedures ("Init", "Deinit", "ShowConfig",
// "Register", "Log"), and optionally a sixth, "Enabled"(scope, level, id), which answers whether
// the plug-in writes the lines of a scope: a scope it does not write formats nothing at all.
// Scopes carry level 1, and those that log once per frame or per event level 0, as the frame
// painting does; a plug-in may keep those out of its file. It is loaded only by absolute path: by
// default `logwell.so` beside the
// program (platform::ExecutableDir()), then in the build's library folder next to it
// (<program folder>/../lib/logwell.so). A library elsewhere (for example beside a module that
// carries this code) is named with the two-argument InitLogBridge. When the library or any of
// its procedures is missing, logging is off and nothing else changes. An optional seventh,
// "Lost"(id), answers whether a line of the program could not be written (the plug-in says why
// on standard error), so that a program can count its log among what it lost.
//
// Lines are cut at 1999 characters for the message and 2499 for the whole line, and the
// values of p, password, viewer_password, admin_password, PWD, sessionid and LoginID are masked
// before a line leaves.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/Library.h"

namespace ZPRKernel {

inline constexpr const char* kLogLibraryName = "logwell.so";
inline constexpr int kLogMessageSize = 2000;  // formatted message, terminator included
inline constexpr int kLogLineSize = 2500;     // "program,scope: message", terminator included
inline constexpr int kLogLevelKernel = 1;
// Scopes that log once per frame or per event, many times a second.
inline constexpr int kLogLevelFrame = 0;

// The five procedures of the plug-in (C linkage; the id travels as a byte widened to 32 bits).
extern "C" {
using LogInitProc = void (*)(const char* program, uint8_t* id);
using LogDeinitProc = void (*)(uint32_t id);
using LogShowConfigProc = void (*)(void* window, uint32_t id);
using LogRegisterProc = void (*)(const char* scope, int32_t level, uint32_t id);
using LogLineProc = void (*)(const char* scope, const char* line, uint32_t id);
// Optional: nonzero when the plug-in writes the lines of a scope of that name and level.
using LogEnabledProc = int32_t (*)(const char* scope, int32_t level, uint32_t id);
// Optional: nonzero once a line of the program could not be written.
using LogLostProc = int32_t (*)(uint32_t id);
}

class LogBridge {
 public:
  // Loads the library at `libraryPath` (must be absolute; anything else leaves logging off)
  // and, when all five procedures are there, calls Init with the program name.
  LogBridge(const char* programName, const std::string& libraryPath);
  ~LogBridge();
  LogBridge(const LogBridge&) = delete;
  LogBridge& operator=(const LogBridge&) = delete;

  // The process-wide bridge, null before InitLogBridge and after FreeLogBridge. Scopes made
  // before FreeLogBridge keep it alive until they end.
  static LogBridge* Get();
  // Opens the plug-in's configuration window; does nothing without bridge or library.
  static void ShowConfig(void* window);

  bool IsLoaded() const { return m_Library.Loaded(); }
  const std::string& GetProgramName() const { return m_ProgramName; }
  void RegisterScope(const char* scope, int level) const;
  // Whether lines of the scope reach the plug-in: false without a library, or when it says it
  // does not write them.
  bool Delivers(const char* scope, int level) const;
  void Deliver(const char* scope, const char* line) const;
  // Whether the plug-in could not write a line it was given (false when it cannot tell).
  bool LinesLost() const;

 private:
  std::string m_ProgramName;
  platform::DynamicLibrary m_Library;
  LogInitProc m_pInit = nullptr;
  LogDeinitProc m_pDeinit = nullptr;
  LogShowConfigProc m_pShowConfig = nullptr;
  LogRegisterProc m_pRegister = nullptr;
  LogLineProc m_pLog = nullptr;
  LogEnabledProc m_pEnabled = nullptr;
  LogLostProc m_pLost = nullptr;
  uint8_t m_nId = 255;
};

// The absolute paths tried for the plug-in, in order.
std::vector<std::string> DefaultLogLibraryPaths();

// Creates the process-wide bridge once (a second call does nothing). Call at program start,
// before other threads exist.
void InitLogBridge(const char* programName);
// The same with the library's absolute path given.
void InitLogBridge(const char* programName, const std::string& libraryPath);
// Drops the process-wide bridge. The plug-in is deinitialized and unloaded once no scope holds
// it any more: at once, or when the last scope of a thread still logging ends. Call at program
// end, after the other threads have been closed.
void FreeLogBridge();
// Whether a line of this process's log could not be written, by the bridge now or one freed
// before.
bool LogLinesLost();

class LogScope {
 public:
  // Copies the name ("Class::Method") and registers it with the plug-in when one is loaded.
  // kLogLevelFrame for scopes that log once per frame or per event.
  explicit LogScope(const char* name, int level = kLogLevelKernel);
  ~LogScope();
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;

  // Formats one line and hands "program,scope: message" to the plug-in. Nothing is formatted
  // for a line that would reach no plug-in (none loaded, or it does not write this scope). The
  // line goes at the scope's level clamped to the thread's ceiling as it is now, so a ceiling
  // raised or lowered while the scope is open holds for its next line (the scope is registered
  // again whenever that level changes).
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Whether this scope's next line reaches the plug-in, under the thread's ceiling as it is now.
  bool IsDelivered();

  // The lines the callers write most: a step and a failure, each with file and line. A failure
  // is rare and always worth its line: in a per-frame scope it raises the scope to the kernel
  // level (but never above the thread's ceiling at the failure), and the scope logs at that level
  // from then on.
  void Step(const char* file, int line, const char* text) { Printf("(%s:%i) %s\n", file, line, text); }
  void Failure(const char* file, int line, const char* text);

  const char* GetName() const { return m_pName; }

 private:
  char* m_pName;
  // The bridge this scope registered with (null when there was none), kept until the scope
  // ends so that its lines never reach a freed bridge.
  std::shared_ptr<const LogBridge> m_pBridge;
  // The level the scope was made with (raised by a failure); its lines go at this level clamped
  // to the thread's ceiling.
  int m_nLevel;
  // The level last registered with the plug-in, and whether the plug-in writes it.
  int m_nRegisteredLevel = kNotRegistered;
  bool m_bDelivered = false;

  static constexpr int kNotRegistered = INT_MIN;
  // Registers the scope again when the thread's ceiling has moved its level.
  void FollowCeiling();
};

// The highest level the calling thread's scopes log at (kLogLevelKernel unless lowered). A
// thread that works for a peer who has shown no password (every broker connection and its
// objects' proxies, and a media session until its password is checked) lowers it to
// kLogLevelFrame: every line such a peer can cause, failures included, is then a per-event
// line, so that knocking at a server never fills its log at the default level. The ceiling is
// applied as each line is written: scopes already open follow a change at their next line.
int GetThreadLogCeiling();
void SetThreadLogCeiling(int level);

// Lowers the calling thread's ceiling for the life of the object, then restores it.
class ScopedLogCeiling {
 public:
  explicit ScopedLogCeiling(int level = kLogLevelFrame) : m_nSaved(GetThreadLogCeiling()) {
    SetThreadLogCeiling(level < m_nSaved ? level : m_nSaved);
  }
  ~ScopedLogCeiling() { SetThreadLogCeiling(m_nSaved); }
  ScopedLogCeiling(const ScopedLogCeiling&) = delete;
  ScopedLogCeiling& operator=(const ScopedLogCeiling&) = delete;

 private:
  int m_nSaved;
};

// Masks the values of the secret keys (p, password, viewer_password, admin_password, and the
// login's PWD, sessionid and LoginID; names in any case) in a log line: quoted values up to their
// closing quote, bare values up to '&', a blank or a line end.
void MaskSecrets(std::string& line);

// A peer's text made fit to stand between double quotes in one log line: a quote or backslash
// gets a backslash before it, anything but printable ASCII becomes '?', and at most the first
// `maxChars` characters of the text are taken. Null is "".
std::string QuotedForLog(const char* text, size_t maxChars);

}  // namespace ZPRKernel

// Step and failure lines carrying the calling source file's name and line.
#define ZPR_LOG_STEP(scope, text) (scope).Step(__FILE_NAME__, __LINE__, (text))
#define ZPR_LOG_FAILURE(scope, text) (scope).Failure(__FILE_NAME__, __LINE__, (text))
