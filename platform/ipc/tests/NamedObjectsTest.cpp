// Named events and mutexes behave as the platform's named kernel objects, which the programs
// rely on: a viewer learns whether the site client made its start event beforehand, and the
// client waits for the viewer to set it; mutex names tell other processes what runs.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/LastError.h"
#include "platform/core/Win32Errors.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/ipc/tests/PeerProcess.h"

namespace {

using namespace platform;
using platform::Testing::PeerProcess;

// Before the first creation, existed holds the opposite of the expected value, so a Create that
// never wrote to it would fail the check.
TEST(NamedEventTest, SecondCreationOpensTheFirstWithItsKindAndState) {
  bool existed = true;
  auto first = NamedEvent::Create("TarvoCamLite10SiteClient", EventKind::Manual, false, &existed);
  ASSERT_TRUE(first);
  EXPECT_FALSE(existed);
  EXPECT_EQ(GetLastError(), 0u);

  // Asks for the other kind and the other state on purpose: both arguments must be ignored, since
  // the name already has an event.
  auto second = NamedEvent::Create("TarvoCamLite10SiteClient", EventKind::Auto, true, &existed);
  ASSERT_TRUE(second);
  EXPECT_TRUE(existed);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(second->Kind(), EventKind::Manual);
  EXPECT_FALSE(second->IsSet()) << "the creator's state stays";

  // Set through one handle and read through the other: the state belongs to the name, not to the
  // handle.
  second->Set();
  EXPECT_TRUE(first->IsSet());
  EXPECT_TRUE(first->TryClaim());
  EXPECT_TRUE(first->IsSet()) << "a manual event stays set when claimed";
  first->Reset();
  EXPECT_FALSE(second->IsSet());
  // Names are case-sensitive.
  EXPECT_TRUE(NamedEvent::Create("tarvocamlite10siteclient", EventKind::Manual, false, &existed));
  EXPECT_FALSE(existed);
}

TEST(NamedEventTest, AutoResetReleasesOneWaiter) {
  auto a = NamedEvent::Create("auto", EventKind::Auto, true);
  auto b = NamedEvent::Open("auto");
  ASSERT_TRUE(a && b);
  // Takes the initial signal through b, so the wait on a finds nothing left and runs out its 20
  // ms.
  EXPECT_EQ(b->Wait(0), NamedEvent::kSignalled);
  EXPECT_EQ(a->Wait(20), NamedEvent::kTimedOut);
  a->Set();
  EXPECT_TRUE(a->TryClaim());
  EXPECT_FALSE(b->TryClaim());
  // The stop event is set from the start and the signal was claimed above, so this endless wait
  // can only end as kStopped.
  Event stop(EventKind::Manual, true);
  EXPECT_EQ(b->Wait(kInfinite, &stop), NamedEvent::kStopped);
}

TEST(NamedEventTest, EndsWithItsLastHandle) {
  {
    auto event = NamedEvent::Create("short-lived", EventKind::Manual, true);
    ASSERT_TRUE(event);
    auto other = NamedEvent::Open("short-lived");
    ASSERT_TRUE(other);
    event.reset();
    EXPECT_TRUE(other->IsSet()) << "the other handle keeps it";
  }
  // Both handles went with the block above, so nothing holds the name any more.
  EXPECT_FALSE(NamedEvent::Open("short-lived"));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  bool existed = true;
  // Created unset where the first was set, so a state left over from it would show.
  auto again = NamedEvent::Create("short-lived", EventKind::Manual, false, &existed);
  ASSERT_TRUE(again);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(again->IsSet()) << "a new event starts as its creator says";
}

TEST(NamedEventTest, NamesNeverLeaveTheRuntimeFolderAndStayDistinct) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"../escape", true}, {"a/b", true}, {"Global\\Site", true}, {"a%2Fb", true}, {"", false}};
  // Keeps every event alive through the loop; were two names to share one object, the later Create
  // would report existed. "a/b" and "a%2Fb" would meet if only the slash were escaped, as %2F.
  std::vector<std::unique_ptr<NamedEvent>> held;
  for (const Case& c : cases) {
    bool existed = true;
    held.push_back(NamedEvent::Create(c.name, EventKind::Manual, false, &existed));
    EXPECT_EQ(held.back() != nullptr, c.valid) << c.name;
    if (c.valid) {
      EXPECT_FALSE(existed) << c.name << " must not meet an earlier name";
    }
  }
  EXPECT_FALSE(NamedEvent::Create(std::string(300, 'x'), EventKind::Manual, false));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_NAME));
}

TEST(NamedEventTest, AnotherProcessSetsIt) {
  // Must come before the peer starts, because set-event only opens a name and exits with 2 when
  // there is none. A manual event also stays set if the peer finishes before the wait begins.
  auto event = NamedEvent::Create("peer-sets", EventKind::Manual, false);
  ASSERT_TRUE(event);
  PeerProcess peer({"set-event", "peer-sets"});
  EXPECT_EQ(event->Wait(10000), NamedEvent::kSignalled);
  EXPECT_EQ(peer.Wait(10000), 0);

  PeerProcess missing({"set-event", "nobody-made-this"});
  EXPECT_EQ(missing.Wait(10000), 2) << "opening a name nobody holds fails";
}

TEST(NamedMutexTest, OwnershipAndExistenceEndWithTheHolder) {
  auto ready = NamedEvent::Create("mutex-ready", EventKind::Manual, false);
  ASSERT_TRUE(ready);
  PeerProcess holder({"hold-mutex", "SiteOneStream", "mutex-ready"});
  // The peer sets this event only once it owns the mutex, so from here on the name exists and is
  // taken.
  ASSERT_EQ(ready->Wait(10000), NamedEvent::kSignalled);

  bool existed = false;
  auto mutex = NamedMutex::Create("SiteOneStream", true, &existed);
  ASSERT_TRUE(mutex);
  EXPECT_TRUE(existed);
  EXPECT_FALSE(mutex->Owned()) << "initial ownership is ignored for a mutex that exists";
  EXPECT_FALSE(mutex->Wait(20));

  // SIGKILL lets no destructor run in the holder, so the mutex must come free through the death of
  // the process alone.
  holder.Kill();
  EXPECT_TRUE(mutex->Wait(5000)) << "a dead owner's mutex is free";
  EXPECT_TRUE(mutex->Wait(0)) << "the owner takes it again";
  // Two successful waits need two releases; the third fails because the mutex is no longer owned.
  EXPECT_TRUE(mutex->Release());
  EXPECT_TRUE(mutex->Release());
  EXPECT_FALSE(mutex->Release());

  // With the holder dead this is the last handle, so the next Create makes a new mutex and its
  // request for ownership counts.
  mutex.reset();
  auto fresh = NamedMutex::Create("SiteOneStream", true, &existed);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(existed) << "the mutex ended with its last handle";
  EXPECT_TRUE(fresh->Owned());
}

}  // namespace
