#include "platform/registry/RegistryTool.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <ostream>
#include <sstream>

#include "platform/registry/Registry.h"
#include "platform/core/PasswordInput.h"
#include "platform/shell/Library.h"

namespace platform {
namespace {

constexpr const char* kUsage =
    "usage: tarvoreg get KEY [NAME]\n"
    "       tarvoreg set [--dword|--binary] KEY NAME VALUE|--value-file FILE\n"
    "       tarvoreg dump [KEY]\n"
    "       tarvoreg register|unregister MODULE\n"
    "--value-file takes the value from FILE's first line (\"-\": standard input), out of the process\n"
    "list, where every user of the machine can read a value given on the command line.\n";

// The self-registration exports of an in-process server, which answer an HRESULT (negative on
// failure).
constexpr const char* kRegisterExport = "DllRegisterServer";
constexpr const char* kUnregisterExport = "DllUnregisterServer";
using RegisterFunction = int32_t (*)();

struct Root {
  const char* shortName;
  const char* longName;
  HKEY key;
};

const Root kRoots[] = {
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
};

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// Splits "ROOT\path" into its root and the path below it; false for an unknown root.
bool SplitKey(const std::string& text, const Root** root, std::string* path) {
  const size_t slash = text.find('\\');
  const std::string name = Upper(text.substr(0, slash));
  for (const Root& candidate : kRoots) {
    if (name == candidate.shortName || name == candidate.longName) {
      *root = &candidate;
      *path = slash == std::string::npos ? "" : text.substr(slash + 1);
      return true;
    }
  }
  return false;
}

std::string Hex(const std::vector<uint8_t>& bytes, const char* separator) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += separator;
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != ',') digits += c;
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = digits.substr(i, 2);
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    if (*end != 0 || pair[0] == '-' || pair[0] == '+') return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
  if (*end != 0 || errno == ERANGE || number > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

// Text up to its first zero (a REG_SZ value carries its terminator).
std::string TextOf(const std::vector<uint8_t>& data) {
  std::string text(data.begin(), data.end());
  return text.substr(0, text.find('\0'));
}

uint32_t NumberOf(const std::vector<uint8_t>& data) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && i < data.size(); ++i) value |= uint32_t{data[i]} << (8 * i);
  return value;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// One value as a dump line shows it after the '='.
std::string DumpValue(uint32_t type, const std::vector<uint8_t>& data) {
  char prefix[32];
  if (type == REG_SZ) return Quoted(TextOf(data));
  if (type == REG_DWORD && data.size() == 4) {
    std::snprintf(prefix, sizeof prefix, "dword:%08x", NumberOf(data));
    return prefix;
  }
  if (type == REG_BINARY) return "hex:" + Hex(data, ",");
  std::snprintf(prefix, sizeof prefix, "hex(%u):", type);
  return prefix + Hex(data, ",");
}

LONG Dump(HKEY key, const std::string& name, std::ostream& out) {
  out << "[" << name << "]\n";
  std::string valueName;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  LONG rc = ERROR_SUCCESS;
  for (uint32_t i = 0; (rc = RegEnumValue(key, i, &valueName, &type, &data)) == ERROR_SUCCESS; ++i)
    out << (valueName.empty() ? "@" : Quoted(valueName)) << "=" << DumpValue(type, data) << "\n";
  if (rc != ERROR_NO_MORE_ITEMS) return rc;
  out << "\n";
  std::string subName;
  for (uint32_t i = 0; (rc = RegEnumKeyEx(key, i, &subName)) == ERROR_SUCCESS; ++i) {
    ScopedKey sub;
    const LONG opened = RegOpenKeyEx(key, subName, KEY_READ, sub.Out());
    if (opened != ERROR_SUCCESS) return opened;
    const LONG dumped = Dump(sub.Get(), name + "\\" + subName, out);
    if (dumped != ERROR_SUCCESS) return dumped;
  }
  return rc == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : rc;
}

// The store's problem this run has said already (SayProblem), so that a command failing for it
// names its key without saying the same line again.
std::string& ToldProblem() {
  static std::string told;
  return told;
}

int Failed(std::ostream& err, const std::string& what, LONG error) {
  const std::string failure = RegistryFailure();
  if (error == ERROR_FILE_NOT_FOUND)
    err << "tarvoreg: " << what << ": not found\n";
  else if (!failure.empty() && !ToldProblem().empty() && ToldProblem().find(failure) != std::string::npos)
    err << "tarvoreg: " << what << ": not written, for the reason above\n";
  else if (!failure.empty())
    err << "tarvoreg: " << what << ": " << failure << "\n";
  else
    err << "tarvoreg: " << what << ": registry error " << error << "\n";
  return kRegistryToolFailed;
}

// What the store's state means for this command, on standard error: a store read but not
// written, or a damaged one set aside, before the command's own result.
void SayProblem(std::ostream& err) {
  const std::string problem = RegistryProblem();
  if (!problem.empty()) err << "tarvoreg: " << problem << "\n";
  ToldProblem() = problem;
}

int Usage(std::ostream& err, const std::string& complaint = "") {
  if (!complaint.empty()) err << "tarvoreg: " << complaint << "\n";
  err << kUsage;
  return kRegistryToolUsage;
}

int Get(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2 || args.size() > 3) return Usage(err);
  const Root* root = nullptr;
  std::string path;
  if (!SplitKey(args[1], &root, &path)) return Usage(err, "unknown root in " + args[1]);
  const std::string name = args.size() == 3 ? args[2] : "";
  SayProblem(err);
  ScopedKey key;
  LONG result = RegOpenKeyEx(root->key, path, KEY_READ, key.Out());
  if (result != ERROR_SUCCESS) return Failed(err, args[1], result);
  uint32_t type = 0;
  uint32_t size = 0;
  result = RegQueryValueEx(key.Get(), name, &type, nullptr, &size);
  std::vector<uint8_t> data(size);
  if (result == ERROR_SUCCESS) result = RegQueryValueEx(key.Get(), name, &type, data.data(), &size);
  if (result != ERROR_SUCCESS) return Failed(err, args[1] + " " + (name.empty() ? "@" : name), result);
  if (type == REG_SZ || type == REG_EXPAND_SZ)
    out << TextOf(data) << "\n";
  else if (type == REG_DWORD && data.size() == 4)
    out << NumberOf(data) << "\n";
  else
    out << Hex(data, " ") << "\n";
  return kRegistryToolDone;
}

