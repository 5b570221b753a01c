// The registry rules the programs rely on: names found in any case but kept as written, sub-keys
// listed in sorted order and values in the order they were set, sizes asked before reading,
// whole trees deleted, and handles that keep the access they were opened with.
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/registry/Registry.h"
#include "platform/registry/tests/HeldRegistryLock.h"
#include "platform/registry/tests/TempRoot.h"

using namespace platform::Testing;

using namespace platform;

namespace {

using Registry = TempRootTest;

// How long a test waits for a write to a locked database to give up: far past the busy time-out.
constexpr uint32_t kSafetyMs = 30000;
// A shorter bound could run out while a write is still inside its normal busy time-out, and a
// correct wait would then look like a hang.
static_assert(kSafetyMs > kRegistryBusyTimeoutMs);

// Asks for index 0, 1, 2 and so on until a call gives something other than success. Any error ends
// the loop just as the end of the list does, so an empty result alone does not prove that the key
// is live and has no sub-keys.
std::vector<std::string> SubKeys(HKEY key) {
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; RegEnumKeyEx(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}

// Walks the values as SubKeys walks the keys, with the same silent stop at any error. The value
// with the empty name is listed too, as an empty string.
std::vector<std::string> ValueNames(HKEY key) {
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}

TEST_F(Registry, NamesAreFoundInAnyCaseAndKeepTheirCase) {
  ScopedKey key;
  uint32_t disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Tarvo Labs\\Client", KEY_ALL_ACCESS, key.Out(),
                           &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(RegSetString(key.Get(), "FrameRate", "5.0"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(key.Get(), "Other", "x"), ERROR_SUCCESS);
  // Names the value set as "FrameRate" above, so it replaces that text instead of adding a third
  // value.
  ASSERT_EQ(RegSetString(key.Get(), "FRAMERATE", "7.5"), ERROR_SUCCESS);

  ScopedKey again;
  // Another case and one trailing backslash must still lead to the same key, which the disposition
  // confirms.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\tarvo labs\\CLIENT\\", KEY_READ, again.Out(),
                           &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  std::string text;
  EXPECT_EQ(RegQueryString(again.Get(), "framerate", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "7.5");
  // Overwriting in another case keeps the first spelling and the value's place.
  EXPECT_EQ(ValueNames(again.Get()), (std::vector<std::string>{"FrameRate", "Other"}));

  ScopedKey software;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software", KEY_READ, software.Out()), ERROR_SUCCESS);
  // This level was made on the way to "Client". It keeps the spelling of the first create,
  // although the second call wrote "tarvo labs".
  EXPECT_EQ(SubKeys(software.Get()), std::vector<std::string>{"Tarvo Labs"});
}

TEST_F(Registry, SubKeysEnumerateSortedValuesInOrderOfSetting) {
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Order", KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
  // The names are chosen to tell the sort rules apart. Upper-cased, "AB" < "ALPHA" < "A_B",
  // because '_' (0x5F) follows 'Z' (0x5A). Sorted in lower case, '_' would come before 'a' (0x61)
  // and "_x" would be first.
  for (const char* name : {"beta", "_x", "Alpha", "A_b", "GAMMA", "ab"}) {
    ScopedKey sub;
    ASSERT_EQ(RegCreateKeyEx(key.Get(), name, KEY_READ, sub.Out()), ERROR_SUCCESS) << name;
  }
  // Sorted by upper-cased name: '_' comes after the letters.
  EXPECT_EQ(SubKeys(key.Get()), (std::vector<std::string>{"ab", "Alpha", "A_b", "beta", "GAMMA", "_x"}));

  for (const char* name : {"z", "", "m", "a"}) ASSERT_EQ(RegSetDword(key.Get(), name, 1), 0);
  ASSERT_EQ(RegDeleteValue(key.Get(), "M"), ERROR_SUCCESS);
  // Setting "z" again under another case changes its data only: it stays first in the list and in
  // lower case. The delete of "M" just above has removed "m".
  ASSERT_EQ(RegSetDword(key.Get(), "Z", 2), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(key.Get()), (std::vector<std::string>{"z", "", "a"}));

  std::string name;
  // Six sub-keys fill indexes 0 to 5 and three values 0 to 2, so these are the first indexes past
  // each end.
  EXPECT_EQ(RegEnumKeyEx(key.Get(), 6, &name), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumValue(key.Get(), 3, &name), ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, MissingKeysAndValues) {
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Empty", KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
  uint32_t size = 0, value = 0;
  std::string text;
  ScopedKey missing;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Empty\\Nope\\Deeper", KEY_READ, missing.Out()),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing.Get(), nullptr);
  EXPECT_EQ(RegQueryValueEx(key.Get(), "Nope", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // The value with the empty name is no exception: until it is set it is reported as missing, not
  // as an empty text.
  EXPECT_EQ(RegQueryValueEx(key.Get(), "", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryString(key.Get(), "Nope", &text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryDword(key.Get(), "Nope", &value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(key.Get(), "Nope"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(key.Get(), "Nope"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Nope\\Nope"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegEnumKeyEx(key.Get(), 0, &text), ERROR_NO_MORE_ITEMS);

  // The same path below another root is another key.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Empty", KEY_READ, missing.Out()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Empty", KEY_READ, missing.Out()), ERROR_FILE_NOT_FOUND);
  // A number that was not handed out as a handle must be answered with an error code.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(uintptr_t{12345})), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, QueryAsksTheSizeFirst) {
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Sizes", KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(key.Get(), "Text", "hello"), ERROR_SUCCESS);
  const uint8_t blob[] = {0, 1, 0, 255};
  ASSERT_EQ(RegSetValueEx(key.Get(), "Blob", REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  // Null data of length 0 stores a value that exists but holds no bytes. The query below succeeds
  // with size 0, where a missing value would give ERROR_FILE_NOT_FOUND.
  ASSERT_EQ(RegSetValueEx(key.Get(), "Nothing", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  ASSERT_EQ(RegSetDword(key.Get(), "Number", 0x01020304), ERROR_SUCCESS);

  uint32_t type = 0, size = 0;
  // With a null buffer the call only reports the type and the size needed, and still succeeds.
  ASSERT_EQ(RegQueryValueEx(key.Get(), "Text", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 6u);  // with its terminating zero
  uint8_t buffer[8] = {};
  size = 5;
  // The size goes in as the room available and comes out as the room needed. Five bytes would hold
  // the letters of "hello" but not its zero, so the whole read is refused rather than cut short.
  EXPECT_EQ(RegQueryValueEx(key.Get(), "Text", &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(buffer[0], 0);  // nothing copied
  size = 6;
  ASSERT_EQ(RegQueryValueEx(key.Get(), "Text", &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "hello");

  // Each query overwrites size, so it is set back to the full room before the next one. Left at
  // the 0 that "Nothing" reports, it would make the query of "Number" fail for lack of room.
  size = sizeof buffer;
  ASSERT_EQ(RegQueryValueEx(key.Get(), "Blob", &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + size), std::vector<uint8_t>(blob, blob + 4));
  size = sizeof buffer;
  ASSERT_EQ(RegQueryValueEx(key.Get(), "Nothing", &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  size = sizeof buffer;
  ASSERT_EQ(RegQueryValueEx(key.Get(), "Number", &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  // A DWORD is stored with its low byte first: 0x01020304 reads back as 4, 3, 2, 1.
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + size), (std::vector<uint8_t>{4, 3, 2, 1}));

  uint32_t value = 0;
  std::string text;
  EXPECT_EQ(RegQueryDword(key.Get(), "Text", &value), ERROR_UNSUPPORTED_TYPE);
  // The blob is four bytes long, just as a DWORD is, and is still refused: the stored type
  // decides, not the length.
  EXPECT_EQ(RegQueryDword(key.Get(), "Blob", &value), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(RegQueryString(key.Get(), "Number", &text), ERROR_UNSUPPORTED_TYPE);
  // A text stored without its zero still reads whole.
  ASSERT_EQ(RegSetValueEx(key.Get(), "Bare", REG_SZ, reinterpret_cast<const uint8_t*>("abc"), 3), 0);
  // The reader may drop a final zero only if there is one. Cutting off the last byte regardless
  // would give "ab".
  EXPECT_EQ(RegQueryString(key.Get(), "Bare", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "abc");
}

TEST_F(Registry, DeleteTreeRemovesNestedKeys) {
  ScopedKey key;
  for (const char* path :
       {"App\\One", "App\\Two\\Deep\\Deeper", "App\\Two\\Side", "App\\Three", "Appendix"}) {
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(key.Get(), "v", path), ERROR_SUCCESS);
  }
  ScopedKey deep;
  // Opened before the tree is deleted, to see what a handle reports once its key is gone.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "App\\Two\\Deep", KEY_READ, deep.Out()), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "App\\Two"), ERROR_ACCESS_DENIED);  // has sub-keys
  // Unlike RegDeleteKey, this takes the sub-keys along with the named key itself, and it finds
  // "App" under another case.
  ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "app"), ERROR_SUCCESS);

  ScopedKey probe;
  for (const char* path : {"App", "App\\One", "App\\Two\\Deep\\Deeper"})
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, probe.Out()), ERROR_FILE_NOT_FOUND);
  // "Appendix" begins with the same letters as "App", so a delete that matched paths by their
  // opening text alone would have removed it too.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Appendix", KEY_READ, probe.Out()), ERROR_SUCCESS);
  std::string text;
  // The loop set "v" on "Deeper", not on this key. A live handle would therefore report a missing
  // value; ERROR_KEY_DELETED shows that the key is checked before the value is looked up.
  EXPECT_EQ(RegQueryString(deep.Get(), "v", &text), ERROR_KEY_DELETED);

  // A re-created key of the same path is a new key: the old handle stays dead.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "App\\Two\\Deep", KEY_READ, probe.Out()), 0);
  // A handle belongs to the key it was opened on, not to the path, so a new key at the same path
  // does not revive it.
  EXPECT_EQ(RegQueryString(deep.Get(), "v", &text), ERROR_KEY_DELETED);
}

TEST_F(Registry, DeleteTreeOfNothingEmptiesTheKeyItself) {
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Keep\\Child", KEY_ALL_ACCESS, key.Out()), 0);
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Keep", KEY_ALL_ACCESS, key.Out()), 0);
  ASSERT_EQ(RegSetDword(key.Get(), "n", 1), ERROR_SUCCESS);
  // An empty path removes everything below the key and its values but leaves the key, whereas a
  // named path removes the named key as well.
  ASSERT_EQ(RegDeleteTree(key.Get(), ""), ERROR_SUCCESS);
  EXPECT_TRUE(SubKeys(key.Get()).empty());
  EXPECT_TRUE(ValueNames(key.Get()).empty());
  // Success here also shows that the key was still live above, which the two empty lists could not
  // prove, as they end at any error.
  ASSERT_EQ(RegDeleteKey(key.Get(), ""), ERROR_SUCCESS);  // now empty, it can go itself
  EXPECT_EQ(RegSetDword(key.Get(), "n", 1), ERROR_KEY_DELETED);
  // A predefined root cannot be deleted, even through its own handle.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
}

// RegQueryInfoKey counts the sub-keys and values of the key itself (not deeper ones) and reports
// the longest names and data, so that a caller can size its buffers before enumerating.
TEST_F(Registry, InfoCountsAndMeasuresOneLevel) {
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Info", KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
  RegistryKeyInfo info;
  // A leftover value, so that a call which does not fill in the field fails the check for zero
  // below.
  info.subKeys = 99;
  ASSERT_EQ(RegQueryInfoKey(key.Get(), &info), ERROR_SUCCESS);
  EXPECT_EQ(info.subKeys + info.maxSubKeyLength + info.values + info.maxValueNameLength + info.maxValueLength,
            0u);

  ScopedKey sub;
  // The third path makes two keys, but only "x" lies directly below this one. The count is
  // therefore 3 and the longest name "abcdef" with 6 letters; the 22 letters of the deeper name
  // must not show.
  for (const char* path : {"ab", "abcdef", "x\\deeper-and-longer-name"})
    ASSERT_EQ(RegCreateKeyEx(key.Get(), path, KEY_READ, sub.Out()), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(key.Get(), "Name", "0123456789"), ERROR_SUCCESS);  // 11 bytes stored
  ASSERT_EQ(RegSetDword(key.Get(), "LongerName", 7), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryInfoKey(key.Get(), &info), ERROR_SUCCESS);
  EXPECT_EQ(info.subKeys, 3u);
  EXPECT_EQ(info.maxSubKeyLength, 6u);
  EXPECT_EQ(info.values, 2u);
  // The two maxima come from different values: "LongerName" has the longest name, 10 letters
  // without a zero, while "Name" has the longest data, 10 digits and a zero, against the 4 bytes
  // of the DWORD.
  EXPECT_EQ(info.maxValueNameLength, 10u);
  EXPECT_EQ(info.maxValueLength, 11u);

  ScopedKey enumerateOnly;
  // The right to list sub-keys is not enough, as the info also describes the values.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Info", KEY_ENUMERATE_SUB_KEYS, enumerateOnly.Out()), 0);
  EXPECT_EQ(RegQueryInfoKey(enumerateOnly.Get(), &info), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Info"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryInfoKey(key.Get(), &info), ERROR_KEY_DELETED);
}

// A flush succeeds for any live handle, whatever its access, and the flushed data stays
// readable; a dead handle is reported as such.
TEST_F(Registry, FlushNeedsOnlyALiveHandle) {
  ScopedKey key, reader;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Flush", KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
  ASSERT_EQ(RegSetDword(key.Get(), "n", 5), ERROR_SUCCESS);
  // Access 0 gives the handle no rights at all, which a flush must accept. The value is read back
  // through the other handle for that reason.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Flush", 0, reader.Out()), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(reader.Get()), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  uint32_t value = 0;
  EXPECT_EQ(RegQueryDword(key.Get(), "n", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 5u);

  EXPECT_EQ(RegFlushKey(reinterpret_cast<HKEY>(uintptr_t{12345})), ERROR_INVALID_HANDLE);
  // The key still holds a value. Only sub-keys stop RegDeleteKey, values do not.
  ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Flush"), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(key.Get()), ERROR_KEY_DELETED);
}

TEST_F(Registry, HandlesKeepTheirAccess) {
  ScopedKey writable;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Access", KEY_ALL_ACCESS, writable.Out()), 0);
  ASSERT_EQ(RegSetDword(writable.Get(), "n", 1), ERROR_SUCCESS);
  ScopedKey reader, writer, sub;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Access", KEY_READ, reader.Out()), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Access", KEY_WRITE, writer.Out()), ERROR_SUCCESS);
  uint32_t value = 0;
  std::string name;
  EXPECT_EQ(RegSetDword(reader.Get(), "n", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(reader.Get(), "n"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyEx(reader.Get(), "Sub", KEY_READ, sub.Out()), ERROR_ACCESS_DENIED);
  // KEY_WRITE does not include reading: a handle that may change a value may still not query it or
  // list sub-keys.
  EXPECT_EQ(RegQueryDword(writer.Get(), "n", &value), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegEnumKeyEx(writer.Get(), 0, &name), ERROR_ACCESS_DENIED);
  // Creating a sub-key needs the right on the parent's handle. The same call through the reader
  // was refused above, although both ask for KEY_READ on the new key.
  EXPECT_EQ(RegCreateKeyEx(writer.Get(), "Sub", KEY_READ, sub.Out()), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryDword(reader.Get(), "n", &value), ERROR_SUCCESS);
}

TEST_F(Registry, KeyPathsSplitOnBackslashOnly) {
  ScopedKey key;
  // The limit is inclusive: a name of exactly kMaxKeyNameLength letters is accepted and one letter
  // more is refused.
  const std::string longest(kMaxKeyNameLength, 'k');
  const struct {
    std::string path;
    LONG result;
  } cases[] = {
      {"MIME\\Database\\Content Type\\video/x-rvv", ERROR_SUCCESS},
      {"Trailing\\", ERROR_SUCCESS},
      {longest, ERROR_SUCCESS},
      {longest + "k", ERROR_INVALID_PARAMETER},
      {"Double\\\\Slash", ERROR_INVALID_PARAMETER},
      {"\\Leading", ERROR_INVALID_PARAMETER},
  };
  // An empty name at the start or between two backslashes is an error, while a single backslash at
  // the end is ignored.
  for (const auto& c : cases)
    EXPECT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, c.path, KEY_READ, key.Out()), c.result) << c.path;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "MIME\\Database\\Content Type", KEY_READ, key.Out()), 0);
  // The '/' is part of the name. Had it split the path, the sub-key here would be "video".
  EXPECT_EQ(SubKeys(key.Get()), std::vector<std::string>{"video/x-rvv"});
}

TEST_F(Registry, DatabaseIsOnePrivateFileInTheRoot) {
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Any", KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
  EXPECT_EQ(RegistryFilePath(), root_ + "/registry.db");
  struct stat info {};
  ASSERT_EQ(stat(RegistryFilePath().c_str(), &info), 0);
  // Only the permission bits are compared: the owner may read and write, and nobody else has
  // access.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Registry, LockedDatabaseIsWaitedForBoundedly) {
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Locked", KEY_ALL_ACCESS, key.Out()), 0);
  ASSERT_EQ(RegSetDword(key.Get(), "v", 1), ERROR_SUCCESS);
  // Shortens the wait so that the refusal comes quickly. The setting is not tied to this key, so
  // the test puts the usual time-out back at its end.
  SetRegistryBusyTimeoutForTesting(50);
  {
    // Held in an optional so that the lock can be released early, from the callback below, and not
    // only at the end of the block.
    std::optional<HeldRegistryLock> otherWriter;
    otherWriter.emplace();
    // Without the lock the write would simply succeed and the test would say nothing about
    // waiting.
    ASSERT_TRUE(otherWriter->Held());
    // A write that waited on would get through only once the other writer lets go, after the
    // test's bound.
    std::atomic<bool> refused{false};
    EXPECT_TRUE(ReturnsWithin(
        kSafetyMs,
        [&] {
          EXPECT_EQ(RegSetDword(key.Get(), "v", 2), ERROR_REGISTRY_IO_FAILED);
          refused = true;
        },
        nullptr,
        [&] {
          // Lets a stuck write finish, so that the test can fail instead of hanging. Once the
          // write has been refused the lock must stay, because the read below is meant to run
          // while it is held.
          if (!refused) otherWriter.reset();
        }))
        << "the write waited for the lock without bound";
    uint32_t value = 0;
    EXPECT_EQ(RegQueryDword(key.Get(), "v", &value), ERROR_SUCCESS);  // readers go on
    // The refused write left the old value in place.
    EXPECT_EQ(value, 1u);
  }
  // The block has ended and released the lock, so the same write now gets through.
  EXPECT_EQ(RegSetDword(key.Get(), "v", 2), ERROR_SUCCESS);
  SetRegistryBusyTimeoutForTesting(kRegistryBusyTimeoutMs);
}

TEST_F(Registry, ThreadsWriteOneKeyTogether) {
  constexpr int kThreads = 4, kValues = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Each thread opens a handle of its own, and the thread number in the value names ("t0_0" to
      // "t3_49") keeps the threads from overwriting each other.
      ScopedKey key;
      if (RegCreateKeyEx(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS, key.Out()) != 0) return;
      for (int i = 0; i < kValues; ++i)
        RegSetDword(key.Get(), "t" + std::to_string(t) + "_" + std::to_string(i), i);
    });
  for (auto& thread : threads) thread.join();
  ScopedKey key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", KEY_READ, key.Out()), ERROR_SUCCESS);
  // 4 threads with 50 values each make 200. The threads do not report their errors, so a failed
  // create or a lost write shows up only as a smaller count here.
  EXPECT_EQ(ValueNames(key.Get()).size(), size_t{kThreads * kValues});
}

}  // namespace
