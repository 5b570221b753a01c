// Turns a harness into a program. Both forms take "--write-seeds=DIR": the harness's seeds are
// written into DIR as files (the folder is made when missing) and the program ends.
//
// With libFuzzer (ZPR_LIBFUZZER, the clang fuzz build) the engine owns main; its usual
// arguments apply (corpus folders, -max_total_time=, -runs=, a crash file to reproduce).
// Otherwise main replays inputs through the harness: the files named on the command line and
// the files in the folders named there, or, with no names, the harness's own seeds. A finding
// ends the replay by a signal or a sanitizer report, so a clean exit means every input passed.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Paths.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr char kWriteSeeds[] = "--write-seeds=";

// 0, or 1 when a seed file could not be written.
int WriteSeeds(const std::string& folder) {
  if (!platform::MakeDirs(folder)) {
    std::fprintf(stderr, "cannot make %s\n", folder.c_str());
    return 1;
  }
  const Testing::Seeds seeds = Testing::MakeSeeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/seed-%03zu", i);
    std::ofstream out(folder + name, std::ios::binary);
    out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s%s\n", folder.c_str(), name);
      return 1;
    }
  }
  std::printf("%zu seeds written to %s\n", seeds.size(), folder.c_str());
  return 0;
}

// Handles --write-seeds when given (the process then ends) and makes the scratch folder.
void StartProcess(int argc, char** argv) {
  Testing::ScratchPath();
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kWriteSeeds, sizeof kWriteSeeds - 1) == 0)
      std::exit(WriteSeeds(argv[i] + sizeof kWriteSeeds - 1));
  }
}

}  // namespace

#ifdef ZPR_LIBFUZZER

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  StartProcess(*argc, *argv);
  return 0;
}

#else

namespace {

void Run(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The inputs a path names: the file itself, or the regular files in the folder, by name.
std::vector<std::string> InputFiles(const std::string& path) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_type == DT_REG) files.push_back(path + "/" + entry->d_name);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(path);
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  StartProcess(argc, argv);
  size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const std::string& file : InputFiles(argv[i])) {
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
      }
      std::ostringstream bytes;
      bytes << in.rdbuf();
      Run(bytes.str());
      ++replayed;
    }
  }
  if (argc == 1) {
    const Testing::Seeds seeds = Testing::MakeSeeds();
    if (seeds.empty()) {
      std::fprintf(stderr, "the harness made no seeds\n");
      return 1;
    }
    for (const std::string& seed : seeds) Run(seed);
    std::printf("%zu seeds replayed\n", seeds.size());
  } else {
    std::printf("%zu inputs replayed\n", replayed);
  }
  return 0;
}

#endif
