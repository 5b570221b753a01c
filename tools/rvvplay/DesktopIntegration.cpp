#include "tools/rvvplay/DesktopIntegration.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/shell/Folders.h"
#include "platform/shell/Shortcut.h"
#include "platform/shell/WholeFile.h"

namespace RvvPlay {
namespace {

constexpr char kEntryName[] = "rvvplay.desktop";
constexpr char kDefaultsSection[] = "[Default Applications]";
const char* const kTypes[] = {"video/x-rvv", "x-scheme-handler/rvvp"};

// Writes the file whole in its folder, made when missing: a failed write (a full disk) leaves
// the old file as it was, with the other programs' lines it holds. False with the path and the
// system's reason.
bool WriteFile(const std::string& path, const std::string& text, std::string* why) {
  std::error_code made;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  std::filesystem::create_directories(folder, made);
  if (made) {
    *why = "cannot write " + platform::PathError(folder, made.value());
    return false;
  }
  if (platform::WriteWholeFile(path, text, why)) return true;
  *why = "cannot write " + *why;
  return false;
}

// The defaults file as it is ("" when there is none yet); false with the path and the system's
// reason when it is there and cannot be read, so that it is never written over unread.
bool ReadDefaults(const std::string& path, std::string* text, std::string* why) {
  struct stat about {};
  text->clear();
  if (::stat(path.c_str(), &about) != 0 && errno == ENOENT) return true;
  if (platform::ReadWholeFile(path, text, why)) return true;
  *why = "cannot read " + *why;
  return false;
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
          platform::ConfigHomeFolder() + "/mimeapps.list"};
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
  if (!ReadDefaults(files.defaults, &old, why)) return false;
  return WriteFile(files.entry, entry, why) && WriteFile(files.mimeType, mime, why) &&
         WriteFile(files.defaults, MergeDefaults(old), why);
}

}  // namespace RvvPlay
