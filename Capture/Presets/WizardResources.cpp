#include "Capture/Presets/WizardResources.h"

#include <mutex>
#include <vector>

#include "relay/Utils/PathUtils.h"

namespace Capture {
namespace {

struct WizardResources {
  std::mutex lock;
  platform::DynamicLibrary library;
};

WizardResources& Resources() {
  static WizardResources* resources = new WizardResources();  // outlives every window
  return *resources;
}

}  // namespace

std::string WizardResourcePath() {
  std::vector<char> buffer(ZPRRelay::kSiblingPathCapacity);
  const auto self = reinterpret_cast<ZPRRelay::ModuleHandle>(&WizardResourcePath);
  if (!ZPRRelay::BuildSiblingPath(self, buffer.data(), buffer.size(), kWizardResourceLibraryName)) return "";
  return buffer.data();
}

void LoadWizardResources(const std::string& path) {
  WizardResources& resources = Resources();
  std::lock_guard<std::mutex> hold(resources.lock);
  if (resources.library.Loaded() || path.empty()) return;
  resources.library.Load(path);
}

void FreeWizardResources() {
  WizardResources& resources = Resources();
  std::lock_guard<std::mutex> hold(resources.lock);
  resources.library.Free();
}

const platform::DynamicLibrary* GetWizardResourceModule() {
  WizardResources& resources = Resources();
  std::lock_guard<std::mutex> hold(resources.lock);
  return resources.library.Loaded() ? &resources.library : nullptr;
}

}  // namespace Capture
