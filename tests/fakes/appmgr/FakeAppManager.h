#pragma once
// The fake application manager's record, below $TARVO_ROOT (see FakeAppManager.cpp).
namespace Fakes {

inline constexpr const char* kFakeAppManagerRecordName = "fake-appmgr-run.txt";

}  // namespace Fakes
