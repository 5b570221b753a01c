// Registered window messages: one number per name, ASCII case ignored.
#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "platform/ui/MessageCalls.h"

namespace platform {
namespace {

constexpr UINT kLastRegisteredMessage = 0xFFFF;

struct MessageNames {
  std::mutex lock;
  std::map<std::string, UINT> numbers;
  UINT next = kFirstRegisteredMessage;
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
  if (n.next > kLastRegisteredMessage) return 0;
  n.numbers.emplace(key, n.next);
  return n.next++;
}

}  // namespace platform
