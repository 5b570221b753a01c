/*
 * Keeps a process-wide table from module handle to resource set. Embedded text is only recorded at
 * registration and parsed by the first FindResources for its module, while RegisterResources and
 * LoadResourceFile parse up front and store a set only when that succeeds. One mutex guards the
 * table; LoadResourceFile holds a lock of its own around it, so the order is file lock, then table
 * lock. Sets are handed out as shared pointers, and a replaced set is retired instead of freed.
 */
#include "platform/ui/Resources.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/HandleTable.h"
#include "platform/shell/Module.h"
#include "platform/ui/ResourceText.h"

namespace platform {
namespace {

// Either text and assets wait for a first parse, or parsed is filled; tried tells the two apart.
// With tried set and parsed null, the parse has failed.
struct ModuleResources {
  const unsigned char* text = nullptr;
  size_t textSize = 0;
  std::vector<EmbeddedAsset> assets;
  std::shared_ptr<const ResourceSet> parsed;
  bool tried = false;
};

struct Registry {
  std::mutex lock;
  std::map<HINSTANCE, ModuleResources> modules;
  // Replaced sets stay alive: a resource handle may still point into them.
  std::vector<std::shared_ptr<const ResourceSet>> retired;
};

// Allocated on first use and never deleted, so modules can register during static initialisation
// in whatever order they start.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// Handles of resource files loaded at run time: far from the module handles of Module.h.
constexpr uint32_t kFirstFileHandle = 0x8000;

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// Paths are compared as spelled, so "a.txt" and "./a.txt" get two handles. A failure is not
// remembered: the next call reads the file again.
HINSTANCE LoadResourceFile(const std::string& path) {
  static std::mutex lock;
  static auto* loaded = new std::map<std::string, HINSTANCE>;
  std::lock_guard<std::mutex> guard(lock);
  const auto known = loaded->find(path);
  if (known != loaded->end()) return known->second;
  std::vector<uint8_t> text;
  if (!ReadWhole(path, &text)) {
    std::fprintf(stderr, "resources file %s cannot be read\n", path.c_str());
    return nullptr;
  }
  const size_t slash = path.rfind('/');
  // For "/x.txt" the folder is empty, and the "/" added when joining still leads to the root.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  ResourceInputs inputs;
  inputs.readFile = [&folder](const std::string& name, std::vector<uint8_t>* bytes) {
    return ReadWhole(!name.empty() && name[0] == '/' ? name : folder + "/" + name, bytes);
  };
  auto set = std::make_shared<ResourceSet>();
  std::string error;
  if (!ParseResourceText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), inputs,
                         set.get(), nullptr, &error)) {
    std::fprintf(stderr, "resources file %s: %s\n", path.c_str(), error.c_str());
    return nullptr;
  }
  // Only successes enter the map, so its size gives the next number: 0x8000, then 0x8001.
  HINSTANCE module = HandleFromValue<HINSTANCE>(kFirstFileHandle + static_cast<uint32_t>(loaded->size()));
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> registryLock(r.lock);
    ModuleResources& m = r.modules[module];
    m.parsed = std::move(set);
    m.tried = true;
  }
  loaded->emplace(path, module);
  return module;
}

HINSTANCE ResolveModule(HINSTANCE module) { return module != nullptr ? module : GetModuleHandle(nullptr); }

int RegisterEmbeddedResources(const unsigned char* text, size_t textSize, const EmbeddedAsset* assets,
                              size_t count) {
  const HINSTANCE module = ModuleOfAddress(text);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.lock);
  ModuleResources& m = r.modules[module];
  if (m.parsed) r.retired.push_back(m.parsed);
  // The reset also clears tried, so the next FindResources parses the new text.
  m = ModuleResources{};
  m.text = text;
  m.textSize = textSize;
  // Copies the pointers, not the bytes: text and assets must stay in place until they are parsed.
  m.assets.assign(assets, assets + count);
  return 1;
}

bool RegisterResources(HINSTANCE module, std::string_view text, std::string* error) {
  auto set = std::make_shared<ResourceSet>();
  std::string message;
  // Parsed into a new set first, so a text that fails leaves the earlier registration untouched.
  if (!ParseResourceText(text, ResourceInputs{}, set.get(), nullptr, &message)) {
    if (error != nullptr) *error = message;
    return false;
  }
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.lock);
  ModuleResources& m = r.modules[ResolveModule(module)];
  if (m.parsed) r.retired.push_back(m.parsed);
  m = ModuleResources{};
  m.parsed = std::move(set);
  m.tried = true;
  return true;
}

std::shared_ptr<const ResourceSet> FindResources(HINSTANCE module) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.lock);
  auto it = r.modules.find(ResolveModule(module));
  if (it == r.modules.end()) return nullptr;
  ModuleResources& m = it->second;
  if (!m.tried) {
    // Set before the parse, so a failure is final until the module is registered again. The lock
    // is held throughout, so threads asking together share one parse.
    m.tried = true;
    ResourceInputs inputs;
    for (const EmbeddedAsset& a : m.assets) inputs.assets.emplace_back(a.bytes, a.size);
    auto set = std::make_shared<ResourceSet>();
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(m.text), m.textSize);
    if (ParseResourceText(text, inputs, set.get(), nullptr, &error))
      m.parsed = std::move(set);
    else
      std::fprintf(stderr, "resources of %s: %s\n", ModuleFileName(it->first).c_str(), error.c_str());
  }
  return m.parsed;
}

}  // namespace platform
