// The wizard's resource library is one per process: loaded by absolute path beside the module,
// kept across capture windows, and simply absent when it is missing.
#include <gtest/gtest.h>

#include "Capture/Presets/PresetsStorage.h"
#include "platform/core/Paths.h"

using namespace Capture;

namespace {

class WizardResources : public testing::Test {
 protected:
  void TearDown() override { CPresetsStorage::Free(); }
};

TEST_F(WizardResources, MissingLibraryMeansNoWizard) {
  // Nothing of that name lies beside the test program.
  EXPECT_EQ(WizardResourcePath(),
            platform::ModuleDirOf(reinterpret_cast<const void*>(&WizardResourcePath)) + "/rvwzres.so");
  CPresetsStorage::Init();
  EXPECT_EQ(GetWizardResourceModule(), nullptr);
  CPresetsStorage storage;
  EXPECT_EQ(GetWizardResourceModule(), nullptr);
  // A bare name would be searched for along the loader's path: it is never loaded.
  LoadWizardResources("capture_test_wizard_resources.so");
  EXPECT_EQ(GetWizardResourceModule(), nullptr);
}

TEST_F(WizardResources, OneLibraryOutlivesTheStorages) {
  LoadWizardResources(TEST_WIZARD_RESOURCES_PATH);
  const platform::DynamicLibrary* loaded = GetWizardResourceModule();
  ASSERT_NE(loaded, nullptr);
  EXPECT_NE(loaded->Symbol("TestWizardResourcesMarker"), nullptr);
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
