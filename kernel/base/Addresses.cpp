/*
 * Converts between a "host:port" text and its two parts, reading the port with the attribute
 * list's decimal conversion.
 */
#include "kernel/base/Addresses.h"

#include <cstdlib>
#include <cstring>

#include "kernel/base/AttributeList.h"

namespace ZPRKernel {

NetAddress::NetAddress(const char* host, uint32_t port) : m_Host(host), m_nPort(port) {}

NetAddress::NetAddress(const char* text) {
  if (text == nullptr) text = "";
  const char* colon = strchr(text, ':');
  if (colon == nullptr) {
    m_Host.Assign(text);
    // The port keeps its in-class default of 80 here.
    return;
  }
  // Assign needs a terminated string, so the host is copied out first: "cam:8080" takes three
  // characters plus the terminator.
  char* host = static_cast<char*>(malloc(static_cast<size_t>(colon - text) + 1));
  if (host != nullptr) {
    memcpy(host, text, static_cast<size_t>(colon - text));
    host[colon - text] = '\0';
    m_Host.Assign(host);
    free(host);
  }
  m_nPort = static_cast<uint32_t>(DecimalToInt(colon + 1));
}

String NetAddress::Format() const {
  String text;
  text.Format("%s:%u", m_Host.GetBuffer() ? m_Host.GetBuffer() : "", m_nPort);
  return text;
}

NetAddress ParseHostPort(const char* text) { return NetAddress(text); }

}  // namespace ZPRKernel
