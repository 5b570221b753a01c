/*
 * Walks the whole HKEY_CLASSES_ROOT tree and reports string values that name a key, class or
 * module file that is not there. CheckKey examines one key's values and then calls itself for each
 * subkey, adding to one shared list. Which test applies depends on the key's depth and last step,
 * and for some values on the value's name. An empty result means none of the tested references was
 * dangling.
 */
#include "platform/com/testing/RegistryReferences.h"

#include <strings.h>
#include <sys/stat.h>

#include "platform/registry/Registry.h"

namespace platform::Testing {
namespace {

bool KeyThere(const std::string& path) {
  ScopedKey key;
  return RegOpenKeyEx(HKEY_CLASSES_ROOT, path, KEY_READ, key.Out()) == ERROR_SUCCESS;
}

bool FileThere(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A missing key, a missing value and an empty string all come back as "".
std::string Text(const std::string& path, const std::string& name = "") {
  ScopedKey key;
  std::string text;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path, KEY_READ, key.Out()) != ERROR_SUCCESS) return "";
  if (RegQueryString(key.Get(), name, &text) != ERROR_SUCCESS) return "";
  return text;
}

// The last step of a key path, and the path without it.
std::string LastStep(const std::string& path) { return path.substr(path.rfind('\\') + 1); }
// A path of one step gives "", which CheckKey uses to measure depth.
std::string Parent(const std::string& path) {
  const size_t at = path.rfind('\\');
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

void CheckKey(const std::string& path, std::vector<std::string>* faults) {
  ScopedKey key;
  // A key that cannot be opened is passed over with its subkeys and adds no fault.
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path, KEY_READ, key.Out()) != ERROR_SUCCESS) return;
  const std::string step = LastStep(path);
  const std::string parent = Parent(path);
  // True exactly one level below a class: for CLSID\{X}\InprocServer32 the parent is CLSID\{X},
  // whose own parent is CLSID with nothing above it. A deeper key such as CLSID\{X}\A\B fails the
  // test.
  const bool inClassKey = SameText(LastStep(Parent(parent)), "CLSID") && Parent(Parent(parent)).empty();
  const std::string classId = LastStep(parent);
  auto fault = [&](const std::string& name, const std::string& what) {
    faults->push_back(path + " @" + name + " names " + what + ", which is not there");
  };

  std::string name;
  for (uint32_t i = 0; RegEnumValue(key.Get(), i, &name) == ERROR_SUCCESS; ++i) {
    std::string value;
    if (RegQueryString(key.Get(), name, &value) != ERROR_SUCCESS) continue;
    // The empty name is the key's default value.
    if (name.empty() && inClassKey) {
      // The ProgID must lead back to this same class, so one registered to another class is a
      // fault just like a missing one.
      if ((SameText(step, "ProgID") || SameText(step, "VersionIndependentProgID")) &&
          !SameText(Text(value + "\\CLSID"), classId))
        fault(name, "ProgID " + value + " of this class");
      if (SameText(step, "TypeLib") && !KeyThere("TypeLib\\" + value)) fault(name, "type library " + value);
      if (SameText(step, "InprocServer32") && !FileThere(value)) fault(name, "module " + value);
      // The value is a path, then ", " and an index: "/lib/a.so, 101" is tested as "/lib/a.so".
      // Without the separator rfind gives npos and the whole value is used.
      if (SameText(step, "ToolboxBitmap32") && !FileThere(value.substr(0, value.rfind(", "))))
        fault(name, "module " + value);
    } else if (name.empty() && !parent.empty() && Parent(parent).empty()) {
      // A ProgID's keys.
      if (SameText(step, "CLSID") && !KeyThere("CLSID\\" + value)) fault(name, "class " + value);
      if (SameText(step, "CurVer") && !KeyThere(value)) fault(name, "ProgID " + value);
    } else if (SameText(name, "AppID") && !KeyThere("AppID\\" + value)) {
      // This and the next test go by value name, so they apply at any depth.
      fault(name, "application " + value);
    } else if (SameText(name, "Source Filter") && !KeyThere("CLSID\\" + value)) {
      fault(name, "class " + value);
    }
  }
  // The key stays open during the recursion, so one handle is held for each level.
  for (uint32_t i = 0; RegEnumKeyEx(key.Get(), i, &name) == ERROR_SUCCESS; ++i)
    CheckKey(path + "\\" + name, faults);
}

}  // namespace

std::vector<std::string> DanglingClassesRootReferences() {
  std::vector<std::string> roots;
  std::string name;
  for (uint32_t i = 0; RegEnumKeyEx(HKEY_CLASSES_ROOT, i, &name) == ERROR_SUCCESS; ++i) roots.push_back(name);
  std::vector<std::string> faults;
  // Faults follow enumeration order, a key's own before those of its subkeys.
  for (const std::string& root : roots) CheckKey(root, &faults);
  return faults;
}

}  // namespace platform::Testing
