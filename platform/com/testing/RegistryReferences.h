#pragma once
// For tests: the values under HKEY_CLASSES_ROOT that point at something that is not there, as an
// in-process server's registration leaves them. A host follows these values: a class id key's
// "ProgID", "VersionIndependentProgID" and "TypeLib" to the keys they name, "InprocServer32" and
// "ToolboxBitmap32" to the module file, a ProgID's "CLSID" and "CurVer" to the class and ProgID
// they name, and an "AppID" or "Source Filter" value to the application or class id key.
#include <string>
#include <vector>

namespace platform::Testing {

// One line for each value that names a key or file that is missing ("<key> @<value name> names
// <what>, which is not there"); empty when every such value resolves.
std::vector<std::string> DanglingClassesRootReferences();

}  // namespace platform::Testing
