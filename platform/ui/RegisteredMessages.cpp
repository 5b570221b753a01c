// Registered window messages: one number per name, ASCII case ignored. The number comes from a
// hash of the name, so that every process gives a name the same number and one process can post
// what another registered; a name whose number another name took in this process takes the next
// free one.
#include <cctype>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/core/StableHash.h"
#include "platform/ui/MessageCalls.h"

namespace platform {
namespace {

constexpr UINT kLastRegisteredMessage = 0xFFFF;

constexpr UINT kRegisteredMessageCount = kLastRegisteredMessage - kFirstRegisteredMessage + 1;

struct MessageNames {
  std::mutex lock;
  std::map<std::string, UINT> numbers;
  std::set<UINT> taken;
};

// Made on first use, so that static initialisers of other files may register their messages.
MessageNames& Names() {
  static MessageNames* names = new MessageNames;
  return *names;
}

}  // namespace

UINT RegisterWindowMessage(LPCSTR name) {
  if (name == nullptr || *name == '\0') return 0;
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  MessageNames& n = Names();
  std::lock_guard<std::mutex> lock(n.lock);
  auto it = n.numbers.find(key);
  if (it != n.numbers.end()) return it->second;
  if (n.taken.size() >= kRegisteredMessageCount) return 0;
  UINT offset = static_cast<UINT>(StableHash(key) % kRegisteredMessageCount);
  while (n.taken.count(kFirstRegisteredMessage + offset) != 0)
    offset = (offset + 1) % kRegisteredMessageCount;
  const UINT number = kFirstRegisteredMessage + offset;
  n.taken.insert(number);
  n.numbers.emplace(key, number);
  return number;
}

}  // namespace platform
