#pragma once
// File systems a test makes for one child process: a read-only view of a folder, or a small
// file system over it that is full. They live in the child's own mount namespace, so nobody
// else sees them and they vanish with the child. Mounting needs root (or a user namespace's
// root); CanMakePrivateMounts() tells a test whether to skip.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::Testing {

// Gives the calling process a mount namespace of its own whose mounts do not reach others.
inline bool PrivateMounts() {
  return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Whether a child of this process may make private mounts.
inline bool CanMakePrivateMounts() {
  const pid_t pid = fork();
  if (pid == 0) _exit(PrivateMounts() ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a child: makes the folder read-only for the child.
inline bool ReadOnlyView(const std::string& folder) {
  return PrivateMounts() && mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// In a child: a small file system (mode 0700) over the folder, holding copies of the named
// files of the folder, then filled to its last block.
inline bool FullDiskOver(const std::string& folder, const std::vector<std::string>& keep, const char* size = "2m") {
  std::vector<std::pair<std::string, std::string>> saved;
  for (const std::string& name : keep) {
    const int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    saved.emplace_back(folder + "/" + name, std::move(bytes));
  }
  const std::string options = std::string("size=") + size + ",mode=0700";
  if (!PrivateMounts() || mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
  for (const auto& [path, bytes] : saved) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool copied = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0) close(fd);
    if (!copied) return false;
  }
  const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::string block(4096, 'f');
  while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
  }
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// The registry's files, as a full disk over a root keeps them.
inline const std::vector<std::string> kRegistryFiles = {"registry.db", "registry.db-wal", "registry.db-shm"};

}  // namespace platform::Testing
