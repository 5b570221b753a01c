// A library with one thread-local variable, loaded at run time: each thread that reads it gets
// its own block of the library's thread-local storage from the C library's allocator.
#include <cstdint>

namespace {
thread_local uintptr_t t_value;
}  // namespace

// The address of the calling thread's variable: the start of its block, the variable being the
// block's only one.
extern "C" __attribute__((visibility("default"))) uintptr_t* ThreadValue() { return &t_value; }
