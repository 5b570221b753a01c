// The wizard's resource pack is one per process: loaded as a data file by absolute path beside
// the module, kept across capture windows, and simply absent when it is missing.
#include <gtest/gtest.h>

#include <fstream>

#include "Capture/Presets/PresetsStorage.h"
#include "platform/core/Paths.h"
#include "platform/ui/ResourceCalls.h"

using namespace Capture;

namespace {

class WizardResources : public testing::Test {
 protected:
  void TearDown() override { CPresetsStorage::Free(); }
};

TEST_F(WizardResources, MissingPackMeansNoWizard) {
  // Nothing of that name lies beside the test program.
  EXPECT_EQ(WizardResourcePath(),
            platform::ModuleDirOf(reinterpret_cast<const void*>(&WizardResourcePath)) + "/rvwzres.res");
  CPresetsStorage::Init();
  EXPECT_EQ(GetWizardResourceModule(), nullptr);
  CPresetsStorage storage;
  EXPECT_EQ(GetWizardResourceModule(), nullptr);
  // A relative path would depend on the working folder: it is never loaded.
  LoadWizardResources("rvwzres.res");
  EXPECT_EQ(GetWizardResourceModule(), nullptr);
}

TEST_F(WizardResources, OnePackOutlivesTheStorages) {
  const std::string path = testing::TempDir() + "/pack.res";
  std::ofstream(path) << "strings\n  132 \"Folder\"\nend\n";
  LoadWizardResources(path);
  const platform::HINSTANCE loaded = GetWizardResourceModule();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(platform::LoadStringText(loaded, 132), "Folder");
  {
    CPresetsStorage storage;  // finds it loaded and keeps it
    CPresetsStorage::Init();  // a second load changes nothing
    EXPECT_EQ(GetWizardResourceModule(), loaded);
  }
  EXPECT_EQ(GetWizardResourceModule(), loaded);
  CPresetsStorage::Free();
  EXPECT_EQ(GetWizardResourceModule(), nullptr);
  CPresetsStorage::Free();  // freeing twice is harmless
}

}  // namespace
