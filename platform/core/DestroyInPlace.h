#pragma once
// Ends an object that a worker still reaches through its owner's pointer.
#include <memory>

namespace platform {

// Deletes the object while `owned` still names it, then clears `owned`. An object whose
// destructor closes a call gate and waits for a worker's call in progress needs this: that call
// may read the owner's pointer to the object, and std::unique_ptr::reset clears the pointer
// before the destructor runs.
template <class T>
void DestroyInPlace(std::unique_ptr<T>& owned) {
  if (!owned) return;
  delete owned.get();
  (void)owned.release();
}

}  // namespace platform
