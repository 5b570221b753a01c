/*
 * Turns shell folder ids and Windows-style paths into Linux paths. GetSpecialFolderPath picks a
 * helper for the id: the XDG helpers take an environment variable or an entry of user-dirs.dirs
 * and fall back to a default, while the remaining ids build on UserRoot(). LocalPath and
 * DevicePath place foreign paths below that same root, and CreateTempFile builds its name on
 * GetTempPath.
 */
#include "platform/shell/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/core/Paths.h"

namespace platform {
namespace {

// getenv gives null for an unset variable, which a std::string cannot be built from, so unset and
// empty both come back as "".
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The "/" fallback keeps the paths joined onto the result absolute even when no home folder is
// known.
std::string HomeDir() {
  const std::string home = HomeFolder();
  return home.empty() ? "/" : home;
}

// An XDG base directory: the variable when it holds an absolute path (the XDG rule: relative
// values are ignored), else the default below the home folder.
std::string XdgHome(const char* variable, const char* homeRelativeDefault) {
  std::string value = Env(variable);
  if (!value.empty() && value[0] == '/') return value;
  return HomeDir() + "/" + homeRelativeDefault;
}

// The first absolute entry of a colon-separated XDG search list, else the fallback.
std::string XdgFirstDir(const char* variable, const char* fallback) {
  std::string list = Env(variable);
  size_t start = 0;
  // With start equal to the size, substr still gives a valid empty entry; after the last entry
  // start is size + 1 and the loop ends. For ":/opt/share:/usr/share" the empty first entry is
  // skipped and "/opt/share" is returned.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    if (!entry.empty() && entry[0] == '/') return entry;
    start = end + 1;
  }
  return fallback;
}

// XDG_<name>_DIR from user-dirs.dirs. The file's values are "$HOME/..." or absolute paths in
// double quotes; anything else is ignored, as the XDG user-dirs rules say.
std::string XdgUserDir(const std::string& name, const char* homeRelativeDefault) {
  std::ifstream file(XdgHome("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  // The key includes the opening quote, so a match at position 0 also shows that the value is
  // quoted and starts at key.size(). A commented-out line does not match.
  const std::string key = "XDG_" + name + "_DIR=\"";
  std::string line;
  while (std::getline(file, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    size_t close = line.find('"', key.size());
    if (close == std::string::npos) continue;
    std::string value = line.substr(key.size(), close - key.size());
    // Dropping five characters removes "$HOME" and keeps the slash: with home "/home/u",
    // "$HOME/Docs/" becomes "/home/u/Docs/", which the next loop trims to "/home/u/Docs". That
    // loop leaves a lone "/" alone.
    if (value == "$HOME" || value.compare(0, 6, "$HOME/") == 0) value = HomeDir() + value.substr(5);
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (!value.empty() && value[0] == '/') return value;
  }
  return HomeDir() + "/" + homeRelativeDefault;
}

std::string DataHome() { return XdgHome("XDG_DATA_HOME", ".local/share"); }
std::string ConfigHome() { return XdgHome("XDG_CONFIG_HOME", ".config"); }

}  // namespace

std::string ConfigHomeFolder() { return ConfigHome(); }

std::string GetSpecialFolderPath(int csidl) {
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return XdgUserDir("DESKTOP", "Desktop");
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU: return DataHome() + "/applications";
    case CSIDL_STARTUP: return ConfigHome() + "/autostart";
    case CSIDL_PERSONAL: return XdgUserDir("DOCUMENTS", "Documents");
    case CSIDL_TEMPLATES: return XdgUserDir("TEMPLATES", "Templates");
    case CSIDL_FONTS: return DataHome() + "/fonts";
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA: return DataHome();
    case CSIDL_FAVORITES: return UserRoot() + "/Favorites";
    case CSIDL_RECENT: return UserRoot() + "/Recent";
    case CSIDL_SENDTO: return UserRoot() + "/SendTo";
    case CSIDL_COMMON_PROGRAMS:
    case CSIDL_COMMON_STARTMENU: return XdgFirstDir("XDG_DATA_DIRS", "/usr/local/share") + "/applications";
    case CSIDL_COMMON_STARTUP: return XdgFirstDir("XDG_CONFIG_DIRS", "/etc/xdg") + "/autostart";
    // Asking for either of these two ids also creates the windows folder when it is missing, since
    // both go through GetWindowsDirectory.
    case CSIDL_WINDOWS: return GetWindowsDirectory();
    case CSIDL_SYSTEM: return GetSystemDirectory();
    default: return "";
  }
}

std::string GetWindowsDirectory() {
  std::string dir = UserRoot() + "/windows";
  MakeDirs(dir, 0700);
  return dir;
}

std::string GetSystemDirectory() { return GetWindowsDirectory() + "/system32"; }

std::string GetTempPath() {
  std::string dir = Env("TMPDIR");
  if (dir.empty() || dir[0] != '/') dir = "/tmp";
  // The test above leaves dir non-empty, so back() is valid here. CreateTempFile relies on the
  // slash, as it appends its prefix directly.
  if (dir.back() != '/') dir += '/';
  return dir;
}

int CreateTempFile(std::string_view prefix, std::string* path) {
  std::string name = GetTempPath();
  name.append(prefix);
  name += "XXXXXX";
  const int fd = CreateUniqueFile(name);
  // A failed call leaves *path as it was; a null path is allowed when only the descriptor is
  // wanted.
  if (fd >= 0 && path != nullptr) *path = name;
  return fd;
}

std::string GetUserName() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A lookup without a matching entry can still return 0, hence the test of found. pw_name points
  // into buffer, so it is copied into the returned string before buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return Env("USER");
}

std::string LocalPath(const std::string& path) {
  std::string local = ToSlashes(path);
  const bool hasDrive =
      local.size() >= 2 && std::isalpha(static_cast<unsigned char>(local[0])) && local[1] == ':';
  if (!hasDrive) return local;
  // "C:\temp\a.ini" is "C:/temp/a.ini" by now; cutting the drive and the leading slashes leaves
  // "temp/a.ini", which ends up below drive_c. "C:" or "C:\" alone gives the drive folder itself.
  std::string rest = local.substr(2);
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  std::string drive = UserRoot() + "/drive_";
  drive += static_cast<char>(std::tolower(static_cast<unsigned char>(local[0])));
  return rest.empty() ? drive : drive + "/" + rest;
}

std::string DevicePath(const std::string& path) {
  // Leading slashes go so that the join below adds exactly one; "\" leaves nothing and gives the
  // root itself.
  std::string rest = ToSlashes(path);
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  return rest.empty() ? UserRoot() : UserRoot() + "/" + rest;
}

}  // namespace platform
