#pragma once
// Shortcuts, as the shell's link files are on Linux: desktop-entry files. A program names a
// shortcut "<name>.lnk"; the file made or removed is "<name>.desktop" in the same folder, which
// is where the desktop and its menu (the XDG applications folder, see Folders.h) find entries.
#include <string>
#include <vector>

namespace platform {

// The desktop-entry file of a shortcut path: a final ".lnk" (in any case) becomes ".desktop";
// any other path gets ".desktop" appended.
std::string ShortcutFilePath(const std::string& linkPath);

// The Exec value that runs program with arguments, quoted by the desktop-entry rules: an
// argument that is empty or holds a reserved character is put in double quotes with '"', '`',
// '$' and '\' escaped, every '%' is doubled (no field codes), and the value is then escaped as a
// string value ('\' doubled, line breaks and tabs as \n, \r, \t).
std::string DesktopExecValue(const std::vector<std::string>& command);

// Writes the shortcut's file (mode 0644, replacing one that exists): an application entry named
// after the file, with description as its comment, that runs target with arguments. The folder
// must exist. False when the file cannot be written.
bool CreateShortcut(const std::string& linkPath, const std::string& target,
                    const std::vector<std::string>& arguments, const std::string& description);

// Deletes the shortcut's file; false when it was not there or cannot be deleted.
bool DeleteShortcut(const std::string& linkPath);

}  // namespace platform
