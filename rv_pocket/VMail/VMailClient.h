#pragma once
// How the handheld player talks to the video-mail translator, a web service that returns a
// message's bytes for a binary request. Each request uses the HTTP request object
// (created by class id, so the platform's component serves it); a non-empty body makes it a
// POST. Only a 2xx answer is an answer, and an answer is taken up to the size a video-mail
// message may have (16 MiB).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "transport/Sessions/VideoMail/VMailClient.h"

// A forward declaration of the request object's interface, so it stays in that library's namespace.
namespace HttpRequestObject {
class IHttpRequest;
}

namespace RvPocket {

using Transport::VMailProgress;

// Shows a message box (text, title) with an OK button; the control gives the window layer's.
using MessageBoxHook = std::function<void(const std::string& text, const std::string& title)>;

// Results of CVMailClient::Request.
inline constexpr int kVMailRequestOk = 0;
inline constexpr int kVMailNoRequestObject = -1;
inline constexpr int kVMailNoBodyArray = -2;
inline constexpr int kVMailBodyArrayInaccessible = -3;
inline constexpr int kVMailBodyArrayNotReleased = -4;
inline constexpr int kVMailNoResponse = -5;  // also: a status other than 2xx, or an answer over 16 MiB
inline constexpr int kVMailResponseInaccessible = -6;

// The error code of the client and of the handheld message: kVMailNoError after a load or
// request that worked, kVMailError while a request runs and after any failure (the error text
// tells which).
inline constexpr int kVMailNoError = 0;
inline constexpr int kVMailError = -1;

// The progress kind the client reports.
inline constexpr int kVMailProgressKind = 2;

class CVMailClient {
 public:
  CVMailClient() = default;
  CVMailClient(const CVMailClient&) = delete;
  CVMailClient& operator=(const CVMailClient&) = delete;

  // Keeps a copy of the translator's URL and the progress callback: 1.
  int SetServer(const char16_t* url, VMailProgress callback, void* userData);
  void SetMessageBox(MessageBoxHook hook) { m_ShowMessage = std::move(hook); }
  // One request to "<server>?<query>" (the server alone for an empty query) with the body:
  // kVMailRequestOk and the answer's body in `out`, or a negative result with `out` empty. The
  // error code is kVMailError while a request runs and stays so after a failure.
  int Request(const std::string& query, const uint8_t* body, uint32_t length, std::vector<uint8_t>& out);
  // Request with an empty query: 1 with the answer. A failure is shown in the message box
  // "Can't load message: %i." and gives 0.
  int PostBinary(const uint8_t* body, uint32_t length, std::vector<uint8_t>& out);
  // From any thread: ends the request in progress and every later one.
  void Abort();

  int GetErrorCode() const { return m_nError; }
  const std::u16string& GetErrorText() const { return m_ErrorText; }

 private:
  int Fail(int result, std::vector<uint8_t>& out);

  std::u16string m_ServerUrl;
  // Why the last request had no answer, for the line that says so ("" when it is not known).
  std::string m_FailureReason;
  int m_nError = kVMailNoError;
  std::u16string m_ErrorText;
  VMailProgress m_pCallback = nullptr;
  void* m_pUserData = nullptr;
  MessageBoxHook m_ShowMessage;

  std::mutex m_AbortLock;
  std::atomic<bool> m_bAborted{false};
  HttpRequestObject::IHttpRequest* m_pActive = nullptr;  // held (one reference) while a request runs
};

}  // namespace RvPocket
