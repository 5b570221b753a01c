#include "platform/core/PasswordInput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace platform {

namespace {

// Adds a block to the text read so far; false when the memory for it could not be had, which
// a large bound (a registry value) may meet under a memory limit.
bool Append(std::string* text, const char* block, size_t* inBlock) {
  try {
    text->append(block, *inBlock);
  } catch (const std::bad_alloc&) {
    return false;
  }
  *inBlock = 0;
  return true;
}

// Reads `file` ("-": standard input) a block at a time into *text: up to its first line end
// when `toLineEnd`, else to its end, and never more than `limit` bytes; kTooLarge past them.
// The file is read, never measured first: a device or a pipe has no size, and a file may grow.
SecretRead ReadBounded(const std::string& file, size_t limit, bool toLineEnd, const char* what,
                       std::string* text, std::string* why) {
  const auto failed = [&](SecretRead how, int error) {
    *why = std::string("cannot read the ") + what + " " + file + ": " + std::strerror(error);
    text->clear();
    return how;
  };
  std::FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "re");
  if (in == nullptr) return failed(SecretRead::kCannotRead, errno);
  text->clear();
  SecretRead how = SecretRead::kRead;
  int error = 0;
  char block[4096];
  size_t inBlock = 0;
  // A line is read a character at a time from the stream's own buffer, so standard input keeps
  // what follows the line for whoever reads it next.
  while (true) {
    errno = 0;
    const int c = getc_unlocked(in);
    if (c == EOF) {
      if (std::ferror(in)) error = errno != 0 ? errno : EIO;
      break;
    }
    if (toLineEnd && c == '\n') break;
    if (text->size() + inBlock >= limit) {
      how = SecretRead::kTooLarge;
      error = EFBIG;
      break;
    }
    block[inBlock++] = static_cast<char>(c);
    if (inBlock == sizeof block && !Append(text, block, &inBlock)) {
      how = SecretRead::kTooLarge;
      error = ENOMEM;
      break;
    }
  }
  if (error == 0 && !Append(text, block, &inBlock)) {
    how = SecretRead::kTooLarge;
    error = ENOMEM;
  }
  if (in != stdin) std::fclose(in);
  if (error != 0) return failed(how == SecretRead::kTooLarge ? how : SecretRead::kCannotRead, error);
  if (how == SecretRead::kRead && toLineEnd && !text->empty() && text->back() == '\r') text->pop_back();
  return how;
}

}  // namespace

SecretRead ReadSecretLine(const std::string& file, size_t limit, const char* what, std::string* line,
                          std::string* why) {
  return ReadBounded(file, limit, true, what, line, why);
}

SecretRead ReadSecretText(const std::string& file, size_t limit, const char* what, std::string* text,
                          std::string* why) {
  return ReadBounded(file, limit, false, what, text, why);
}

bool ReadPasswordFile(const std::string& file, std::string* password, std::string* why, bool* tooLarge) {
  std::string line;
  const SecretRead how = ReadSecretLine(file, kSecretLineBytes, "password file", &line, why);
  if (tooLarge != nullptr) *tooLarge = how == SecretRead::kTooLarge;
  if (how != SecretRead::kRead) {
    if (how == SecretRead::kTooLarge)
      *why += " (a line of more than " + std::to_string(kSecretLineBytes) + " bytes)";
    return false;
  }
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
                    std::string* password, std::string* why, bool* tooLarge) {
  if (tooLarge != nullptr) *tooLarge = false;
  std::string fromVariable;
  const bool inVariable = TakePasswordVariable(variable, &fromVariable);
  if (onCommandLine) {
    if (!password->empty()) std::fprintf(stderr, "%s\n", CommandLinePasswordWarning(program, variable).c_str());
    return true;
  }
  if (!file.empty()) return ReadPasswordFile(file, password, why, tooLarge);
  if (inVariable) {
    *password = fromVariable;
    return true;
  }
  *why = std::string("no password: give it in ") + variable + " or with --password-file FILE";
  return false;
}

bool ChoosePositionalPassword(const char* program, const char* variable, const std::string& positional,
                              const std::string& file, std::string* password, std::string* why, bool* tooLarge) {
  const bool onCommandLine = positional != kFromElsewhere;
  if (onCommandLine) *password = positional;
  return ChoosePassword(program, variable, onCommandLine, file, password, why, tooLarge);
}

}  // namespace platform
