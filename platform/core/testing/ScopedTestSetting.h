#pragma once
// A value the code lets tests change (a time-out, a limit), set while the object lives: the
// setter's 0 restores the default afterwards, also when the test ends early.
#include <cstdint>

namespace platform::Testing {

class ScopedTestSetting {
 public:
  using Setter = void (*)(uint32_t);
  ScopedTestSetting(Setter set, uint32_t value) : m_set(set) { m_set(value); }
  ~ScopedTestSetting() { m_set(0); }
  ScopedTestSetting(const ScopedTestSetting&) = delete;
  ScopedTestSetting& operator=(const ScopedTestSetting&) = delete;

 private:
  const Setter m_set;
};

}  // namespace platform::Testing
