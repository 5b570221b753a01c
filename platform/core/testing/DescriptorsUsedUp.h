#pragma once
// A process that has run out of descriptors, for as long as the object lives: the soft limit is
// lowered to a little above the descriptors open now, and every free number below it is taken.
// Code under test then meets EMFILE at its next open, socket, accept or eventfd, as a server
// does under load.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform::Testing {

class DescriptorsUsedUp {
 public:
  // Leaves `spare` descriptors free.
  explicit DescriptorsUsedUp(int spare = 0) {
    ::getrlimit(RLIMIT_NOFILE, &m_Saved);
    rlimit lowered = m_Saved;
    const rlim_t wanted = static_cast<rlim_t>(HighestOpen() + 1 + kHeadroom);
    lowered.rlim_cur = std::min(m_Saved.rlim_cur, wanted);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      m_Held.push_back(fd);
    }
    Free(spare);
  }
  ~DescriptorsUsedUp() {
    for (const int fd : m_Held) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &m_Saved);
  }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

  // Gives `count` more descriptors back.
  void Free(int count) {
    for (; count > 0 && !m_Held.empty(); --count) {
      ::close(m_Held.back());
      m_Held.pop_back();
    }
  }
  // How many descriptors this object holds (0: none could be taken, the test proves nothing).
  size_t Held() const { return m_Held.size(); }

 private:
  // Free numbers above the highest open descriptor that are taken too.
  static constexpr int kHeadroom = 32;

  static int HighestOpen() {
    int highest = 2;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
      while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') highest = std::max(highest, std::atoi(entry->d_name));
      ::closedir(dir);
    }
    return highest;
  }

  rlimit m_Saved{};
  std::vector<int> m_Held;
};

}  // namespace platform::Testing
