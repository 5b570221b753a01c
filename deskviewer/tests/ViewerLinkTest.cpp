// The integer Vorbis decoder and libvorbis export the same symbols with different layouts, so a
// process that loads both calls one library's functions on the other's structures. Every viewer
// executable is checked for the libraries it loads: the integer decoder, never libvorbis.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ViewerExecutables() {
  std::ifstream list(VIEWER_EXECUTABLES_FILE);
  std::vector<std::string> files;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) files.push_back(line);
  }
  return files;
}

// The libraries an executable names as needed, as the dynamic section lists them.
std::vector<std::string> NeededLibraries(const std::string& file) {
  std::vector<std::string> needed;
  FILE* pipe = ::popen(("readelf -d '" + file + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return needed;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text(line);
    const size_t open = text.find("Shared library: [");
    if (open == std::string::npos) continue;
    const size_t start = open + 17;
    needed.push_back(text.substr(start, text.find(']', start) - start));
  }
  ::pclose(pipe);
  return needed;
}

bool Loads(const std::vector<std::string>& needed, const std::string& prefix) {
  for (const std::string& library : needed) {
    if (library.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(ViewerLinkTest, ViewerExecutablesLoadTheIntegerDecoderAndNeverLibvorbis) {
  const std::vector<std::string> files = ViewerExecutables();
  ASSERT_FALSE(files.empty());
  bool playerChecked = false;
  for (const std::string& file : files) {
    const std::vector<std::string> needed = NeededLibraries(file);
    ASSERT_FALSE(needed.empty()) << file << " could not be read";
    EXPECT_FALSE(Loads(needed, "libvorbis.so") || Loads(needed, "libvorbisenc.so"))
        << file << " loads libvorbis";
    if (file.size() >= 11 && file.compare(file.size() - 11, 11, "/viewerplay") == 0) {
      EXPECT_TRUE(Loads(needed, "libvorbisidec.so")) << file << " does not load the integer decoder";
      playerChecked = true;
    }
  }
  EXPECT_TRUE(playerChecked) << "viewerplay is not among the viewer executables";
}

}  // namespace
