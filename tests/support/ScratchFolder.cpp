/*
 * Makes a uniquely named folder, points the process environment at it, and deletes the tree on
 * destruction.
 */
#include "tests/support/ScratchFolder.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace Testing {
namespace {

// A nonzero result from remove ends the nftw walk, leaving the remaining entries in place.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

ScratchFolder::ScratchFolder() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/zprtest.XXXXXX";
  // mkdtemp replaces the X's inside pattern, which then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) return;
  m_path = pattern;
  setenv("TEST_TMPDIR", (m_path + "/").c_str(), 1);
  setenv("TMPDIR", m_path.c_str(), 1);
  setenv("TARVO_ROOT", (m_path + "/root").c_str(), 1);
}

ScratchFolder::~ScratchFolder() {
  if (!m_path.empty() && getenv("ZPR_KEEP_TEST_TMP") == nullptr)
    nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace Testing
