/*
 * Packs five integers and three texts into a binary request, posts it through a client that lives
 * only for that load, and hands the answer to the held message. Control runs from the loaded check
 * through building, posting and assigning, and each failing step returns 0. The loading thread and
 * an aborting one share a flag and a client pointer, both under one lock.
 */
#include "rv_pocket/VMail/VMailMessage.h"

#include "platform/core/Utf16.h"

namespace RvPocket {
namespace {

void PutBE32(std::vector<uint8_t>& body, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<uint8_t>(value >> shift));
}

void PutLE32(std::vector<uint8_t>& body, uint32_t value) {
  // Lowest byte first: 56600 is 0xDD18 and goes out as 18 DD 00 00.
  for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<uint8_t>(value >> shift));
}

void PutCounted(std::vector<uint8_t>& body, const std::string& text) {
  body.push_back(static_cast<uint8_t>(text.size() >> 8));
  body.push_back(static_cast<uint8_t>(text.size()));
  body.insert(body.end(), text.begin(), text.end());
}

// A null text becomes an empty one, sent as a zero length with no bytes.
std::string Narrow(const char16_t* text) { return text ? platform::Utf16ToUtf8(text) : std::string(); }

}  // namespace

bool BuildTranslatorRequest(int first, int second, int third, int fourth, int fifth,
                            const std::string& server, const std::string& uin, const std::string& uid,
                            std::vector<uint8_t>& body) {
  body.clear();
  // A longer text would have its length cut to 16 bits while all of its bytes went out.
  if (server.size() > kTranslatorMaxText || uin.size() > kTranslatorMaxText ||
      uid.size() > kTranslatorMaxText)
    return false;
  body.reserve(kTranslatorFixedBytes + server.size() + uin.size() + uid.size());
  PutBE32(body, 1);
  PutLE32(body, static_cast<uint32_t>(second));
  PutLE32(body, static_cast<uint32_t>(first));
  PutLE32(body, static_cast<uint32_t>(fifth));
  PutLE32(body, 0);
  PutLE32(body, static_cast<uint32_t>(third));
  PutLE32(body, static_cast<uint32_t>(fourth));
  PutCounted(body, uid);
  PutCounted(body, uin);
  PutCounted(body, server);
  return true;
}

int CVMailMessage::LoadFromTranslator(const char16_t* translatorUrl, int first, int second, int third,
                                      int fourth, int fifth, const char16_t* server, const char16_t* uin,
                                      const char16_t* uid, VMailProgress callback, void* userData,
                                      int reload) {
  if (m_bLoaded && !reload) {
    m_Message.Rewind();
    return 1;
  }
  std::vector<uint8_t> body;
  // Texts are narrowed first because the limit counts UTF-8 bytes: 30000 characters of three bytes
  // each make 90000 and are refused.
  if (!BuildTranslatorRequest(first, second, third, fourth, fifth, Narrow(server), Narrow(uin), Narrow(uid),
                              body)) {
    m_nLastError = kVMailError;
    m_LastErrorText = u"Request too long.";
    return 0;
  }

  CVMailClient client;
  client.SetServer(translatorUrl, callback, userData);
  client.SetMessageBox(m_ShowMessage);
  {
    std::lock_guard<std::mutex> hold(m_AbortLock);
    // Flag and pointer are handled under one lock, so an abort either came earlier and is passed
    // on here, or finds the client.
    if (m_bAborted) client.Abort();
    m_pClient = &client;
  }
  std::vector<uint8_t> bytes;
  const int posted = client.PostBinary(body.data(), static_cast<uint32_t>(body.size()), bytes);
  {
    std::lock_guard<std::mutex> hold(m_AbortLock);
    // Cleared before the local client is destroyed, so a later abort cannot reach a dead object.
    m_pClient = nullptr;
  }
  m_nLastError = client.GetErrorCode();
  m_LastErrorText = client.GetErrorText();
  // An empty answer fails the load even when the client reports no error.
  if (!posted || bytes.empty()) return 0;
  // An answer that is no message (or a broken one) is refused whole; the message held stays.
  if (!m_Message.Assign(std::move(bytes))) {
    m_nLastError = kVMailError;
    m_LastErrorText = platform::Utf8ToUtf16(m_Message.GetLastErrorText());
    return 0;
  }
  // Never reset, so after a failed reload the earlier message still counts as loaded.
  m_bLoaded = true;
  return 1;
}

void CVMailMessage::Abort() {
  std::lock_guard<std::mutex> hold(m_AbortLock);
  m_bAborted = true;
  if (m_pClient) m_pClient->Abort();
}

}  // namespace RvPocket
