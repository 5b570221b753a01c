/*
 * Runs a whole relay inside the test process and gives tests a client's view of it. A relay is
 * started on a loopback port pair, retried until one pair listens, and stopped with the object
 * that owns it. A client binds the retranslator at the broker address, asks it for channel IDs,
 * then binds a channel by ID to reach its parts, such as the capturer that frames are sent
 * through. Calls report failure as an empty ID, with the code on request where a result pointer is
 * taken.
 */
#include "relay/Server/tests/RelayTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZPRRelay::Testing {
namespace {

// The address starts zeroed, so a failed lookup yields port 0.
uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

}  // namespace

// The throttling test gives a capturer's ack 1000 ms, so the 1500 ms idle wait must stay longer
// than that.
MediaTimings FastTimings() { return MediaTimings{500, 1500, 100}; }

WebService WebAt(uint16_t port, uint32_t timeoutMs) {
  WebService web;
  web.host = "127.0.0.1";
  web.port = port == 0 ? 1 : port;  // nothing listens on port 1
  web.connectTimeoutMs = timeoutMs;
  web.totalTimeoutMs = timeoutMs;
  return web;
}

// The descriptor is held for the object's lifetime, which keeps the port from going to another
// socket meanwhile.
ClosedPort::ClosedPort() : m_fd(::Testing::BindLoopback(0)) {
  if (m_fd >= 0) m_nPort = LocalPort(m_fd);
}

ClosedPort::~ClosedPort() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string ClosedPort::Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }

TestRelay::TestRelay(uint16_t webPort, const char* host, MediaTimings timings, uint32_t availabilityLimitMs,
                     uint32_t webTimeoutMs) {
  ServerOptions options;
  options.web = WebAt(webPort, webTimeoutMs);
  options.timings = timings;
  options.availabilityLimitMs = availabilityLimitMs;
  StartOnFreePortPair([&](uint16_t port) {
    // A failed earlier try leaves its thread in m_pThread; it must be closed and released before
    // the pointer is overwritten.
    Stop();
    // The pair is adjacent: port 40000 gives listeners on 40000 and 40001.
    m_pThread = new ServerThread(MakeListenText("127.0.0.1", port).GetBuffer(),
                                 MakeListenText("127.0.0.1", port + 1u).GetBuffer(), host, options);
    m_pThread->AddRef();
    if (m_pThread->Start() >= 0 && m_pThread->WaitListening(5000, m_nMediaPort, m_nBrokerPort)) return true;
    m_nMediaPort = m_nBrokerPort = 0;
    return false;
  });
}

TestRelay::~TestRelay() { Stop(); }

// Clearing the pointer makes a repeated call harmless, as the destructor and each start try both
// come here.
void TestRelay::Stop() {
  if (m_pThread == nullptr) return;
  m_pThread->Close();
  m_pThread->Release();
  m_pThread = nullptr;
}

// Only codes 0 and 1 are recorded; others go on to the base class and wake no waiter.
int CodeSink::OnEvent(ZPRKernel::AsyncMessage& message) {
  const int code = message.GetCode();
  if (code != 0 && code != 1) return EventSink::OnEvent(message);
  std::lock_guard<std::mutex> hold(m_Lock);
  m_Codes.push_back(code);
  m_Cv.notify_all();
  return 0;
}

// Counts codes since the start, not new ones: with two recorded, WaitFor(2) returns at once.
bool CodeSink::WaitFor(size_t count, uint32_t ms) {
  std::unique_lock<std::mutex> hold(m_Lock);
  return m_Cv.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_Codes.size() >= count; });
}

std::vector<int> CodeSink::Codes() {
  std::lock_guard<std::mutex> hold(m_Lock);
  return m_Codes;
}

RelayClient::RelayClient(const std::string& brokerAddress) : m_strBroker(brokerAddress) {
  m_pRetranslator = Bind<RetranslatorStub>(kRetranslatorId);
}

// Drops the stub before the other members are destroyed.
RelayClient::~RelayClient() { m_pRetranslator.Reset(); }

void SetPairs(ZPRKernel::AttributeList& list,
              std::initializer_list<std::pair<const char*, std::string>> pairs) {
  for (const auto& pair : pairs) list.Set(pair.first, pair.second.c_str());
}

// Needs a bound retranslator, which the fixture asserts first.
std::string RelayClient::CreateChannel(const std::string& name, const std::string& adminPassword,
                                       int* result) {
  ZPRKernel::AttributeList arguments, reply;
  SetPairs(
      arguments,
      {{"user", "owner"}, {"password", "pw"}, {"channel_name", name}, {"admin_password", adminPassword}});
  const int called = m_pRetranslator->CreateChannel(arguments, reply);
  if (result) *result = called;
  return called == 0 ? reply.Get("ID", "").GetBuffer() : "";
}

std::string RelayClient::OpenChannel(const std::string& name) {
  ZPRKernel::AttributeList arguments, reply;
  SetPairs(arguments, {{"user", "u"}, {"password", ""}, {"channel_name", name}});
  return m_pRetranslator->OpenChannel(arguments, reply) == 0 ? reply.Get("ID", "").GetBuffer() : "";
}

std::string RelayClient::GetPart(const std::string& channelId, const char* method,
                                 const ZPRKernel::AttributeList& arguments, int* result) {
  ZPRKernel::RefPtr<ChannelStub> channel = Bind<ChannelStub>(channelId);
  if (!channel) {
    // Marks a channel that could not be bound, where no call was made.
    if (result) *result = -100;
    return "";
  }
  ZPRKernel::AttributeList reply;
  const int called = channel->Call(method, arguments, reply);
  if (result) *result = called;
  return called == 0 ? reply.Get("ID", "").GetBuffer() : "";
}

ZPRKernel::RefPtr<ChannelCapturerStub> BindCapturer(RelayClient& client, const std::string& id,
                                                    const std::string& adminPassword) {
  ZPRKernel::AttributeList arguments;
  SetPairs(arguments, {{"capturer", "c"}, {"password", adminPassword}});
  return client.Bind<ChannelCapturerStub>(client.GetPart(id, "GetCapturer", arguments));
}

int SendFrameThroughBroker(ChannelCapturerStub& capturer, const std::string& body) {
  ZPRKernel::Buffer bytes;
  // An empty body skips the append and is still sent; -1 means nothing was sent.
  if (!body.empty() && bytes.Append(static_cast<uint32_t>(body.size()), body.data()) != 0) return -1;
  ZPRKernel::AsyncMessage message(0, bytes);
  return capturer.SendAsyncMessage(message);
}

}  // namespace ZPRRelay::Testing
