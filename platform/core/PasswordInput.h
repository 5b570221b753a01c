#pragma once
// Where a program started by a script finds a password without it showing in the process list,
// which every user of the machine can read: a file (or standard input) or an environment
// variable, which only the user's own processes can read.
#include <string>

namespace platform {

// The first line of `file` ("-": standard input) without its line end. False with the file and
// the system's reason in *why ("cannot read the password file F: No such file or directory").
bool ReadPasswordFile(const std::string& file, std::string* password, std::string* why);

// The value of the environment variable, which is then removed so that programs this one
// starts do not inherit it; false when it is not set.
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
bool ChoosePassword(const char* program, const char* variable, bool onCommandLine, const std::string& file,
                    std::string* password, std::string* why);

// The same for a program that takes its password positionally, where kFromElsewhere in its place
// means "from `file` or the variable".
inline constexpr const char* kFromElsewhere = "-";
bool ChoosePositionalPassword(const char* program, const char* variable, const std::string& positional,
                              const std::string& file, std::string* password, std::string* why);

}  // namespace platform
