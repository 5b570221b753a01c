/*
 * Answers which vector forms may run, from a CPUID query made once per process or from a value
 * forced by tests. The flag is tested before the lock, so ordinary callers take no mutex.
 */
#include "codecs/Common/ProcessorFeatures.h"

#include <cpuid.h>

#include <atomic>
#include <mutex>

namespace Codecs {
namespace {
std::once_flag g_once;
ProcessorFeatures g_detected;
std::atomic<bool> g_forced{false};
ProcessorFeatures g_forcedValue;
std::mutex g_forcedLock;

void Detect() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // __get_cpuid checks the highest standard leaf first and fails when leaf 1 is missing.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    const bool mmx = (edx >> 23) & 1;
    const bool sse = (edx >> 25) & 1;
    // An SSE report alone also enables the MMX form.
    g_detected.mmxForm = mmx || sse;
    g_detected.sseForm = sse;
  }
}
}  // namespace

ProcessorFeatures DetectProcessorFeatures() {
  if (g_forced.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> g(g_forcedLock);
    return g_forcedValue;
  }
  std::call_once(g_once, Detect);
  return g_detected;
}

void OverrideProcessorFeaturesForTesting(const ProcessorFeatures* forced) {
  std::lock_guard<std::mutex> g(g_forcedLock);
  if (forced) g_forcedValue = *forced;
  // Stored after the value and with release order, so a reader that sees true finds the value
  // written.
  g_forced.store(forced != nullptr, std::memory_order_release);
}

}  // namespace Codecs