int Set(const std::vector<std::string>& args, std::ostream& err) {
  std::string kind;
  size_t first = 1;
  if (args.size() > 1 && (args[1] == "--dword" || args[1] == "--binary")) kind = args[first++];
  const bool fromFile = args.size() == first + 4 && args[first + 2] == "--value-file";
  if (args.size() != first + 3 && !fromFile) return Usage(err);
  // "--value-file" with its file name left off is a command line cut short, never the value.
  if (!fromFile && args[first + 2] == "--value-file") return Usage(err, "--value-file takes a file name");
  if (fromFile && args[first + 3].empty()) return Usage(err, "--value-file takes a file name");
  const Root* root = nullptr;
  std::string path;
  if (!SplitKey(args[first], &root, &path)) return Usage(err, "unknown root in " + args[first]);
  const std::string& name = args[first + 1];
  std::string value = args[first + 2];
  std::string why;
  if (fromFile) {
    // As large a line as the registry takes, and no more: a file without an end is refused once
    // it passes what could be stored.
    const size_t limit = MaxRegistryValueBytes(name.size());
    const SecretRead read = ReadSecretLine(args[first + 3], limit, "value file", &value, &why);
    if (read == SecretRead::kTooLarge) {
      err << "tarvoreg: " << why << ", the most the registry takes\n";
      return kRegistryToolFailed;
    }
    if (read != SecretRead::kRead) return Usage(err, why);
  }
  uint32_t number = 0;
  std::vector<uint8_t> bytes;
  if (kind == "--dword" && !ParseNumber(value, &number)) return Usage(err, "not a 32-bit number: " + value);
  if (kind == "--binary" && !ParseHex(value, &bytes)) return Usage(err, "not hex pairs: " + value);
  SayProblem(err);
  ScopedKey key;
  LONG result = RegCreateKeyEx(root->key, path, KEY_ALL_ACCESS, key.Out());
  if (result != ERROR_SUCCESS) return Failed(err, args[first], result);
  if (kind == "--dword")
    result = RegSetDword(key.Get(), name, number);
  else if (kind == "--binary")
    result = RegSetValueEx(key.Get(), name, REG_BINARY, bytes.data(), static_cast<uint32_t>(bytes.size()));
  else
    result = RegSetString(key.Get(), name, value);
  if (result != ERROR_SUCCESS) return Failed(err, args[first], result);
  return kRegistryToolDone;
}

int DumpCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() > 2) return Usage(err);
  const Root* root = nullptr;
  std::string path;
  if (args.size() == 2 && !SplitKey(args[1], &root, &path)) return Usage(err, "unknown root in " + args[1]);
  SayProblem(err);
  // The dump is made whole before any of it is printed: one that fails part way (a refused root,
  // a store that fails to read) prints nothing, rather than its first keys as if they were all.
  std::ostringstream dump;
  if (args.size() == 1) {
    for (const Root& root : kRoots) {
      const LONG result = Dump(root.key, root.longName, dump);
      if (result != ERROR_SUCCESS) return Failed(err, root.longName, result);
    }
  } else {
    ScopedKey key;
    LONG result = RegOpenKeyEx(root->key, path, KEY_READ, key.Out());
    if (result != ERROR_SUCCESS) return Failed(err, args[1], result);
    result = Dump(key.Get(), path.empty() ? root->longName : std::string(root->longName) + "\\" + path, dump);
    if (result != ERROR_SUCCESS) return Failed(err, args[1], result);
  }
  out << dump.str();
  return kRegistryToolDone;
}

// Runs a module's own registration; the module is loaded by absolute path only. Its keys go to
// the registry through this process, so a registration whose keys could not be written (a
// read-only or refused root) fails with the store's reason, whatever the module answered.
int ServerCommand(const std::vector<std::string>& args, std::ostream& err) {
  if (args.size() != 2) return Usage(err);
  DynamicLibrary module;
  if (module.Load(args[1]) != DynamicLibrary::kLoaded) {
    err << "tarvoreg: cannot load " << args[1] << " (an absolute path is needed) " << module.Error() << "\n";
    return kRegistryToolFailed;
  }
  const char* name = args[0] == "register" ? kRegisterExport : kUnregisterExport;
  auto run = reinterpret_cast<RegisterFunction>(module.Symbol(name));
  if (run == nullptr) {
    err << "tarvoreg: " << args[1] << " has no " << name << "\n";
    return kRegistryToolFailed;
  }
  SayProblem(err);
  const bool lostBefore = !RegistryChangesLost().empty();
  const int32_t result = run();
  const std::string lost = lostBefore ? std::string() : RegistryChangesLost();
  if (result < 0 || !lost.empty()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(result));
    err << "tarvoreg: " << name << " of " << args[1] << " failed";
    if (result < 0) err << ": " << code;
    if (!lost.empty()) err << ": its keys could not be written: " << lost;
    err << "\n";
    return kRegistryToolFailed;
  }
  return kRegistryToolDone;
}

}  // namespace

int RunRegistryTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
  // Asked for, the usage is the answer, on standard output, whatever else is given.
  for (const std::string& arg : args) {
    if (arg != "--help") continue;
    out << kUsage;
    return kRegistryToolDone;
  }
  // The tool reports failures itself, with the key it was working on.
  SetRegistryFailureEcho(false);
  if (args[0] == "get") return Get(args, out, err);
  if (args[0] == "set") {
    // A value as large as the registry takes is copied on its way in; without the memory for it
    // the tool fails, said, rather than ending on an exception.
    try {
      return Set(args, err);
    } catch (const std::bad_alloc&) {
      err << "tarvoreg: out of memory for the value\n";
      return kRegistryToolFailed;
    }
  }
  if (args[0] == "dump") return DumpCommand(args, out, err);
  if (args[0] == "register" || args[0] == "unregister") return ServerCommand(args, err);
  return Usage(err, "unknown command " + args[0]);
}

}  // namespace platform
