#pragma once
// Reads what the recording log plug-in (tests/RecordingLog.cpp) received. It keeps the plug-in
// loaded for its own lifetime, so the record survives the bridge's unloading.
#include <dlfcn.h>

#include <string>
#include <vector>

namespace ZPRKernel::Testing {

class LogRecorder {
 public:
  // Loads the plug-in at path and clears its record.
  explicit LogRecorder(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (m_handle == nullptr) return;
    m_count = reinterpret_cast<int (*)()>(dlsym(m_handle, "RecordingLogCount"));
    m_at = reinterpret_cast<const char* (*)(int)>(dlsym(m_handle, "RecordingLogAt"));
    reinterpret_cast<void (*)()>(dlsym(m_handle, "RecordingLogClear"))();
  }
  ~LogRecorder() {
    if (m_handle) dlclose(m_handle);
  }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  bool IsLoaded() const { return m_count != nullptr && m_at != nullptr; }

  // Every call in order: "Init|program", "Register|scope|level|id", "Log|scope|line|id", ...
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    if (!IsLoaded()) return calls;
    for (int i = 0; i < m_count(); ++i) calls.emplace_back(m_at(i));
    return calls;
  }

  // The text of the delivered lines only ("program,scope: message"), in order.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const std::string& call : Calls()) {
      if (call.rfind("Log|", 0) != 0) continue;
      const size_t scopeEnd = call.find('|', 4);
      const size_t idStart = call.rfind('|');
      if (scopeEnd == std::string::npos || idStart <= scopeEnd) continue;
      lines.push_back(call.substr(scopeEnd + 1, idStart - scopeEnd - 1));
    }
    return lines;
  }

 private:
  void* m_handle;
  int (*m_count)() = nullptr;
  const char* (*m_at)(int) = nullptr;
};

}  // namespace ZPRKernel::Testing
