/*
 * Builds paths as strings: a file beside a module, parts joined to a folder, and well-known
 * folders chosen by number. GetSpecialFolder sends a kind through FolderOfKind, which answers from
 * the system folders or the registry, or passes it on to WindowsSubfolder or ShellFolder. Failure
 * is an empty string, or 0 from the functions that fill a buffer. Nothing is cached, so each call
 * asks the platform again.
 */
#include "relay/Utils/PathUtils.h"

#include <cstring>
#include <vector>

#include "platform/core/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Folders.h"

namespace ZPRRelay {
namespace {

constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Copies text into buffer, cut to fit, always terminated.
void CopyTerminated(std::string_view text, char* buffer, size_t size) {
  // size must be at least 1, as size - 1 would wrap at zero; BuildSiblingPathFrom checks the
  // capacity before either copy.
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// An empty path stays empty: a slash added to it would turn "not found" into the root folder.
// Either kind of slash counts as already trailing.
std::string WithTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path;
}

// A key that cannot be opened and a value that cannot be read both give "", so callers cannot tell
// these from an empty value.
std::string CurrentVersionValue(platform::HKEY root, const char* name) {
  platform::ScopedKey key;
  std::string text;
  if (platform::RegOpenKeyEx(root, kCurrentVersionKey, platform::KEY_READ, key.Out()) !=
          platform::ERROR_SUCCESS ||
      platform::RegQueryString(key.Get(), name ? name : "", &text) != platform::ERROR_SUCCESS)
    return "";
  return text;
}

std::string WindowsSubfolder(int kind) {
  switch (kind) {
    case 3: return GetWindowsFolder("System");
    case 23: return GetWindowsFolder("Cursors");
    case 24: return GetWindowsFolder("Help");
    case 25: return GetWindowsFolder("Inf");
    case 27: return GetWindowsFolder("Profiles");
    case 28: return GetWindowsFolder("ShellNew");
    // The user's own folder is two joins deep: Profiles under the Windows folder, then the user
    // name.
    case 29: return AppendPathPart(GetWindowsFolder("Profiles"), platform::GetUserName().c_str());
    default: return "";
  }
}

// allUsers changes the answer for kinds 5 to 8 alone; the others have one folder either way. An
// unknown kind ends here with "".
std::string ShellFolder(int kind, bool allUsers) {
  using namespace platform;
  switch (kind) {
    case 5: return GetSpecialFolderPath(allUsers ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY);
    case 6: return GetSpecialFolderPath(allUsers ? CSIDL_COMMON_STARTMENU : CSIDL_STARTMENU);
    case 7: return GetSpecialFolderPath(allUsers ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
    case 8: return GetSpecialFolderPath(allUsers ? CSIDL_COMMON_STARTUP : CSIDL_STARTUP);
    case 9: return GetSpecialFolderPath(CSIDL_FONTS);
    case 10: return GetSpecialFolderPath(CSIDL_PERSONAL);
    case 12: return GetSpecialFolderPath(CSIDL_SENDTO);
    case 13: return GetSpecialFolderPath(CSIDL_TEMPLATES);
    case 14: return GetSpecialFolderPath(CSIDL_RECENT);
    case 16: return GetSpecialFolderPath(CSIDL_FAVORITES);
    case 17: return GetSpecialFolderPath(CSIDL_APPDATA);
    case 21: return GetSpecialFolderPath(CSIDL_NETHOOD);
    case 22: return GetSpecialFolderPath(CSIDL_PRINTHOOD);
    default: return "";
  }
}

// Kinds 11 and 26 are read from the machine's registry root whatever allUsers says, while 18 to 20
// follow it. The kinds listed for WindowsSubfolder must match its own cases, or they come back
// empty.
std::string FolderOfKind(int kind, bool allUsers) {
  switch (kind) {
    case 1: return GetWindowsFolder();
    case 2: return GetSystemFolder();
    case 11: return GetCurrentVersionValue("ProgramFilesDir");
    case 15: return GetTempFolder();
    case 18: return GetCurrentVersionValue("Cache", allUsers);
    case 19: return GetCurrentVersionValue("Cookies", allUsers);
    case 20: return GetCurrentVersionValue("History", allUsers);
    case 26: return GetCurrentVersionValue("MediaPath");
    case 3:
    case 23:
    case 24:
    case 25:
    case 27:
    case 28:
    case 29: return WindowsSubfolder(kind);
    default: return ShellFolder(kind, allUsers);
  }
}

}  // namespace

// Returns 1 with the sibling path in buffer, else 0. Past the first check, a 0 leaves the module's
// own path in buffer, so callers must go by the result and not by the content.
int BuildSiblingPathFrom(std::string_view modulePath, char* buffer, size_t size, const char* name) {
  if (!buffer || size < kSiblingPathCapacity || modulePath.empty()) return 0;
  CopyTerminated(modulePath, buffer, size);
  if (!name) return 0;
  const std::string localName = platform::ToSlashes(name);
  // Counts the whole module path although its last part is replaced, so the limit is stricter than
  // the result needs: "/opt/app/relay" with "skin.jpg" counts 14 + 8 + 2 = 24 for a path of 17
  // characters. Whatever passes is therefore not cut by the copy below.
  if (modulePath.size() + localName.size() + 2 > kSiblingPathCapacity) return 0;
  const size_t slash = modulePath.rfind('/');
  if (slash == std::string_view::npos) return 0;
  const std::string sibling = std::string(modulePath.substr(0, slash + 1)) + localName;
  CopyTerminated(sibling, buffer, size);
  return 1;
}

int BuildSiblingPath(ModuleHandle module, char* buffer, size_t size, const char* name) {
  if (!buffer || size < kSiblingPathCapacity) return 0;
  return BuildSiblingPathFrom(platform::ModulePathOf(module), buffer, size, name);
}

std::string GetSiblingPath(const char* name) {
  std::vector<char> buffer(kSiblingPathCapacity);
  // The result decides, as after a failure buffer may hold the module path instead of a sibling.
  if (!BuildSiblingPath(nullptr, buffer.data(), buffer.size(), name)) return "";
  return buffer.data();
}

std::string GetModulePath(ModuleHandle module) { return platform::ModulePathOf(module); }

// The slash is kept, so a file name can be appended directly; a path without any slash gives "".
std::string GetModuleFolder(ModuleHandle module) {
  const std::string path = GetModulePath(module);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string GetTempFolder() { return platform::GetTempPath(); }

// An empty path gets no separator, which keeps a relative part relative. A null part still adds
// the separator.
void AppendPathPart(std::string* path, const char* part) {
  if (!path->empty() && path->back() != '/' && path->back() != '\\') *path += '/';
  if (part) *path += platform::ToSlashes(part);
}

std::string AppendPathPart(std::string_view path, const char* part) {
  std::string joined(path);
  AppendPathPart(&joined, part);
  return joined;
}

// Registry keys are joined with '\' alone: a '/' at the end does not count as a separator, and
// part goes in unconverted, unlike in AppendPathPart.
void AppendKeyPart(std::string* path, const char* part) {
  if (!path->empty() && path->back() != '\\') *path += '\\';
  if (part) *path += part;
}

// Without a part the folder comes back as the platform gives it; GetSpecialFolder adds the closing
// slash itself.
std::string GetWindowsFolder(const char* part) {
  std::string folder = platform::GetWindowsDirectory();
  if (part) AppendPathPart(&folder, part);
  return folder;
}

std::string GetSystemFolder(const char* part) {
  std::string folder = platform::GetSystemDirectory();
  if (part) AppendPathPart(&folder, part);
  return folder;
}

std::string GetSpecialFolderPath(int csidl) { return platform::GetSpecialFolderPath(csidl); }

std::string GetCurrentVersionValue(const char* name) {
  return CurrentVersionValue(platform::HKEY_LOCAL_MACHINE, name);
}

// The flag selects the machine's root or the current user's; the overload without it reads the
// machine's.
std::string GetCurrentVersionValue(const char* name, bool allUsers) {
  return CurrentVersionValue(allUsers ? platform::HKEY_LOCAL_MACHINE : platform::HKEY_CURRENT_USER, name);
}

std::string GetSpecialFolder(int kind, bool allUsers) {
  return WithTrailingSlash(FolderOfKind(kind, allUsers));
}

}  // namespace ZPRRelay
