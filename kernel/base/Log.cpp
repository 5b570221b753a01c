#include "kernel/base/Log.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kernel/base/String.h"
#include "platform/core/Paths.h"

namespace ZPRKernel {
namespace {
// Written only at program start and end; atomic so that late readers never see a torn value.
std::atomic<LogBridge*> g_pLogBridge{nullptr};

template <class Proc>
Proc Lookup(void* module, const char* name) {
  return reinterpret_cast<Proc>(dlsym(module, name));
}
}  // namespace

LogBridge::LogBridge(const char* programName, const std::string& libraryPath)
    : m_ProgramName(programName ? programName : "") {
  // Only an absolute path: a bare name would let the loader's search order pick the library.
  if (libraryPath.empty() || libraryPath[0] != '/') return;
  m_hModule = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_hModule == nullptr) return;
  m_pInit = Lookup<LogInitProc>(m_hModule, "Init");
  m_pDeinit = Lookup<LogDeinitProc>(m_hModule, "Deinit");
  m_pShowConfig = Lookup<LogShowConfigProc>(m_hModule, "ShowConfig");
  m_pRegister = Lookup<LogRegisterProc>(m_hModule, "Register");
  m_pLog = Lookup<LogLineProc>(m_hModule, "Log");
  if (m_pInit && m_pDeinit && m_pShowConfig && m_pRegister && m_pLog) {
    m_pInit(m_ProgramName.c_str(), &m_nId);
    return;
  }
  // An incomplete library turns logging off entirely.
  dlclose(m_hModule);
  m_hModule = nullptr;
  m_pInit = nullptr;
  m_pDeinit = nullptr;
  m_pShowConfig = nullptr;
  m_pRegister = nullptr;
  m_pLog = nullptr;
}

LogBridge::~LogBridge() {
  if (m_hModule == nullptr) return;
  if (m_pDeinit) m_pDeinit(m_nId);
  dlclose(m_hModule);
}

LogBridge* LogBridge::Get() { return g_pLogBridge.load(std::memory_order_acquire); }

void LogBridge::ShowConfig(void* window) {
  LogBridge* bridge = Get();
  if (bridge && bridge->m_pShowConfig) bridge->m_pShowConfig(window, bridge->m_nId);
}

void LogBridge::RegisterScope(const char* scope, int level) const {
  if (m_pRegister) m_pRegister(scope, level, m_nId);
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
    auto* bridge = new LogBridge(programName, path);
    if (bridge->IsLoaded()) {
      g_pLogBridge.store(bridge, std::memory_order_release);
      return;
    }
    delete bridge;
  }
  // No library: the bridge still exists (scopes format their lines) but delivers nothing.
  g_pLogBridge.store(new LogBridge(programName, ""), std::memory_order_release);
}

void InitLogBridge(const char* programName, const std::string& libraryPath) {
  if (LogBridge::Get() != nullptr) return;
  g_pLogBridge.store(new LogBridge(programName, libraryPath), std::memory_order_release);
}

void FreeLogBridge() { delete g_pLogBridge.exchange(nullptr, std::memory_order_acq_rel); }

LogScope::LogScope(const char* name, int level) : m_pName(DuplicateString(name ? name : "")) {
  LogBridge* bridge = LogBridge::Get();
  if (bridge && m_pName) bridge->RegisterScope(m_pName, level);
}

LogScope::~LogScope() { free(m_pName); }

void LogScope::Printf(const char* format, ...) {
  char message[kLogMessageSize];
  va_list args;
  va_start(args, format);
  if (vsnprintf(message, sizeof message, format ? format : "", args) < 0) message[0] = '\0';
  va_end(args);
  LogBridge* bridge = LogBridge::Get();
  char line[kLogLineSize];
  snprintf(line, sizeof line, "%s,%s: %s", bridge ? bridge->GetProgramName().c_str() : "",
           m_pName ? m_pName : "", message);
  if (bridge == nullptr || !bridge->IsLoaded()) return;
  std::string masked(line);
  MaskSecrets(masked);
  bridge->Deliver(m_pName ? m_pName : "", masked.c_str());
}

}  // namespace ZPRKernel
