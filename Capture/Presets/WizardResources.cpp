#include "Capture/Presets/WizardResources.h"

#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/ui/Resources.h"
#include "relay/Utils/PathUtils.h"

namespace Capture {
namespace {

struct WizardResources {
  std::mutex lock;
  platform::HINSTANCE module = nullptr;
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
  // A relative path would depend on the working folder: only absolute paths are loaded.
  if (resources.module || path.empty() || path[0] != '/') return;
  if (access(path.c_str(), R_OK) != 0) return;  // no pack: no wizard, and nothing to report
  resources.module = platform::LoadResourceFile(path);
}

void FreeWizardResources() {
  WizardResources& resources = Resources();
  std::lock_guard<std::mutex> hold(resources.lock);
  // The resource calls keep a loaded file's set for the process; the wizard just stops using it.
  resources.module = nullptr;
}

platform::HINSTANCE GetWizardResourceModule() {
  WizardResources& resources = Resources();
  std::lock_guard<std::mutex> hold(resources.lock);
  return resources.module;
}

}  // namespace Capture
