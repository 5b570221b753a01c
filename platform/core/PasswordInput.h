#pragma once
// Where a program started by a script finds a password without it showing in the process list,
// which every user of the machine can read: a file (or standard input) or an environment
// variable, which only the user's own processes can read.
#include <cstddef>
#include <string>

namespace platform {

// The longest line a password or key file may hold before its line end. Reading stops there,
// so a file without an end (/dev/zero, a pipe that is never closed) costs no more than this.
inline constexpr size_t kSecretLineBytes = 4096;

// How reading a secret's file ended.
enum class SecretRead {
  kRead,
  // Not there, not readable, a folder: the program's usage error, as it always was.
  kCannotRead,
  // Longer than the bound: the file is readable but holds more than a secret; a failure of
  // the file (exit code 1), not of the command line.
  kTooLarge,
};

// The first line of `file` ("-": standard input) without its line end, read up to `limit`
// bytes. kTooLarge when no line end comes within the bound ("File too large", with the bound)
// or the memory for what was read ran out; on failure the file and the system's reason are in
// *why ("cannot read the password file F: No such file or directory"). `what` names the file's
// kind in that text ("password file").
SecretRead ReadSecretLine(const std::string& file, size_t limit, const char* what, std::string* line,
                          std::string* why);

// The whole of `file` ("-": standard input), up to `limit` bytes, as ReadSecretLine.
SecretRead ReadSecretText(const std::string& file, size_t limit, const char* what, std::string* text,
                          std::string* why);

// ReadSecretLine of a password file, bounded by kSecretLineBytes. False with *why when it
// cannot be read or is too large; *tooLarge (when given) tells which.
bool ReadPasswordFile(const std::string& file, std::string* password, std::string* why,
                      bool* tooLarge = nullptr);

// The value of the environment variable, which is then removed so that programs this one
// starts do not inherit it; false when it is not set. The removal does not reach
// /proc/PID/environ, which keeps the environment the process started with for its user to read.
bool TakePasswordVariable(const char* variable, std::string* password);

// What a program says on standard error when a password was given on its command line.
std::string CommandLinePasswordWarning(const char* program, const char* variable);
// The same for another secret (`what`: "a key"), naming the variable and the file option that
// take it instead.
std::string CommandLineSecretWarning(const char* program, const char* what, const char* variable,
                                     const char* fileOption);

// A program's password, chosen in this order: the one on its command line when
// `onCommandLine` (already in *password; a non-empty one is warned about on standard error: an
// empty one shows nothing), the file (when not empty), the variable; the variable is removed
// from the environment whichever is used. False with *why when the file cannot be read or
// nothing gives a password ("no password: give it in VARIABLE or with --password-file FILE").
// *tooLarge (when given) is set when the file held more than kSecretLineBytes before a line end.
bool ChoosePassword(const char* program, const char* variable, bool onCommandLine, const std::string& file,
                    std::string* password, std::string* why, bool* tooLarge = nullptr);

// The same for a program that takes its password positionally, where kFromElsewhere in its place
// means "from `file` or the variable".
inline constexpr const char* kFromElsewhere = "-";
bool ChoosePositionalPassword(const char* program, const char* variable, const std::string& positional,
                              const std::string& file, std::string* password, std::string* why,
                              bool* tooLarge = nullptr);

// The exit code of a program whose secret file was refused as too large: a file it reads that
// cannot serve, not a usage error.
inline constexpr int kExitSecretFileTooLarge = 1;

}  // namespace platform
