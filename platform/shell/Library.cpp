/*
 * Wraps one dlopen handle: Load replaces what was held and records the loader's reason on failure,
 * Symbol looks names up in it, and Free gives it back.
 */
#include "platform/shell/Library.h"

#include <dlfcn.h>

namespace platform {

int DynamicLibrary::Load(const std::string& path, bool mappedToTheEnd) {
  // The old library goes first, so a refused or failed load leaves the object empty.
  Free();
  m_error.clear();
  if (path.empty() || path[0] != '/') return kNotAbsolute;
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (mappedToTheEnd ? RTLD_NODELETE : 0));
  if (m_handle == nullptr) {
    const char* reason = dlerror();
    m_error = reason ? reason : "";
    return kLoadFailed;
  }
  return kLoaded;
}

void* DynamicLibrary::Symbol(const char* name) const {
  // A null handle must not reach dlsym, where glibc takes it as RTLD_DEFAULT and searches the
  // libraries already loaded globally.
  if (m_handle == nullptr || name == nullptr) return nullptr;
  return dlsym(m_handle, name);
}

void DynamicLibrary::Free() {
  if (m_handle) dlclose(m_handle);
  m_handle = nullptr;
}

}  // namespace platform
