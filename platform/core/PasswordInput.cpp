#include "platform/core/PasswordInput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

bool ReadPasswordFile(const std::string& file, std::string* password, std::string* why) {
  std::FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "re");
  if (in == nullptr) {
    *why = "cannot read the password file " + file + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  int c = 0;
  errno = 0;
  while ((c = std::fgetc(in)) != EOF && c != '\n') line += static_cast<char>(c);
  const bool failed = std::ferror(in) != 0;
  const int error = errno;
  if (in != stdin) std::fclose(in);
  if (failed) {
    *why = "cannot read the password file " + file + ": " + std::strerror(error);
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  *password = line;
  return true;
}

bool TakePasswordVariable(const char* variable, std::string* password) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return false;
  *password = value;
  unsetenv(variable);
  return true;
}

std::string CommandLinePasswordWarning(const char* program, const char* variable) {
  return CommandLineSecretWarning(program, "a password", variable, "--password-file");
}

std::string CommandLineSecretWarning(const char* program, const char* what, const char* variable,
                                     const char* fileOption) {
  return std::string(program) + ": warning: " + what +
         " on the command line shows in the process list to every user of this machine; give it in " + variable +
         " or with " + fileOption + ".";
}

bool ChoosePassword(const char* program, const char* variable, bool onCommandLine, const std::string& file,
                    std::string* password, std::string* why) {
  std::string fromVariable;
  const bool inVariable = TakePasswordVariable(variable, &fromVariable);
  if (onCommandLine) {
    if (!password->empty()) std::fprintf(stderr, "%s\n", CommandLinePasswordWarning(program, variable).c_str());
    return true;
  }
  if (!file.empty()) return ReadPasswordFile(file, password, why);
  if (inVariable) {
    *password = fromVariable;
    return true;
  }
  *why = std::string("no password: give it in ") + variable + " or with --password-file FILE";
  return false;
}

bool ChoosePositionalPassword(const char* program, const char* variable, const std::string& positional,
                              const std::string& file, std::string* password, std::string* why) {
  const bool onCommandLine = positional != kFromElsewhere;
  if (onCommandLine) *password = positional;
  return ChoosePassword(program, variable, onCommandLine, file, password, why);
}

}  // namespace platform
