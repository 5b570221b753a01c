#pragma once
// Uploads a recorded clip file on a worker thread: the file is the body of a single HTTP/1.0
// POST ("Content-Type: video/x-rvv", with its Content-Length), and the client hears of progress
// and of the result. The upload succeeds only when the server
// answers with a 2xx status.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"

namespace Transport {

inline constexpr uint32_t kPostStopWaitMs = 20000;
// Shortens the stop bound for tests; 0 restores kPostStopWaitMs.
void SetPostStopWaitForTesting(uint32_t ms);
inline constexpr size_t kPostPieceBytes = 8192;
inline constexpr uint32_t kPostConnectMs = 15000;
// The upload fails when nothing moves this long.
inline constexpr uint32_t kPostStallMs = 60000;

class IPostUploaderClient {
 public:
  virtual ~IPostUploaderClient() = default;
  // Percent of the file sent, from the upload thread; 100 once the server took it.
  virtual void OnProgress(int percent) = 0;
  // Once, from the upload thread: 1 when the server accepted the clip, else 0.
  virtual void OnDone(int success) = 0;
};

class CPOSTUploader {
 public:
  // Starts uploading the file at filePath to url (an http or https URL; a user name and password
  // in it are sent as Basic credentials and never logged). A null client uploads nothing.
  CPOSTUploader(IPostUploaderClient* client, const std::string& filePath, const std::string& url);
  // Stops as Stop does.
  ~CPOSTUploader();
  CPOSTUploader(const CPOSTUploader&) = delete;
  CPOSTUploader& operator=(const CPOSTUploader&) = delete;

  // Ends a running upload (it then fails) and waits for the thread, up to kPostStopWaitMs;
  // a thread still running then is left to finish by itself and reports nothing more. False in
  // that case: the client never hears OnDone and must end the upload on its side itself.
  bool Stop();
  // 1 once the upload completed.
  int Succeeded() const;

 private:
  struct Job;
  bool StopOnce();
  static void Run(Job& job, const platform::Event& abort);
  static int DoUpload(Job& job, const platform::Event& abort);

  std::shared_ptr<Job> m_job;
  platform::Worker m_worker;
  // Set by the first Stop, which the later ones (the destructor's) answer without waiting again.
  std::optional<bool> m_stopReported;
};

}  // namespace Transport
