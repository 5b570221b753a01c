/*
 * Gives loaded modules small numeric handles and finds them again by name, address or handle. The
 * lookups by name and address end at a link map, which HandleOf turns into a number through one
 * list shared by the process; MapOf goes the other way for ModuleFileName. The list only grows, so
 * a number once given keeps its meaning.
 */
#include "platform/shell/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/HandleTable.h"

namespace platform {
namespace {

// Module handles are their index in this list plus kFirstHandle: link maps stay where they are
// while their module is loaded, so one identifies its module.
constexpr uint32_t kFirstHandle = 0x100;

// The lock guards maps, which HandleOf may extend while another thread reads it in MapOf.
struct ModuleList {
  std::mutex lock;
  std::vector<const link_map*> maps;
};

// The list is allocated once and never deleted, so code running during static destruction can
// still use it.
ModuleList& Modules() {
  static ModuleList* list = new ModuleList;
  return *list;
}

// dlopen with a null name gives the program itself. The dlclose balances that reference, and the
// map stays valid afterwards because the program is not unloaded.
const link_map* ProgramMap() {
  void* self = dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
  link_map* map = nullptr;
  if (self == nullptr || dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
  if (self != nullptr) dlclose(self);
  return map;
}

// Searching before adding gives one map the same handle each time: the first module registered
// gets 0x100, the next 0x101.
HINSTANCE HandleOf(const link_map* map) {
  if (map == nullptr) return nullptr;
  ModuleList& m = Modules();
  std::lock_guard<std::mutex> lock(m.lock);
  for (size_t i = 0; i < m.maps.size(); ++i)
    if (m.maps[i] == map) return HandleFromValue<HINSTANCE>(kFirstHandle + static_cast<uint32_t>(i));
  m.maps.push_back(map);
  return HandleFromValue<HINSTANCE>(kFirstHandle + static_cast<uint32_t>(m.maps.size() - 1));
}

const link_map* MapOf(HINSTANCE module) {
  const uint32_t value = HandleValue(module);
  ModuleList& m = Modules();
  std::lock_guard<std::mutex> lock(m.lock);
  // The lower bound is tested first because the unsigned subtraction would wrap for smaller
  // values. With two modules listed, 0x101 is accepted and 0x102 gives null.
  if (value < kFirstHandle || value - kFirstHandle >= m.maps.size()) return nullptr;
  return m.maps[value - kFirstHandle];
}

// The file name part of a path.
const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

HINSTANCE GetModuleHandle(LPCSTR name) {
  if (name == nullptr) return HandleOf(ProgramMap());
  for (const link_map* map = ProgramMap(); map != nullptr; map = map->l_next) {
    // The program's own entry has an empty l_name on Linux and is passed over here; a null name is
    // the way to ask for it.
    if (map->l_name == nullptr || map->l_name[0] == '\0') continue;
    if (std::strcmp(map->l_name, name) == 0 || std::strcmp(BaseName(map->l_name), BaseName(name)) == 0)
      return HandleOf(map);
  }
  return nullptr;
}

HINSTANCE ModuleOfAddress(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
    map = nullptr;
  return HandleOf(map != nullptr ? map : ProgramMap());
}

std::string ModuleFileName(HINSTANCE module) {
  const link_map* map = MapOf(module);
  if (map == nullptr) return std::string();
  // The loader keeps no path for the program, so the kernel's link to the running executable is
  // read instead. readlink adds no terminator, so the string is built from the returned length.
  if (map == ProgramMap() || map->l_name == nullptr || map->l_name[0] == '\0') {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
  }
  return map->l_name;
}

}  // namespace platform
