#pragma once
// For tests: registers the HTTP request object's module in the test's own registry, as an
// installation does, so that creating its class id loads it. The module stays loaded.
#include "platform/com/Runtime.h"
#include "platform/shell/Library.h"

namespace HttpRequestObject::Testing {

inline bool RegisterHttpRequestForTesting() {
  platform::DynamicLibrary module;
  if (module.Load(HTTP_REQUEST_MODULE_PATH) != platform::DynamicLibrary::kLoaded) return false;
  auto reg =
      reinterpret_cast<platform::DllRegisterServerFunction>(module.Symbol(platform::kDllRegisterServerName));
  const bool registered = reg != nullptr && reg() == platform::S_OK;
  module.KeepLoaded();
  return registered;
}

}  // namespace HttpRequestObject::Testing
