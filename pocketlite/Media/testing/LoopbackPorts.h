#pragma once
// Local UDP ports for tests that need fixed media port numbers (a client announces its ports
// before anything binds them).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "pocketlite/Media/MediaPorts.h"

namespace PocketLite::Testing {

// A UDP port on loopback that nobody held a moment ago.
inline uint16_t FreeUdpPort() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0;
  close(s);
  return bound ? ntohs(a.sin_port) : 0;
}

// True when some UDP socket on this machine has the port as its local port. It reads the kernel's
// socket tables rather than trying to bind the port, since a probing bind would hold the port for a
// moment and could make the awaited bind fail.
inline bool UdpPortHeld(uint16_t port) {
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line);  // the column titles
    while (std::getline(lines, line)) {
      unsigned local = 0;
      if (std::sscanf(line.c_str(), " %*u: %*[0-9A-Fa-f]:%x", &local) == 1 && local == port) return true;
    }
  }
  return false;
}

// Waits (at most ms) until some socket holds the UDP port: a receiving chain binds its port on
// its own thread, and a datagram sent before that is lost.
inline bool WaitUdpPortBound(uint16_t port, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!UdpPortHeld(port)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Two distinct free ports, as one client's video and sound ports.
inline MediaPorts FreeMediaPorts() {
  MediaPorts ports;
  ports.video = FreeUdpPort();
  do {
    ports.sound = FreeUdpPort();
  } while (ports.sound == ports.video);
  return ports;
}

}  // namespace PocketLite::Testing
