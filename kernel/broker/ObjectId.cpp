/*
 * Draws 16 random bytes, stamps the UUID version and variant bits into them and prints them as
 * text.
 */
#include "kernel/broker/ObjectId.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace ZPRKernel {
namespace {

bool FillRandom(uint8_t* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    // May deliver fewer bytes than asked, so the loop asks for the rest.
    const ssize_t got = getrandom(bytes + done, length - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

String CreateObjectId() {
  uint8_t b[16];
  if (!FillRandom(b, sizeof b)) return String("");
  // Keeps the low four bits: 0xAB becomes 0x4B.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 digits, 4 hyphens and the terminator.
  char text[37];
  snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
           b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return String(text);
}

}  // namespace ZPRKernel
