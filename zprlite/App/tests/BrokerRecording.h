#pragma once
// What the program says to its relay's broker, call by call: a forwarder between the program and
// the relay reads each client's byte stream (the handshake header, then frames of client-pipe id,
// type, length and body) and writes down the binds, property reads and writes, and method calls
// with their argument texts, in the order they were sent.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/base/Buffer.h"
#include "kernel/net/Message.h"
#include "relay/Server/tests/TcpForwarder.h"

namespace ZPRLite::Testing {

class BrokerRecording {
 public:
  // Listens on 127.0.0.1:listenPort and forwards to the broker at 127.0.0.1:brokerPort.
  BrokerRecording(uint16_t brokerPort, uint16_t listenPort)
      : m_forwarder(brokerPort, listenPort, [this](int connection, const char* bytes, size_t size) {
          Take(connection, bytes, size);
        }) {}

  uint16_t Port() const { return m_forwarder.Port(); }

  // "Bind <object id>", "Get <name>", "Put <name> <value>" or "<method> <arguments>".
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
  }

 private:
  static constexpr size_t kFrameHead = 7;

  void Take(int connection, const char* bytes, size_t size) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (size == 0) {
      m_streams.erase(connection);  // its descriptor may serve the next connection
      return;
    }
    Stream& stream = m_streams[connection];
    stream.bytes.append(bytes, size);
    if (!stream.shaken) {
      const size_t end = stream.bytes.find("\r\n\r\n");
      if (end == std::string::npos) return;
      stream.bytes.erase(0, end + 4);
      stream.shaken = true;
    }
    while (stream.bytes.size() >= kFrameHead) {
      const auto byte = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(stream.bytes[i]));
      };
      const int type = static_cast<int>(byte(1) << 8 | byte(2));
      const uint32_t length = byte(3) << 24 | byte(4) << 16 | byte(5) << 8 | byte(6);
      if (stream.bytes.size() < kFrameHead + length) return;
      ZPRKernel::Buffer body;
      body.Append(length, stream.bytes.data() + kFrameHead);
      stream.bytes.erase(0, kFrameHead + length);
      Note(type, body);
    }
  }

  void Note(int type, const ZPRKernel::Buffer& body) {
    std::unique_ptr<ZPRKernel::Message> message = ZPRKernel::CreateMessageForType(type);
    if (!message || ZPRKernel::Message::ReadBody(*message, body) != 0) return;
    if (type == ZPRKernel::pmCall) {
      auto& call = static_cast<ZPRKernel::CallMessage&>(*message);
      m_calls.push_back(std::string(call.GetMethod().GetBuffer()) + " " + call.GetArguments().GetBuffer());
    } else if (type == ZPRKernel::pmBind || type == ZPRKernel::pmGetProperty ||
               type == ZPRKernel::pmPutProperty) {
      auto& property = static_cast<ZPRKernel::PropertyMessage&>(*message);
      if (type == ZPRKernel::pmBind)
        m_calls.push_back(std::string("Bind ") + property.GetValue().GetBuffer());
      else if (type == ZPRKernel::pmGetProperty)
        m_calls.push_back(std::string("Get ") + property.GetName().GetBuffer());
      else
        m_calls.push_back(std::string("Put ") + property.GetName().GetBuffer() + " " +
                          property.GetValue().GetBuffer());
    }
  }

  struct Stream {
    std::string bytes;
    bool shaken = false;
  };
  std::mutex m_lock;
  std::map<int, Stream> m_streams;
  std::vector<std::string> m_calls;
  ZPRRelay::Testing::TcpForwarder m_forwarder;  // last: its thread stops before the record goes
};

}  // namespace ZPRLite::Testing
