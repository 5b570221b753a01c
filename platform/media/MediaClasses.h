#pragma once
// The media layer's classes in the process's class table, so that they are created by class id
// (or its text) like the platform's: the filter graph, the system clock, both capture graph
// builders, the system device enumerator, the video and sound renderers, the file source and the
// AVI splitter. The library registers them when it is loaded; RegisterMediaClasses does nothing
// more after the first call.
#include "platform/com/Unknown.h"

namespace platform {

void RegisterMediaClasses();

// Makes creating the newer capture graph builder fail (REGDB_E_CLASSNOTREG), as on a system that
// has only the older one; false restores it.
void HideCaptureGraphBuilder2ForTesting(bool hidden);

// Puts a class into the class table for the life of the object (a test's renderer or device
// double under a platform class id); a later registration of the same id wins.
class ScopedClassRegistration {
 public:
  ScopedClassRegistration(REFCLSID clsid, ObjectCreator creator);
  ~ScopedClassRegistration();
  ScopedClassRegistration(const ScopedClassRegistration&) = delete;
  ScopedClassRegistration& operator=(const ScopedClassRegistration&) = delete;
  bool Registered() const { return m_cookie != 0; }

 private:
  uint32_t m_cookie = 0;
};

}  // namespace platform
