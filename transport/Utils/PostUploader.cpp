/*
 * Streams a file as the body of one POST from a worker thread and reports to a client. The
 * constructor copies the inputs into a Job that the thread co-owns, so the thread never needs the
 * uploader itself. Run stores the result of DoUpload and then reports it through the job's gate.
 * Stop signals the thread and joins it, and closes the gate only when the thread overruns its
 * bound.
 */
#include "transport/Utils/PostUploader.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/http/HttpClient.h"
#include "platform/sync/CallGate.h"
#include "platform/sync/Event.h"
#include "shared/LogHook.h"
#include "transport/Utils/EndWorker.h"
#include "transport/Utils/RegularFile.h"

namespace Transport {

// The strings are copies, but client is not owned: closing the gate is what keeps a late thread
// from calling it.
struct CPOSTUploader::Job {
  std::string path;
  std::string url;
  IPostUploaderClient* client;
  platform::CallGate gate;  // of the client's calls: closed when the owner stops waiting
  // Atomic because the upload thread writes it while Succeeded may read it from another thread.
  std::atomic<int> success{0};

  void Progress(int percent) {
    gate.Run([&] { client->OnProgress(percent); });
  }
  void Done(int succeeded) {
    gate.Run([&] { client->OnDone(succeeded); });
  }
};

namespace {

constexpr char kSource[] = "Utils/PostUploader";
std::atomic<uint32_t> g_stopWaitMs{kPostStopWaitMs};

void Step(int line, const char* text) { Shared::LogLine("(%s:%i) %s\n", kSource, line, text); }
void Failure(int line, const char* text) {
  Shared::LogLine("### FAILURE ### (%s:%i) %s\n", kSource, line, text);
}

// Clips go to web servers only, in the clear or over TLS.
bool IsWebUrl(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

// Closes the descriptor on every return path of DoUpload.
struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

CPOSTUploader::CPOSTUploader(IPostUploaderClient* client, const std::string& filePath, const std::string& url)
    : m_job(std::make_shared<Job>()) {
  m_job->path = filePath;
  m_job->url = url;
  m_job->client = client;
  // With no client no thread is started, so success stays 0.
  if (client == nullptr) return;
  std::shared_ptr<Job> job = m_job;
  m_worker.Start([job](platform::RequestQueue& requests) { Run(*job, requests.StopEvent()); });
}

CPOSTUploader::~CPOSTUploader() { Stop(); }

void SetPostStopWaitForTesting(uint32_t ms) { g_stopWaitMs = ms != 0 ? ms : kPostStopWaitMs; }

bool CPOSTUploader::Stop() {
  // The first answer is kept without a lock, so Stop must not be called from two threads at once.
  if (m_stopReported) return *m_stopReported;
  m_stopReported = StopOnce();
  return *m_stopReported;
}

bool CPOSTUploader::StopOnce() {
  m_worker.Stop();
  // The upload ends with OnDone when it ends within the bound; a thread left running reports
  // nothing more, and a report it has begun is waited for, bounded.
  const uint32_t waitMs = g_stopWaitMs.load();
  // The gate is left out here so that a stopped upload can still deliver its OnDone during the
  // join.
  if (EndWorker(m_worker, nullptr, waitMs, "CPOSTUploader")) return true;
  // This wait comes on top of the join's, so a client call still in progress can make Stop last up
  // to about twice waitMs.
  m_job->gate.Close(waitMs);
  return false;
}

int CPOSTUploader::Succeeded() const { return m_job->success.load(); }

void CPOSTUploader::Run(Job& job, const platform::Event& abort) {
  const int success = DoUpload(job, abort);
  // Stored before the report, so a client that asks Succeeded inside OnDone already gets the final
  // value.
  job.success = success;
  job.Done(success);
  Step(__LINE__, "done.");
}

int CPOSTUploader::DoUpload(Job& job, const platform::Event& abort) {
  Shared::LogScope("CPOSTUploader::DoUpload");
  Step(__LINE__, "entering...");
  DescriptorCloser file{OpenRegularFile(job.path)};
  struct stat info {};
  if (file.fd < 0 || fstat(file.fd, &info) != 0) {
    Step(__LINE__, "leaving...");
    return 0;
  }
  // The size is taken once and fixes the announced body length; bytes appended to the file later
  // are not sent.
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (!IsWebUrl(job.url)) {
    // The text is only a log label; the check made here is IsWebUrl.
    Failure(__LINE__, "InternetCrackUrl.");
    Step(__LINE__, "leaving...");
    return 0;
  }

  platform::HttpRequest request;
  request.url = job.url;
  request.method = "POST";
  request.http10 = true;
  request.headers = {"Content-Type: video/x-rvv", "Content-Transfer-Encoding: binary",
                     "User-Agent: TarvoX Record Client", "Pragma: no-cache"};
  request.bodyLength = size;
  uint64_t sent = 0;
  bool aborted = false;
  constexpr int64_t kBodyFailed = -1;  // fails the transfer
  // A read of 0 bytes counts as failure, so this relies on not being asked for more than
  // bodyLength bytes.
  request.bodySource = [&](uint8_t* buffer, size_t capacity) -> int64_t {
    if (abort.IsSet()) {
      // The flag tells a stop apart from a read failure, as both return kBodyFailed.
      aborted = true;
      return kBodyFailed;
    }
    // Counts the bytes handed over before this piece: a 20000 byte file in full pieces reports 0,
    // 40 and 81. The max avoids dividing by zero for an empty file.
    job.Progress(static_cast<int>((sent * 100) / std::max<uint64_t>(size, 1)));
    const size_t wanted = std::min({capacity, kPostPieceBytes, static_cast<size_t>(size - sent)});
    ssize_t n;
    do {
      // Reads at an explicit offset, so a retry after an interrupted call fetches the same bytes
      // again.
      n = pread(file.fd, buffer, wanted, static_cast<off_t>(sent));
    } while (n < 0 && errno == EINTR);
    // A file that shrank ends the body early: the upload fails.
    if (n <= 0) return kBodyFailed;
    sent += static_cast<uint64_t>(n);
    return n;
  };
  platform::HttpLimits limits;
  limits.connectTimeoutMs = kPostConnectMs;
  limits.totalTimeoutMs = 0;
  limits.stallTimeoutMs = kPostStallMs;

  Step(__LINE__, "attempt to HttpSendRequestEx...");
  platform::HttpResponse response;
  platform::HttpCallbacks callbacks;
  callbacks.onBody = [&](const uint8_t* data, size_t length) {
    // Keeps at most 1024 bytes of the answer for the log. After 700 stored bytes, a piece of 500
    // adds 324; later ones add nothing, but true is still returned. The cap also keeps this
    // subtraction from going below zero.
    const size_t room = 1024 - response.body.size();
    response.body.insert(response.body.end(), data, data + std::min(room, length));
    return true;
  };
  const int result = platform::HttpSend(request, &response, callbacks, limits, &abort);
  int success = 0;
  // Tested first, because a stop noticed in bodySource could otherwise be taken for a body that
  // ended early.
  if (aborted || result == platform::kHttpStopped) {
    Failure(__LINE__, "WaitForSingleObject.");
  } else if (result == platform::kHttpBodySourceFailed) {
    // The file ended before its size: no failure line, as for a short read.
  } else if (result != platform::kHttpOk) {
    Failure(__LINE__, "HttpSendRequestEx.");
  } else if (response.status < 200 || response.status > 299) {
    Failure(__LINE__, "HttpEndRequest.");
  } else {
    // 100 is sent only here, after a 2xx status; bodySource reports less, as it runs before the
    // last piece is counted.
    job.Progress(100);
    success = 1;
  }
  // The body has no terminating zero, so its length is passed to limit what is printed.
  if (!success)
    Shared::LogLine("Lasterror: %i, code: %u, %.*s.\n", result, static_cast<unsigned>(response.status),
                    static_cast<int>(response.body.size()),
                    reinterpret_cast<const char*>(response.body.data()));
  Step(__LINE__, "leaving...");
  return success;
}

}  // namespace Transport
