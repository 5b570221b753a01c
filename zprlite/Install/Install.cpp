#include "zprlite/Install/Install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/com/HResult.h"
#include "platform/com/Runtime.h"
#include "platform/core/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Library.h"
#include "platform/shell/Process.h"
#include "platform/shell/Shortcut.h"
#include "platform/ui/MessageBox.h"
#include "relay/Utils/RegistryKey.h"

namespace ZPRLite {

using ZPRRelay::AppendPathPart;
using ZPRRelay::GetModulePath;
using ZPRRelay::GetSpecialFolder;
using ZPRRelay::RegistryKey;

namespace {

// GetSpecialFolder kinds of the current user's desktop and menu programs folders.
constexpr int kDesktopFolderKind = 5;
constexpr int kProgramsFolderKind = 7;

// The folder of a full path, with its final '/'.
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }

// The first candidate that exists, else the first one (named in the failure message).
std::string ChooseLibrary(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return path;
  }
  return candidates.empty() ? "" : candidates.front();
}

// text as one shell word: as it is when it holds only characters a shell takes literally, else
// in single quotes (a quote inside closes, escapes and reopens them).
std::string ShellWord(const std::string& text) {
  constexpr const char* kPlain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:,@%=";
  if (!text.empty() && text.find_first_not_of(kPlain) == std::string::npos) return text;
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// Loads the library by its absolute path and runs its registration: true when it answered a
// result that is not negative. The library is unloaded again either way.
bool RegisterLibrary(const std::string& path) {
  platform::DynamicLibrary library;
  if (library.Load(path) != platform::DynamicLibrary::kLoaded) return false;
  auto registerServer =
      reinterpret_cast<platform::DllRegisterServerFunction>(library.Symbol(kRegisterServerExport));
  return registerServer != nullptr && platform::SUCCEEDED(registerServer());
}

void WriteUninstallEntry(const std::string& programPath) {
  platform::HKEY root = platform::HKEY_LOCAL_MACHINE;
  RegistryKey entry;
  if (!entry.Create(&root, kUninstallKey)) return;
  entry.SetString("DisplayName", kDisplayName);
  entry.SetString("UninstallString", (programPath + " " + kUninstallSwitch).c_str());
  entry.SetDword("NoModify", 1);
  entry.SetDword("NoRepair", 1);
}

void WriteUninstallShortcut(const std::string& programPath) {
  const std::string programs = GetSpecialFolder(kProgramsFolderKind, false);
  if (programs.empty()) return;
  // The package's installer makes the menu folder on other systems; here nobody else does.
  platform::MakeDirs(AppendPathPart(programs, kProgramsFolderName));
  platform::CreateShortcut(AppendPathPart(programs, kUninstallShortcut), programPath, {kUninstallSwitch},
                           kUninstallShortcutDescription);
}

// Deletes the shortcuts below folder; nothing without a folder (a name alone would be read
// relative to the current folder).
template <size_t N>
void DeleteShortcuts(const std::string& folder, const char* const (&names)[N]) {
  if (folder.empty()) return;
  for (const char* name : names) platform::DeleteShortcut(AppendPathPart(folder, name));
}

}  // namespace

InstallPaths DefaultInstallPaths(ModuleHandle module) { return InstallPathsFor(GetModulePath(module)); }

InstallPaths InstallPathsFor(const std::string& programPath) {
  InstallPaths paths;
  paths.programPath = programPath;
  const std::string folder = FolderOf(programPath);
  paths.libraryPaths = {
      folder + kBrowserLibraryName,
      std::filesystem::path(folder + "../lib/" + kBrowserLibraryName).lexically_normal().string()};
  return paths;
}

std::string BrowserLibraryPath(const InstallPaths& paths) { return ChooseLibrary(paths.libraryPaths); }

std::string RegisterCommand(const InstallPaths& paths) {
  const std::string beside = FolderOf(paths.programPath) + kRegistryToolName;
  const std::string tool = access(beside.c_str(), X_OK) == 0 ? beside : kRegistryToolName;
  return ShellWord(tool) + " register " + ShellWord(BrowserLibraryPath(paths));
}

int InstallProgram(ModuleHandle module) { return InstallProgram(DefaultInstallPaths(module)); }

int InstallProgram(const InstallPaths& paths) {
  const std::string library = BrowserLibraryPath(paths);
  if (!RegisterLibrary(library)) {
    const std::string text = std::string(kRegisterFailedStart) + "\"" + library + kRegisterFailedEnd;
    platform::MessageBox(nullptr, text.c_str(), kApplicationName, platform::MB_OK);
    return kInstallEnd;
  }
  WriteUninstallEntry(paths.programPath);
  WriteUninstallShortcut(paths.programPath);
  return platform::MessageBox(nullptr, kLaunchQuestion, kApplicationName, platform::MB_YESNO) ==
                 platform::IDYES
             ? kInstallLaunch
             : kInstallEnd;
}

void UninstallProgram() { UninstallProgram(GetModulePath(nullptr)); }

void UninstallProgram(const std::string& programPath) {
  if (platform::MessageBox(nullptr, kUninstallQuestion, kApplicationName, platform::MB_YESNO) !=
      platform::IDYES)
    return;
  DeleteShortcuts(GetSpecialFolder(kDesktopFolderKind, false), kDesktopShortcuts);
  const std::string programs = GetSpecialFolder(kProgramsFolderKind, false);
  DeleteShortcuts(programs, kProgramsShortcuts);
  // rmdir removes the folder only when it is empty, which is the rule.
  if (!programs.empty()) rmdir(AppendPathPart(programs, kProgramsFolderName).c_str());

  platform::HKEY root = platform::HKEY_LOCAL_MACHINE;
  RegistryKey entry;
  if (entry.Open(&root, kUninstallKey, platform::KEY_READ)) entry.DeleteTree(true);

  StartUninstallScript(FolderOf(programPath));
}

int StartUninstallScript(const std::string& folder) {
  const std::string script = AppendPathPart(folder, kUninstallScriptName);
  if (script.empty() || script[0] != '/') return kScriptMissing;
  struct stat info {};
  if (lstat(script.c_str(), &info) != 0) return kScriptMissing;
  const bool ownedByUserOrRoot = info.st_uid == geteuid() || info.st_uid == 0;
  if (!S_ISREG(info.st_mode) || !ownedByUserOrRoot || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
      access(script.c_str(), X_OK) != 0)
    return kScriptRefused;
  platform::ProcessStart how;
  how.folder = folder;
  how.quiet = true;
  return platform::StartDetachedProcess({script}, how) ? kScriptStarted : kScriptNotStarted;
}

}  // namespace ZPRLite
