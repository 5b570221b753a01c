// A logging plug-in for the tests: it records every call it receives as one text
// ("Init|program", "Register|scope|level|id", "Log|scope|line|id", "ShowConfig|id",
// "Deinit|id") and hands the record to the test through three extra procedures. Built also
// without "ShowConfig", and with the optional "Enabled" that leaves out level-0 scopes.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::mutex g_lock;

// The record, emptied under the lock as the process exits (or the plug-in is unloaded): a thread
// the program leaves to finish by itself may still log then, and its line is dropped.
struct Calls : std::vector<std::string> {
  ~Calls() {
    std::lock_guard<std::mutex> g(g_lock);
    gone = true;
    clear();
    shrink_to_fit();
  }
  bool gone = false;
};
Calls g_calls;
constexpr uint8_t kAssignedId = 7;

void Record(std::string call) {
  std::lock_guard<std::mutex> g(g_lock);
  if (!g_calls.gone) g_calls.push_back(std::move(call));
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void Init(const char* program, uint8_t* id) {
  *id = kAssignedId;
  Record(std::string("Init|") + program);
}
__attribute__((visibility("default"))) void Deinit(uint32_t id) { Record("Deinit|" + std::to_string(id)); }
#ifndef RECORDING_LOG_WITHOUT_SHOWCONFIG
__attribute__((visibility("default"))) void ShowConfig(void*, uint32_t id) {
  Record("ShowConfig|" + std::to_string(id));
}
#endif
__attribute__((visibility("default"))) void Register(const char* scope, int32_t level, uint32_t id) {
  Record(std::string("Register|") + scope + "|" + std::to_string(level) + "|" + std::to_string(id));
}
__attribute__((visibility("default"))) void Log(const char* scope, const char* line, uint32_t id) {
  Record(std::string("Log|") + scope + "|" + line + "|" + std::to_string(id));
}
#ifdef RECORDING_LOG_WITH_FILTER
// Writes scopes of level 1 and above only, as a plug-in that keeps per-frame lines out.
__attribute__((visibility("default"))) int32_t Enabled(const char*, int32_t level, uint32_t) {
  return level >= 1;
}
#endif

__attribute__((visibility("default"))) int RecordingLogCount() {
  std::lock_guard<std::mutex> g(g_lock);
  return static_cast<int>(g_calls.size());
}
__attribute__((visibility("default"))) const char* RecordingLogAt(int i) {
  std::lock_guard<std::mutex> g(g_lock);
  return i >= 0 && i < static_cast<int>(g_calls.size()) ? g_calls[i].c_str() : "";
}
__attribute__((visibility("default"))) void RecordingLogClear() {
  std::lock_guard<std::mutex> g(g_lock);
  g_calls.clear();
}
}
