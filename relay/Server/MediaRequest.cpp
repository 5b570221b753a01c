#include "relay/Server/MediaRequest.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/net/Socket.h"
#include "platform/core/Clock.h"
#include "relay/Server/MediaTimings.h"

namespace ZPRRelay {

size_t RequestHeadEnd(uint32_t& state, const uint8_t* bytes, size_t length) {
  // The previous byte in the low 8 bits; above them, whether a line has just ended.
  constexpr uint32_t kLineEnded = 0x100;
  uint8_t previous = static_cast<uint8_t>(state & 0xFF);
  bool lineEnded = (state & kLineEnded) != 0;
  // Only a line feed can end the head, so the scan goes from one to the next (memchr takes a
  // head of 64 KB without one at memory speed, where a byte at a time held up the accept loop
  // that reads every waiting head). Between them a line's end survives carriage returns only.
  size_t at = 0;
  while (at < length) {
    const void* found = std::memchr(bytes + at, '\n', length - at);
    const size_t feed =
        found != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes) : length;
    if (feed > at) {
      if (lineEnded) lineEnded = std::all_of(bytes + at, bytes + feed, [](uint8_t c) { return c == '\r'; });
      previous = bytes[feed - 1];
    }
    if (feed == length) break;
    if (previous == '\r') {
      if (lineEnded) {
        state = static_cast<uint8_t>('\n');
        return feed + 1;
      }
      lineEnded = true;
    }
    previous = '\n';
    at = feed + 1;
  }
  state = previous | (lineEnded ? kLineEnded : 0);
  return 0;
}

int ReadRequestHeader(ZPRKernel::SocketPipe& pipe, const ZPRKernel::EventHandle& stop, uint32_t deadlineMs,
                      ZPRKernel::String& header) {
  header.Assign("");
  ZPRKernel::TcpSocket* socket = pipe.GetSocket();
  if (socket == nullptr) return kHeaderNoSocket;
  const uint32_t savedLimit = socket->GetReceiveLimit();
  const uint64_t start = platform::NowMs();
  std::string text;  // the header without NULs, which it cannot carry
  size_t taken = 0;  // bytes of the header, NULs included
  uint32_t end = 0;
  int result = kHeaderCut;
  char block[kRequestHeaderBlockBytes];
  while (result == kHeaderCut && taken < kMaxRequestHeaderBytes) {
    const uint64_t elapsed = platform::NowMs() - start;
    if (elapsed >= deadlineMs) {
      result = kHeaderLate;
      break;
    }
    // Each read may wait only for what is left of the whole header's time.
    socket->SetReceiveLimit(static_cast<uint32_t>(deadlineMs - elapsed));
    const size_t room = std::min<size_t>(sizeof block, kMaxRequestHeaderBytes - taken);
    const int got = socket->ReceiveSome(block, static_cast<int32_t>(room), stop.GetHandle());
    if (got <= 0) {
      if (platform::NowMs() - start >= deadlineMs) result = kHeaderLate;
      break;
    }
    const size_t whole = RequestHeadEnd(end, reinterpret_cast<const uint8_t*>(block), static_cast<size_t>(got));
    const int used = whole != 0 ? static_cast<int>(whole) : got;
    if (whole != 0) result = kHeaderEnded;
    taken += static_cast<size_t>(used);
    for (int i = 0; i < used; ++i)
      if (block[i] != '\0') text += block[i];
    // What came after the header belongs to the session's next reads.
    socket->PutBack(block + used, static_cast<size_t>(got - used));
  }
  socket->SetReceiveLimit(savedLimit);
  header.Assign(text.c_str());
  return result;
}

void ParseParameters(const char* header, ZPRKernel::AttributeList& parameters) {
  parameters.Clear();
  static const char kName[] = "ZPRParameters: ";
  const char* start = header ? std::strstr(header, kName) : nullptr;
  if (start == nullptr) return;
  start += sizeof kName - 1;
  const char* end = std::strchr(start, '\r');
  if (end == nullptr) return;
  parameters.Parse(std::string(start, end).c_str());
}

ZPRKernel::String GetRequestedFile(const char* header, ZPRKernel::LogScope& log) {
  const char* end = header ? std::strstr(header, "\r\n") : nullptr;
  if (end == nullptr || end - header <= 13) {
    ZPR_LOG_FAILURE(log, "Wrong header. done.");
    return "";
  }
  const std::string line(header, end);
  if (line.compare(0, 3, "GET") != 0) {
    ZPR_LOG_FAILURE(log, "Wrong method. done.");
    return "";
  }
  const std::string protocol = line.substr(line.size() - 8);
  if (protocol != "HTTP/1.0" && protocol != "HTTP/1.1") {
    ZPR_LOG_FAILURE(log, "Wrong protocol. done.");
    return "";
  }
  return line.substr(4, line.size() - 9 - 4).c_str();
}

}  // namespace ZPRRelay
