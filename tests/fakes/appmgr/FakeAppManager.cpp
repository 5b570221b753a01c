// Stands in for the handheld application manager that the setup launcher starts. It records
// what it was given and exits 0: its arguments one a line ("arg <text>") and every descriptor it
// inherited beyond standard input, output and error ("fd <n>"), in the file that
// Fakes::kFakeAppManagerRecordName names below $TARVO_ROOT. The file appears whole (written aside, then
// renamed), so a test may take it as soon as it exists.
#include "platform/shell/ProgramMain.h"
#include "tests/fakes/appmgr/FakeAppManager.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  const char* root = std::getenv("TARVO_ROOT");
  if (root == nullptr || *root == '\0') return 1;
  const std::string record = std::string(root) + "/" + Fakes::kFakeAppManagerRecordName;
  const std::string aside = record + ".part";

  std::string text;
  for (int i = 0; i < argc; ++i) text += std::string("arg ") + argv[i] + "\n";
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd > 2 && fd != dirfd(dir)) text += "fd " + std::to_string(fd) + "\n";
    }
    closedir(dir);
  }

  FILE* file = std::fopen(aside.c_str(), "w");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) return 1;
  return std::rename(aside.c_str(), record.c_str()) == 0 ? 0 : 1;
}
