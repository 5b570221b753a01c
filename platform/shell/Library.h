#pragma once
// Shared libraries loaded at run time (the stand-in of LoadLibrary, GetProcAddress and
// FreeLibrary). Only an absolute path is loaded: a bare or relative name would send the loader
// through its search path and the current folder, where a planted file could be run instead.
#include <string>
#include <utility>

namespace platform {

class DynamicLibrary {
 public:
  // Load results.
  static constexpr int kLoaded = 0;
  static constexpr int kNotAbsolute = -1;  // refused, nothing was loaded
  static constexpr int kLoadFailed = -2;   // missing, unreadable or not a library

  DynamicLibrary() = default;
  ~DynamicLibrary() { Free(); }
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept
      : m_handle(other.m_handle), m_error(std::move(other.m_error)) {
    other.m_handle = nullptr;
  }

  // Frees what is loaded, then loads path with every symbol resolved at once and kept to itself.
  // With `mappedToTheEnd`, freeing it runs nothing and unmaps nothing: its code and data stay
  // until the process ends, and its static objects are destroyed with the process's own. For a
  // library whose last user may be a thread left to finish by itself, which could otherwise
  // unload it while the process ends and runs the library's destructors.
  int Load(const std::string& path, bool mappedToTheEnd = false);
  bool Loaded() const { return m_handle != nullptr; }
  // The exported symbol, or null.
  void* Symbol(const char* name) const;
  // The loader's reason for the last failed Load ("" when it was refused before loading).
  const std::string& Error() const { return m_error; }
  // Unloads the library; code and data of it must no longer be in use.
  void Free();
  // Keeps the library loaded for the rest of the process, whatever happens to this object.
  void KeepLoaded() { m_handle = nullptr; }

 private:
  void* m_handle = nullptr;
  std::string m_error;
};

}  // namespace platform
