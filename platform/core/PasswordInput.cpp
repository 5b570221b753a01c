#include "platform/core/PasswordInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace platform {

namespace {

// Adds `size` bytes to *text unless that passes `limit`; the reason (EFBIG past the bound,
// ENOMEM without the memory for them, which a large bound may meet under a memory limit) when
// it does not.
int Take(std::string* text, const char* bytes, size_t size, size_t limit) {
  if (size > limit - text->size()) return EFBIG;
  try {
    text->append(bytes, size);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

// Standard input is read a character at a time from its stream's buffer, so that it keeps what
// follows the line for whoever reads it next, and a person typing at a terminal ends the line
// with Enter. The reason reading stopped: 0 at the line's end or the input's.
int ReadStandardInput(size_t limit, bool toLineEnd, std::string* text) {
  char block[4096];
  size_t inBlock = 0;
  while (true) {
    errno = 0;
    const int c = getc_unlocked(stdin);
    if (c == EOF) {
      if (std::ferror(stdin)) return errno != 0 ? errno : EIO;
      break;
    }
    if (toLineEnd && c == '\n') break;
    block[inBlock++] = static_cast<char>(c);
    if (inBlock == sizeof block) {
      if (const int error = Take(text, block, inBlock, limit); error != 0) return error;
      inBlock = 0;
    }
  }
  return Take(text, block, inBlock, limit);
}

// A named file is read a block at a time (a pipe gives what it has), the line's end looked for
// in each block. The reason reading stopped, 0 as above.
int ReadNamedFile(int fd, size_t limit, bool toLineEnd, std::string* text) {
  char block[65536];
  while (true) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    const char* end = toLineEnd ? static_cast<const char*>(std::memchr(block, '\n', static_cast<size_t>(n))) : nullptr;
    const size_t size = end != nullptr ? static_cast<size_t>(end - block) : static_cast<size_t>(n);
    if (const int error = Take(text, block, size, limit); error != 0) return error;
    if (end != nullptr) return 0;
  }
}

// Reads `file` ("-": standard input) into *text: up to its first line end when `toLineEnd`,
// else to its end, and never more than `limit` bytes; kTooLarge past them. The file is read,
// never measured first: a device or a pipe has no size, and a file may grow while it is read.
SecretRead ReadBounded(const std::string& file, size_t limit, bool toLineEnd, const char* what,
                       std::string* text, std::string* why) {
  text->clear();
  int error = 0;
  if (file == "-") {
    error = ReadStandardInput(limit, toLineEnd, text);
  } else {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
    } else {
      error = ReadNamedFile(fd, limit, toLineEnd, text);
      close(fd);
    }
  }
  if (error != 0) {
    *why = std::string("cannot read the ") + what + " " + file + ": " + std::strerror(error);
    text->clear();
    if (error != EFBIG && error != ENOMEM) return SecretRead::kCannotRead;
    *why += std::string(" (it may hold ") + (toLineEnd ? "a line of " : "") + "at most " + std::to_string(limit) +
            " bytes)";
    return SecretRead::kTooLarge;
  }
  if (toLineEnd && !text->empty() && text->back() == '\r') text->pop_back();
  return SecretRead::kRead;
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
  if (how != SecretRead::kRead) return false;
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
