/*
 * Holds the program's single set of makers in a function-local static, built empty on first use.
 */
#include "pocketlite/App/CallWindows.h"

namespace PocketLite {

namespace {
CallWindowMakers& Makers() {
  static CallWindowMakers makers;
  return makers;
}
}  // namespace

void SetCallWindowMakers(CallWindowMakers makers) { Makers() = std::move(makers); }
const CallWindowMakers& GetCallWindowMakers() { return Makers(); }

}  // namespace PocketLite
