#pragma once
// Host-and-port addresses and the address of a remote object (protocol, broker, type, id).
#include <cstdint>

#include "kernel/base/String.h"

namespace ZPRKernel {

inline constexpr uint32_t kDefaultPort = 80;

class NetAddress {
 public:
  NetAddress(const char* host, uint32_t port);
  // Splits "host[:port]" at its first colon: what precedes is the host (possibly empty), what
  // follows is read as a decimal port (a bare trailing colon gives 0). No colon: all of it is the
  // host, with port 80. A null text counts as empty.
  explicit NetAddress(const char* text);

  // "host:port".
  String Format() const;
  String GetHost() const { return m_Host; }
  uint32_t GetPort() const { return m_nPort; }

 private:
  String m_Host;
  uint32_t m_nPort = kDefaultPort;
};

// The same split as NetAddress(text), for callers that only want host and port.
NetAddress ParseHostPort(const char* text);

// Where a remote object lives: protocol ("tcp"), the broker's "host:port", the object's class
// name (for example "ZPRRetranslator") and the id it is published under (objects are found by
// the id alone). Callers fill the members directly.
class ObjectAddress {
 public:
  ObjectAddress() = default;
  ObjectAddress(const ObjectAddress&) = default;
  ObjectAddress& operator=(const ObjectAddress&) = default;

  void SetObjectId(const char* id) { m_ObjectId.Assign(id); }

  String m_Protocol;
  String m_Address;
  String m_ObjectType;
  String m_ObjectId;
};

}  // namespace ZPRKernel
