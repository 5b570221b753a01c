#pragma once
// Plays an http clip while it downloads: a worker thread fetches the URL into a temporary file
// (unlinked at once, so it vanishes with the reader whatever happens), and reads wait until the
// bytes they need have arrived. A reply without Content-Length is read
// to the end of the connection.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "transport/Readers/FileReader.h"

namespace Transport {

// How long a read waits without any new bytes before it gives up.
inline constexpr uint32_t kReaderDataWaitMs = 3000;
// How long the destructor waits for the worker before leaving it to finish by itself.
inline constexpr uint32_t kReaderWorkerStopMs = 20000;
// The download fails when no byte moves this long.
inline constexpr uint32_t kReaderDownloadStallMs = 30000;
inline constexpr uint32_t kReaderConnectMs = 15000;
// Downloads are read at most this many bytes at a time.
inline constexpr size_t kReaderPieceBytes = 20000;

struct BufferedReaderLimits {
  uint32_t dataWaitMs = kReaderDataWaitMs;
  uint32_t workerStopMs = kReaderWorkerStopMs;
  uint32_t downloadStallMs = kReaderDownloadStallMs;
  uint32_t connectMs = kReaderConnectMs;
};

class CBufferedReader : public CFileReader {
 public:
  // Read results.
  static constexpr int kPositionUnreadable = -1;
  static constexpr int kBytesNeverArrived = -2;
  static constexpr int kFileReadFailed = -3;
  // Seek results.
  static constexpr int kSeekBytesNeverArrived = -1;
  static constexpr int kFileSeekFailed = -2;

  // Starts the download; the stop event (borrowed) ends waits for bytes. User name and
  // password, when given, are sent as Basic credentials.
  CBufferedReader(const std::string& url, const platform::Event* stop, const std::string& user,
                  const std::string& password, const BufferedReaderLimits& limits = {});
  ~CBufferedReader() override;

  // The worker thread was started.
  bool IsValid() override;
  int Read(void* buffer, int length, const platform::Event* stop) override;
  int Seek(uint32_t position) override;
  // (bytes downloaded, content length) and the position. While a download without
  // Content-Length runs, the total is the bytes downloaded so far.
  // 0, or kNotSized when the file side cannot tell.
  int GetRange(uint32_t& available, uint32_t& total, uint32_t& position) override;

  // The download ended; whether it got everything.
  bool IsDone() const;
  bool Succeeded() const;

 private:
  struct Download;
  static void Run(Download& download, const platform::Event& destroy);
  // Waits until the bytes before `end` have arrived (clipped to the end of a finished
  // download): true when they are there.
  bool WaitForBytes(uint64_t end, const platform::Event* stop);

  const platform::Event* m_stop;
  BufferedReaderLimits m_limits;
  // Shared with the worker, so that a worker left running past the destructor's wait never
  // touches a freed reader.
  std::shared_ptr<Download> m_download;
  platform::Worker m_worker;
};

}  // namespace Transport
