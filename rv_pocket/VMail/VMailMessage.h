#pragma once
// One video mail as the handheld player fetches it: a binary request to the video-mail
// translator, whose answer is the message. The message's layout and its frame reading are the
// desktop's (transport/Sessions/VideoMail/VMailMessage.h), which also checks an answer whole
// before it is used; the error text is UTF-16, as the handheld control shows it.
//
// Translator request body (offsets in bytes):
//    0  4  1, big-endian
//    4  4  the second integer argument (56600), little-endian
//    8  4  the first integer argument (5), little-endian
//   12  4  the fifth integer argument (0), little-endian
//   16  4  0
//   20  4  the third integer argument (160), little-endian
//   24  4  the fourth integer argument (120), little-endian
//   28  2  length U of the message id, big-endian, then its U bytes
//          length N of the user number, big-endian, then its N bytes
//          length S of the server address, big-endian, then its S bytes
// Total 34 + U + N + S. The texts are sent as UTF-8; a text longer than a 16-bit length can
// count is refused, and nothing is sent.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "rv_pocket/VMail/VMailClient.h"
#include "transport/Sessions/VideoMail/VMailMessage.h"

namespace RvPocket {

inline constexpr size_t kTranslatorFixedBytes = 34;
inline constexpr size_t kTranslatorMaxText = 65535;

// The request body; false (body empty) when a text is longer than kTranslatorMaxText bytes.
bool BuildTranslatorRequest(int first, int second, int third, int fourth, int fifth,
                            const std::string& server, const std::string& uin, const std::string& uid,
                            std::vector<uint8_t>& body);

class CVMailMessage {
 public:
  CVMailMessage() = default;
  CVMailMessage(const CVMailMessage&) = delete;
  CVMailMessage& operator=(const CVMailMessage&) = delete;

  // Fetches the message unless one is loaded (or reload is asked): 1 when a message is loaded,
  // else 0 with the error code and text. The handheld session passes 5, 56600, 160, 120 and 0.
  int LoadFromTranslator(const char16_t* translatorUrl, int first, int second, int third, int fourth,
                         int fifth, const char16_t* server, const char16_t* uin, const char16_t* uid,
                         VMailProgress callback, void* userData, int reload);
  void SetMessageBox(MessageBoxHook hook) { m_ShowMessage = std::move(hook); }
  // From any thread: ends a load in progress and every later one.
  void Abort();

  // The loaded message, read frame by frame as on the desktop.
  Transport::CVMailMessage& Message() { return m_Message; }
  bool IsLoaded() const { return m_bLoaded; }
  int GetLastErrorCode() const { return m_nLastError; }
  const std::u16string& GetLastErrorText() const { return m_LastErrorText; }

 private:
  Transport::CVMailMessage m_Message;
  bool m_bLoaded = false;
  int m_nLastError = kVMailNoError;
  std::u16string m_LastErrorText;
  MessageBoxHook m_ShowMessage;

  std::mutex m_AbortLock;
  bool m_bAborted = false;
  CVMailClient* m_pClient = nullptr;  // the client of a load in progress
};

}  // namespace RvPocket
