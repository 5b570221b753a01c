// A small program for the process tests. Its first argument says what it does:
//   exit N     exits with code N
//   count ...  exits with the number of arguments after "count"
//   fds        exits with the number of open descriptors other than 0, 1 and 2
//   kill       ends itself with a signal
#include <dirent.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  if (std::strcmp(argv[1], "exit") == 0 && argc > 2) return std::atoi(argv[2]);
  if (std::strcmp(argv[1], "count") == 0) return argc - 2;
  if (std::strcmp(argv[1], "fds") == 0) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 101;
    int open = 0;
    while (dirent* e = readdir(dir)) {
      int fd = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && fd > 2 && fd != dirfd(dir)) ++open;
    }
    closedir(dir);
    return open;
  }
  if (std::strcmp(argv[1], "kill") == 0) raise(SIGKILL);
  return 102;
}
