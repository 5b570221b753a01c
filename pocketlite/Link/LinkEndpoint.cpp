/*
 * Collects the bytes a link receives into whole signal messages and tells the link's owner when
 * there is one to take. Received bytes enter through EndpointState::AppendReceived, Notify hands
 * the owner the link's handle, and Find turns that handle back into an endpoint whose messages
 * come out through Take. Local errors are written as frames into the same buffer, so the owner
 * reads them in order with the peer's messages. An endpoint can be found only after Register.
 */
#include "pocketlite/Link/LinkEndpoint.h"

#include <unordered_map>
#include <utility>

namespace PocketLite {
namespace {

// Every endpoint by its handle. Handles count up from 1 and are never given twice.
class EndpointTable {
 public:
  LinkHandle Add(const std::shared_ptr<CLinkEndpoint>& endpoint) {
    std::lock_guard<std::mutex> g(m_Lock);
    const LinkHandle handle = ++m_nLast;
    m_Endpoints[handle] = endpoint;
    return handle;
  }
  void Remove(LinkHandle handle) {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Endpoints.erase(handle);
  }
  std::shared_ptr<CLinkEndpoint> Find(LinkHandle handle) {
    std::lock_guard<std::mutex> g(m_Lock);
    auto found = m_Endpoints.find(handle);
    // The table holds weak pointers, so it keeps no endpoint alive: a handle still queued after
    // its endpoint has gone gives null here.
    return found == m_Endpoints.end() ? nullptr : found->second.lock();
  }

 private:
  std::mutex m_Lock;
  LinkHandle m_nLast = 0;
  std::unordered_map<LinkHandle, std::weak_ptr<CLinkEndpoint>> m_Endpoints;
};

// A type 13 message with the local flag and the code's text.
CSignalMessage LocalError(uint32_t code) {
  CSignalMessage error(kMsgError);
  error.SetNumber(ErrorField::Code, code).SetNumber(ErrorField::Local, 1);
  error.SetText(ErrorField::Text, LocalErrorText(code));
  return error;
}

EndpointTable& Handles() {
  static EndpointTable* table = new EndpointTable;  // outlives every endpoint, even at exit
  return *table;
}

}  // namespace

const char* LocalErrorText(uint32_t code) {
  switch (code) {
    case kErrorConnectFailed: return "Failed to connect to another peer";
    case kErrorListenFailed: return "Failed to wait for connection";
    case kErrorProtocol: return "Broken message from another peer";
    default: return "";
  }
}

// ---- CReceiveBuffer ----

bool CReceiveBuffer::ScanFrames() {
  // m_nChecked counts the bytes at the front that form whole frames. With 50 bytes holding frames
  // of 20 and 25, it stops at 45 and the last 5 wait for more input.
  for (;;) {
    size_t frameBytes = 0;
    switch (CheckFrame(m_Bytes.data() + m_nChecked, m_Bytes.size() - m_nChecked, frameBytes)) {
      case FrameState::Whole: m_nChecked += frameBytes; break;
      case FrameState::Partial: return true;
      // The whole frames before the bad one stay readable; everything from the bad one on is
      // dropped.
      case FrameState::Bad: m_Bytes.resize(m_nChecked); return false;
    }
  }
}

bool CReceiveBuffer::AppendReceived(const uint8_t* bytes, size_t length, bool& broken) {
  const bool hadWhole = HasWholeFrame();
  const size_t checked = m_nChecked;
  m_Bytes.insert(m_Bytes.end(), bytes, bytes + length);
  broken = !ScanFrames();
  // Local frames are whole when they are appended, so a frame checked here came from the peer.
  if (m_nChecked > checked) m_bHeardFromPeer = true;
  // True only when the buffer goes from no whole frame to at least one, so a burst of frames
  // causes one notice; Take reports the rest through its "more".
  return !hadWhole && HasWholeFrame();
}

bool CReceiveBuffer::AppendLocal(const std::vector<uint8_t>& frame) {
  const bool hadWhole = HasWholeFrame();
  // Cuts off a half-received frame, since a local frame put behind it would be read as its
  // remainder.
  m_Bytes.resize(m_nChecked);
  m_Bytes.insert(m_Bytes.end(), frame.begin(), frame.end());
  ScanFrames();
  return !hadWhole && HasWholeFrame();
}

std::unique_ptr<CSignalMessage> CReceiveBuffer::Take(bool& more) {
  more = false;
  if (!HasWholeFrame()) return nullptr;
  size_t consumed = 0;
  std::unique_ptr<CSignalMessage> message = ReadMessage(m_Bytes.data(), m_nChecked, consumed);
  if (!message) return nullptr;  // cannot happen: the front frame was checked
  m_Bytes.erase(m_Bytes.begin(), m_Bytes.begin() + static_cast<std::ptrdiff_t>(consumed));
  m_nChecked -= consumed;
  more = HasWholeFrame();
  return message;
}

// ---- EndpointState ----

EndpointState::EndpointState() = default;

void EndpointState::SetOwner(LinkPoster owner) {
  Locked([&] { m_Owner = std::move(owner); });
}

LinkPoster EndpointState::Owner() {
  return Locked([&] { return m_Owner; });
}

void EndpointState::SetHandle(LinkHandle handle) {
  Locked([&] { m_nHandle = handle; });
}

LinkHandle EndpointState::Handle() {
  return Locked([&] { return m_nHandle; });
}

// Posts outside the lock, so that an owner's queue never waits on a link.
void EndpointState::Notify(bool due) {
  // Owner and handle are copied under the lock because SetOwner may replace the owner meanwhile.
  if (!due) return;
  LinkPoster owner;
  LinkHandle handle;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    owner = m_Owner;
    handle = m_nHandle;
  }
  if (owner) owner(handle);
}

