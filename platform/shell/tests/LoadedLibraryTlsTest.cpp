// Built only under AddressSanitizer: the leak check walks every thread's thread-local blocks of
// libraries loaded at run time, and must finish wherever the allocator put them. The runtime of
// g++ 12 guesses a block's bounds from a header older C libraries wrote 16 bytes before it when
// the block starts 16 bytes past a page boundary; this C library writes none there, and the guess
// read the allocator's own chunk header as bounds and crashed the check (docs/testing.md). Which
// programs met such a block depended on the machine; this test makes one on every machine.
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>

#include "platform/shell/Library.h"

namespace {

// Where a block must start for the guess to be made, and how many threads are tried to get one
// there (a block lands there about once in 128).
constexpr uintptr_t kPageBytes = 4096;
constexpr uintptr_t kGuessedOffset = 16;
constexpr int kMaxThreads = 8192;

TEST(LoadedLibraryThreadLocals, TheLeakCheckFinishesWhereverABlockLies) {
  platform::DynamicLibrary library;
  ASSERT_EQ(library.Load(TLS_PROBE_MODULE), platform::DynamicLibrary::kLoaded) << library.Error();
  auto* value = reinterpret_cast<uintptr_t* (*)()>(library.Symbol("ThreadValue"));
  ASSERT_NE(value, nullptr);

  std::mutex lock;
  std::condition_variable released;
  bool release = false;
  std::thread holder;
  int tried = 0;
  // Each thread's first read makes its block; one whose block starts at the guessed place stays
  // until the check is done, the others end (their blocks are freed and not handed out again
  // soon, so the next thread's block is a new one).
  for (; tried < kMaxThreads && !holder.joinable(); ++tried) {
    std::promise<uintptr_t> made;
    std::future<uintptr_t> where = made.get_future();
    std::thread thread([&] {
      const uintptr_t block = reinterpret_cast<uintptr_t>(value());
      made.set_value(block);
      if (block % kPageBytes != kGuessedOffset) return;
      std::unique_lock<std::mutex> hold(lock);
      released.wait(hold, [&] { return release; });
    });
    if (where.get() % kPageBytes == kGuessedOffset)
      holder = std::move(thread);
    else
      thread.join();
  }
  ASSERT_TRUE(holder.joinable()) << "no block started " << kGuessedOffset << " bytes past a page in " << tried
                                 << " threads";

  // A crash here ends the test program; a leak is reported and fails it.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  {
    std::lock_guard<std::mutex> hold(lock);
    release = true;
  }
  released.notify_all();
  holder.join();
}

}  // namespace
