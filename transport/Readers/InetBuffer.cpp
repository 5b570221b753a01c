/*
 * Runs an HTTP download on a worker thread and lets the reader side follow it through one
 * temporary file. The two sides meet in Download: the worker writes bytes, counts them under the
 * lock and signals, while Read and Seek first wait in WaitForBytes and then use the plain file
 * reader. When the request ends, the worker records the outcome before it sets done, so whoever
 * sees done also finds the final counts.
 */
#include "transport/Readers/InetBuffer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>

#include "platform/http/HttpClient.h"
#include "platform/shell/Folders.h"
#include "shared/LogHook.h"
#include "transport/Utils/EndWorker.h"

namespace Transport {

struct CBufferedReader::Download {
  std::string url;
  std::string user;
  std::string password;
  BufferedReaderLimits limits;
  // The worker's own descriptor of the temporary file; the reader part reads through another.
  int writeFd = -1;
  // Manual, so it stays set: each later wait or IsDone call still sees that the download ended.
  platform::Event done{platform::EventKind::Manual};
  platform::Event opened{platform::EventKind::Auto};
  platform::Event data{platform::EventKind::Auto};
  // Guards downloaded, contentLength and succeeded, which the worker writes while the reader side
  // looks at them.
  mutable std::mutex lock;
  uint64_t downloaded = 0;
  int64_t contentLength = -1;  // -1 while unknown
  bool succeeded = false;
};

namespace {

void LogFailure(int line, const char* step) {
  Shared::LogLine("### FAILURE ### (%s:%i) %s\n", "InetBuffer", line, step);
}

// write may take only part of the data, so the rest is tried again from where it stopped. A result
// of 0 counts as failure, which keeps the loop from spinning without progress.
bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CBufferedReader::CBufferedReader(const std::string& url, const platform::Event* stop, const std::string& user,
                                 const std::string& password, const BufferedReaderLimits& limits)
    : m_stop(stop), m_limits(limits), m_download(std::make_shared<Download>()) {
  Shared::LogScope("CBufferedReader::CBufferedReader");
  Download& d = *m_download;
  d.url = url;
  d.user = user;
  d.password = password;
  d.limits = limits;

  std::string pattern;
  const int fd = platform::CreateTempFile("~rv", &pattern);
  if (fd < 0) return;
  // Nobody opens the file by name: it goes away with its last descriptor.
  unlink(pattern.c_str());
  // The duplicate gives each side a descriptor to close on its own: the worker closes writeFd, the
  // base destructor closes the adopted one.
  d.writeFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  Adopt(fd);
  // Without a write descriptor the worker is never started, and IsValid then reports false even
  // though the file was adopted.
  if (d.writeFd < 0) return;
  std::shared_ptr<Download> download = m_download;
  if (!m_worker.Start(
          [download](platform::RequestQueue& requests) { Run(*download, requests.StopEvent()); })) {
    close(d.writeFd);
    d.writeFd = -1;
    return;
  }
  platform::WaitAny({&d.opened, &d.done, const_cast<platform::Event*>(m_stop)}, limits.connectMs);
}

CBufferedReader::~CBufferedReader() {
  Shared::LogScope("CBufferedReader::~CBufferedReader");
  // Runs before the base destructor closes the reading descriptor. A worker that outlasts the wait
  // still has its own writeFd and its share of Download.
  if (m_worker.Started()) EndWorker(m_worker, nullptr, m_limits.workerStopMs, "CBufferedReader");
}

void CBufferedReader::Run(Download& d, const platform::Event& destroy) {
  Shared::LogScope("CBufferedReader::WorkerThread");
  platform::HttpRequest request;
  request.url = d.url;
  request.http10 = true;
  request.user = d.user;
  request.password = d.password;
  request.headers = {"User-Agent: TarvoX Client", "Pragma: no-cache"};

  long status = 0;
  platform::HttpCallbacks callbacks;
  callbacks.onHeaders = [&](const platform::HttpResponse& head) {
    status = head.status;
    std::lock_guard<std::mutex> hold(d.lock);
    // 204 carries no body, so the expected length is 0 and an empty download passes the length
    // check below.
    if (head.status == 204) {
      d.contentLength = 0;
      return true;
    }
    if (head.status != 200) {
      LogFailure(__LINE__, "HTTP_QUERY_STATUS_CODE.");
      return false;
    }
    d.contentLength = head.contentLength;
    if (head.contentLength >= 0)
      Shared::LogLine("Content-Length = %u.\n", static_cast<unsigned>(head.contentLength));
    return true;
  };
  callbacks.onBody = [&](const uint8_t* bytes, size_t length) {
    if (destroy.IsSet()) return false;
    if (!WriteAll(d.writeFd, bytes, length)) {
      LogFailure(__LINE__, "fwrite.");
      return false;
    }
    {
      // Counted only after the write succeeded: a reader that sees the new count can rely on those
      // bytes being in the file.
      std::lock_guard<std::mutex> hold(d.lock);
      d.downloaded += length;
    }
    d.data.Set();
    return true;
  };
  platform::HttpLimits limits;
  limits.connectTimeoutMs = d.limits.connectMs;
  limits.totalTimeoutMs = 0;
  limits.stallTimeoutMs = d.limits.downloadStallMs;
  // Positions and ranges of the readers are 32-bit, so the body is limited to what they can
  // express.
  limits.maxBodyBytes = std::numeric_limits<uint32_t>::max();

  d.opened.Set();
  platform::HttpResponse response;
  const int result = platform::HttpSend(request, &response, callbacks, limits, &destroy);
  {
    Shared::LogScope("CBufferedReader::ReadLoop");
    std::lock_guard<std::mutex> hold(d.lock);
    // With a known length the count must match exactly: 800 bytes of an announced 1000 is a
    // failure even if the request itself ended well. Without one, the request's result decides
    // alone.
    d.succeeded = result == platform::kHttpOk &&
                  (d.contentLength < 0 || d.downloaded == static_cast<uint64_t>(d.contentLength));
    if (d.succeeded && d.contentLength < 0) d.contentLength = static_cast<int64_t>(d.downloaded);
    if (!d.succeeded)
      Shared::LogLine("Lasterror: %i, code: %u, %s.\n", result, static_cast<unsigned>(status),
                      "download failed");
  }
  close(d.writeFd);
  d.writeFd = -1;
  // Set last, since WaitForBytes treats done as the sign that downloaded and succeeded no longer
  // change.
  d.done.Set();
}

bool CBufferedReader::IsValid() { return m_worker.Started(); }

bool CBufferedReader::IsDone() const { return m_download->done.IsSet(); }

bool CBufferedReader::Succeeded() const {
  std::lock_guard<std::mutex> hold(m_download->lock);
  return m_download->done.IsSet() && m_download->succeeded;
}

// The count is checked before done, so bytes that arrived stay readable even when the download
// failed later. Beyond them, a finished download answers true only if it succeeded.
bool CBufferedReader::WaitForBytes(uint64_t end, const platform::Event* stop) {
  Download& d = *m_download;
  while (true) {
    {
      std::lock_guard<std::mutex> hold(d.lock);
      if (d.downloaded >= end) return true;
      // A finished download has all there is: reads near its end get the bytes left.
      if (d.done.IsSet()) return d.succeeded;
    }
    // The order of the list matters: 0 (done) and 3 (data) lead to another check, while a stop
    // event or the timeout ends the wait. The timeout starts anew on each round, so at 3000 ms a
    // piece every 2 seconds keeps a long read alive.
    const int woke = platform::WaitAny(
        {&d.done, const_cast<platform::Event*>(m_stop), const_cast<platform::Event*>(stop), &d.data},
        m_limits.dataWaitMs);
    if (woke != 0 && woke != 3) return false;
  }
}

int CBufferedReader::Read(void* buffer, int length, const platform::Event* stop) {
  const int64_t position = Tell();
  if (position < 0) return kPositionUnreadable;
  // The wait is for the whole request, not just its first byte. At position 900 of a finished
  // 1000-byte download, a request for 200 passes and the file read returns the 100 left.
  if (length < 0 || !WaitForBytes(static_cast<uint64_t>(position) + length, stop)) return kBytesNeverArrived;
  const int n = CFileReader::Read(buffer, length, stop);
  // The base codes are replaced because its kReadFailed has the same value as kBytesNeverArrived
  // here.
  return n < 0 ? kFileReadFailed : n;
}

int CBufferedReader::Seek(uint32_t position) {
  // Seeking ahead blocks until the download reaches the position; with no stop event of its own,
  // this wait can be cut short only by m_stop, the end of the download or the timeout.
  if (!WaitForBytes(position, nullptr)) return kSeekBytesNeverArrived;
  return CFileReader::Seek(position) < 0 ? kFileSeekFailed : 0;
}

int CBufferedReader::GetRange(uint32_t& available, uint32_t& total, uint32_t& position) {
  uint32_t fileAvailable = 0, fileTotal = 0;
  // Only the position is taken from the file side. Its counts start from the empty temporary file
  // and grow with reads, so the download's counters replace them: 400 of 1000 bytes fetched gives
  // available 400, total 1000.
  if (CFileReader::GetRange(fileAvailable, fileTotal, position) < 0) {
    Shared::LogLine("0 > m_pFileReader->GetRange. done.");
    return kNotSized;
  }
  std::lock_guard<std::mutex> hold(m_download->lock);
  available = static_cast<uint32_t>(m_download->downloaded);
  total =
      static_cast<uint32_t>(m_download->contentLength >= 0 ? static_cast<uint64_t>(m_download->contentLength)
                                                           : m_download->downloaded);
  return 0;
}

}  // namespace Transport