bool EndpointState::AppendReceived(const uint8_t* bytes, size_t length) {
  bool due = false;
  bool broken = false;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    // Bytes arriving after closing are dropped yet reported as unbroken: false goes only to the
    // call that met the bad frame.
    if (m_bClosing) return true;
    due = m_Received.AppendReceived(bytes, length, broken);
    if (broken) {
      m_bClosing = true;  // nothing the peer sends after a bad frame is kept
      std::vector<uint8_t> frame;
      WriteMessage(LocalError(kErrorProtocol), frame);
      // AppendLocal stands first so that "||" cannot skip it when a good frame in the same chunk
      // already made a notice due.
      due = m_Received.AppendLocal(frame) || due;
    }
    // Room means that one more full chunk fits. Were the limit 100 and the chunk 10, 91 stored
    // bytes would close it and 90 would let Take open it again.
    if (m_Received.Length() + kReceiveChunkBytes > kReceiveBufferLimit) m_Room.Reset();
  }
  Notify(due);
  return !broken;
}

void EndpointState::WriteLocal(const CSignalMessage& message) {
  std::vector<uint8_t> frame;
  if (WriteMessage(message, frame) < 0) return;
  bool due;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    due = m_Received.AppendLocal(frame);
  }
  Notify(due);
}

void EndpointState::WriteLocalError(uint32_t code) { WriteLocal(LocalError(code)); }

std::unique_ptr<CSignalMessage> EndpointState::Take() {
  bool more = false;
  std::unique_ptr<CSignalMessage> message;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    message = m_Received.Take(more);
    if (m_Received.Length() + kReceiveChunkBytes <= kReceiveBufferLimit) m_Room.Set();
  }
  // One notice per remaining batch: each Take that leaves a whole frame behind asks for the next.
  Notify(more);
  return message;
}

bool EndpointState::WaitForRoom(const platform::Event& stop) {
  platform::Event* stopEvent = const_cast<platform::Event*>(&stop);  // waited on, never changed
  // 1 is the place of m_Room in the list, so a stop gives false.
  return platform::WaitAny({stopEvent, &m_Room}, platform::kInfinite) == 1;
}

bool EndpointState::SetClosing() {
  // Gives the earlier value, so only the first caller sees false.
  return Locked([&] { return std::exchange(m_bClosing, true); });
}

bool EndpointState::IsClosing() {
  return Locked([&] { return m_bClosing; });
}

void EndpointState::SetInUse(bool inUse) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_bInUse = inUse;
  if (inUse)
    m_Released.Reset();
  else
    m_Released.Set();
}

bool EndpointState::IsInUse() {
  return Locked([&] { return m_bInUse; });
}

bool EndpointState::IsUndecided() {
  return Locked([&] { return m_bClosing || !m_Received.HeardFromPeer(); });
}

bool EndpointState::SetClosingIfUndecided() {
  // Test and change share one lock; with IsUndecided and SetClosing called separately, a peer's
  // frame could arrive in between. An endpoint already closing also gives true.
  return Locked([&] {
    if (!m_bClosing && m_Received.HeardFromPeer()) return false;
    m_bClosing = true;
    return true;
  });
}

// Waits without m_Lock, which SetInUse needs to signal the release.
bool EndpointState::WaitForRelease(uint32_t ms) { return m_Released.Wait(ms); }

// ---- CLinkEndpoint ----

CLinkEndpoint::CLinkEndpoint() : m_pState(std::make_shared<EndpointState>()) {}

CLinkEndpoint::~CLinkEndpoint() { Handles().Remove(m_pState->Handle()); }

// shared_from_this needs a shared_ptr that already owns the endpoint, so this cannot be called
// from the constructor.
void CLinkEndpoint::Register() { m_pState->SetHandle(Handles().Add(shared_from_this())); }

std::shared_ptr<CLinkEndpoint> CLinkEndpoint::Find(LinkHandle handle) { return Handles().Find(handle); }

}  // namespace PocketLite
