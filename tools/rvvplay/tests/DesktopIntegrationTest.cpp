// The player's desktop integration: the application entry, the clip type and the defaults, with
// the associations another program left in the defaults file kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/rvvplay/DesktopIntegration.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DesktopIntegration, WritesTheEntryTheTypeAndTheDefaultsKeepingOtherAssociations) {
  const std::string folder = testing::TempDir() + "desktop";
  std::filesystem::create_directories(folder);
  const RvvPlay::DesktopFiles files{folder + "/apps/rvvplay.desktop",
                                    folder + "/mime/packages/tarvox-rvv.xml", folder + "/mimeapps.list"};
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"no defaults yet", "",
       "[Default Applications]\nvideo/x-rvv=rvvplay.desktop\nx-scheme-handler/rvvp=rvvplay.desktop\n"},
      {"other defaults and an old entry of ours",
       "[Added Associations]\ntext/plain=edit.desktop\n\n[Default Applications]\nvideo/x-rvv=old.desktop\n"
       "image/png=view.desktop\n",
       "[Added Associations]\ntext/plain=edit.desktop\n\n[Default "
       "Applications]\nvideo/x-rvv=rvvplay.desktop\n"
       "x-scheme-handler/rvvp=rvvplay.desktop\nimage/png=view.desktop\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(files.defaults, std::ios::trunc) << c.before;
    std::string why;
    ASSERT_TRUE(RvvPlay::RegisterDesktop("/opt/tarvo bin/rvvplay", files, &why)) << why;
    EXPECT_EQ(Read(files.defaults), c.after);
  }
  const std::string entry = Read(files.entry);
  EXPECT_NE(entry.find("Exec=\"/opt/tarvo bin/rvvplay\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=video/x-rvv;x-scheme-handler/rvvp;\n"), std::string::npos);
  EXPECT_NE(Read(files.mimeType).find("<glob pattern=\"*.rvv\"/>"), std::string::npos);
}

}  // namespace
