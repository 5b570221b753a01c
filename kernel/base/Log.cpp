#include "kernel/base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kernel/base/String.h"
#include "platform/core/Paths.h"

namespace ZPRKernel {
namespace {
// Set at program start and cleared at its end. Each scope holds its own reference, so a thread
// still logging when the program frees the bridge keeps it (and the plug-in) until it is done.
std::mutex g_BridgeLock;
std::shared_ptr<LogBridge> g_pLogBridge;
// Set when a bridge that lost lines goes, so the program can still ask after FreeLogBridge.
std::atomic<bool> g_bLinesLost{false};

std::shared_ptr<LogBridge> CurrentBridge() {
  std::lock_guard<std::mutex> g(g_BridgeLock);
  return g_pLogBridge;
}

// Installs `bridge` unless one exists already.
void InstallBridge(std::unique_ptr<LogBridge> bridge) {
  std::lock_guard<std::mutex> g(g_BridgeLock);
  if (!g_pLogBridge) g_pLogBridge = std::move(bridge);
}

template <class Proc>
Proc Lookup(const platform::DynamicLibrary& library, const char* name) {
  return reinterpret_cast<Proc>(library.Symbol(name));
}
}  // namespace

LogBridge::LogBridge(const char* programName, const std::string& libraryPath)
    : m_ProgramName(programName ? programName : "") {
  // Only an absolute path is loaded: a bare name would let the loader's search order pick it.
  // The plug-in stays mapped to the end: the bridge's last reference may be a scope of a thread
  // left to finish by itself, dropped while the process ends. Unloaded then, the plug-in's
  // static destructors, already queued among the process's exit handlers, would run from code
  // no longer there.
  if (m_Library.Load(libraryPath, true) != platform::DynamicLibrary::kLoaded) return;
  m_pInit = Lookup<LogInitProc>(m_Library, "Init");
  m_pDeinit = Lookup<LogDeinitProc>(m_Library, "Deinit");
  m_pShowConfig = Lookup<LogShowConfigProc>(m_Library, "ShowConfig");
  m_pRegister = Lookup<LogRegisterProc>(m_Library, "Register");
  m_pLog = Lookup<LogLineProc>(m_Library, "Log");
  if (m_pInit && m_pDeinit && m_pShowConfig && m_pRegister && m_pLog) {
    m_pEnabled = Lookup<LogEnabledProc>(m_Library, "Enabled");
    m_pLost = Lookup<LogLostProc>(m_Library, "Lost");
    m_pInit(m_ProgramName.c_str(), &m_nId);
    return;
  }
  // An incomplete library turns logging off entirely.
  m_Library.Free();
  m_pInit = nullptr;
  m_pDeinit = nullptr;
  m_pShowConfig = nullptr;
  m_pRegister = nullptr;
  m_pLog = nullptr;
}

LogBridge::~LogBridge() {
  if (!m_Library.Loaded()) return;
  if (LinesLost()) g_bLinesLost = true;
  if (m_pDeinit) m_pDeinit(m_nId);
}

bool LogBridge::LinesLost() const { return m_pLost != nullptr && m_pLost(m_nId) != 0; }

bool LogLinesLost() {
  const std::shared_ptr<LogBridge> bridge = CurrentBridge();
  return g_bLinesLost || (bridge && bridge->LinesLost());
}

LogBridge* LogBridge::Get() { return CurrentBridge().get(); }

void LogBridge::ShowConfig(void* window) {
  const std::shared_ptr<LogBridge> bridge = CurrentBridge();
  if (bridge && bridge->m_pShowConfig) bridge->m_pShowConfig(window, bridge->m_nId);
}

void LogBridge::RegisterScope(const char* scope, int level) const {
  if (m_pRegister) m_pRegister(scope, level, m_nId);
}

bool LogBridge::Delivers(const char* scope, int level) const {
  if (m_pLog == nullptr) return false;
  return m_pEnabled == nullptr || m_pEnabled(scope, level, m_nId) != 0;
}

void LogBridge::Deliver(const char* scope, const char* line) const {
  if (m_pLog) m_pLog(scope, line, m_nId);
}

std::vector<std::string> DefaultLogLibraryPaths() {
  const std::string dir = platform::ExecutableDir();
  return {dir + "/" + kLogLibraryName, dir + "/../lib/" + kLogLibraryName};
}

void InitLogBridge(const char* programName) {
  if (LogBridge::Get() != nullptr) return;
  for (const std::string& path : DefaultLogLibraryPaths()) {
    auto bridge = std::make_unique<LogBridge>(programName, path);
    if (bridge->IsLoaded()) {
      InstallBridge(std::move(bridge));
      return;
    }
  }
  // No library: the bridge still exists (scopes format their lines) but delivers nothing.
  InstallBridge(std::make_unique<LogBridge>(programName, ""));
}

void InitLogBridge(const char* programName, const std::string& libraryPath) {
  if (LogBridge::Get() != nullptr) return;
  InstallBridge(std::make_unique<LogBridge>(programName, libraryPath));
}

void FreeLogBridge() {
  std::shared_ptr<LogBridge> last;
  std::lock_guard<std::mutex> g(g_BridgeLock);
  last = std::move(g_pLogBridge);
  // A thread still logging may keep the bridge past this point: what it lost so far counts now.
  if (last && last->LinesLost()) g_bLinesLost = true;
  // `last` goes after the lock: Deinit and the unloading run outside it, here or in the last
  // scope still holding the bridge.
}

namespace {
thread_local int t_nLogCeiling = kLogLevelKernel;
int ClampedToCeiling(int level) { return level < t_nLogCeiling ? level : t_nLogCeiling; }
}  // namespace

int GetThreadLogCeiling() { return t_nLogCeiling; }
void SetThreadLogCeiling(int level) { t_nLogCeiling = level; }

LogScope::LogScope(const char* name, int level)
    : m_pName(DuplicateString(name ? name : "")), m_pBridge(CurrentBridge()), m_nLevel(level) {
  FollowCeiling();
}

void LogScope::FollowCeiling() {
  // The ceiling is read at every line, not once: a session that shows its password raises its
  // thread's ceiling while its scopes are open, and their lines from then on are the owner's.
  const int level = ClampedToCeiling(m_nLevel);
  if (level == m_nRegisteredLevel || !m_pBridge || !m_pName) return;
  m_nRegisteredLevel = level;
  m_pBridge->RegisterScope(m_pName, level);
  m_bDelivered = m_pBridge->Delivers(m_pName, level);
}

bool LogScope::IsDelivered() {
  FollowCeiling();
  return m_bDelivered;
}

void LogScope::Failure(const char* file, int line, const char* text) {
  // Promoted only as far as the ceiling lets the failure's line go: a per-frame scope that
  // fails for a peer who has shown no password stays per-frame once the peer is accepted.
  const int promoted = ClampedToCeiling(kLogLevelKernel);
  if (m_nLevel < promoted) m_nLevel = promoted;
  Printf("### FAILURE ### (%s:%i) %s\n", file, line, text);
}

LogScope::~LogScope() { free(m_pName); }

void LogScope::Printf(const char* format, ...) {
  FollowCeiling();
  if (!m_bDelivered) return;
  char message[kLogMessageSize];
  va_list args;
  va_start(args, format);
  if (format == nullptr || vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';
  va_end(args);
  const LogBridge* bridge = m_pBridge.get();
  char line[kLogLineSize];
  snprintf(line, sizeof line, "%s,%s: %s", bridge->GetProgramName().c_str(), m_pName, message);
  std::string masked(line);
  MaskSecrets(masked);
  bridge->Deliver(m_pName ? m_pName : "", masked.c_str());
}

}  // namespace ZPRKernel
