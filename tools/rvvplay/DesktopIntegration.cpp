#include "tools/rvvplay/DesktopIntegration.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/shell/Folders.h"
#include "platform/shell/Shortcut.h"

namespace RvvPlay {
namespace {

constexpr char kEntryName[] = "rvvplay.desktop";
constexpr char kDefaultsSection[] = "[Default Applications]";
const char* const kTypes[] = {"video/x-rvv", "x-scheme-handler/rvvp"};

std::string ConfigHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config";
}

bool WriteFile(const std::string& path, const std::string& text, std::string* why) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    *why = "cannot write " + path;
    return false;
  }
  return true;
}

// The defaults file with our two types set in its defaults section; every other line stays.
std::string MergeDefaults(const std::string& old) {
  std::vector<std::string> lines;
  std::istringstream in(old);
  for (std::string line; std::getline(in, line);) {
    bool ours = false;
    for (const char* type : kTypes) ours = ours || line.rfind(std::string(type) + "=", 0) == 0;
    if (!ours) lines.push_back(line);
  }
  auto section = std::find(lines.begin(), lines.end(), kDefaultsSection);
  if (section == lines.end()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.emplace_back(kDefaultsSection);
    section = lines.end() - 1;
  }
  std::vector<std::string> added;
  for (const char* type : kTypes) added.push_back(std::string(type) + "=" + kEntryName);
  lines.insert(section + 1, added.begin(), added.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

DesktopFiles UserDesktopFiles() {
  const std::string data = platform::GetSpecialFolderPath(platform::CSIDL_APPDATA);
  return {data + "/applications/" + kEntryName, data + "/mime/packages/tarvox-rvv.xml",
          ConfigHome() + "/mimeapps.list"};
}

bool RegisterDesktop(const std::string& playerPath, const DesktopFiles& files, std::string* why) {
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=TarvoX Clip Player\n"
      "Comment=Plays TarvoX video clips\n"
      // %u: the clip's path or address, one at a time.
      "Exec=" +
      platform::DesktopExecValue({playerPath}) +
      " %u\n"
      "MimeType=video/x-rvv;x-scheme-handler/rvvp;\n"
      "Terminal=false\n"
      "Categories=AudioVideo;Video;Player;\n";
  const std::string mime =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"video/x-rvv\">\n"
      "    <comment>TarvoX video clip</comment>\n"
      "    <glob pattern=\"*.rvv\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  std::string old;
  {
    std::ifstream in(files.defaults);
    std::ostringstream read;
    read << in.rdbuf();
    old = read.str();
  }
  return WriteFile(files.entry, entry, why) && WriteFile(files.mimeType, mime, why) &&
         WriteFile(files.defaults, MergeDefaults(old), why);
}

}  // namespace RvvPlay
