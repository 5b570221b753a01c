#include "transport/Readers/ReaderSocket.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/core/Clock.h"
#include "platform/shell/Folders.h"
#include "transport/Readers/FileReader.h"
#include "transport/Readers/InetBuffer.h"

namespace Transport {

CReaderSocket::CReaderSocket(std::unique_ptr<IStreamReader> reader, uint32_t sendLimit, uint32_t receiveLimit,
                             uint32_t connectLimit)
    : Socket(nullptr, sendLimit, receiveLimit, connectLimit),
      m_reader(std::move(reader)),
      m_fileMode(false) {}

CReaderSocket::CReaderSocket(FILE* file, uint32_t sendLimit, uint32_t receiveLimit, uint32_t connectLimit)
    : Socket(nullptr, sendLimit, receiveLimit, connectLimit), m_file(file), m_fileMode(true) {}

CReaderSocket::~CReaderSocket() {
  if (m_file) fclose(m_file);
}

// Waits for nothing: it only tells whether the mode's reader or file exists.
int CReaderSocket::Select(int) {
  platform::ScopedLock hold(m_lock);
  if (m_fileMode) return m_file ? 0 : kNoFileInFileMode;
  return m_reader ? 0 : kNoReader;
}

int CReaderSocket::Seek(uint32_t position) {
  platform::ScopedLock hold(m_lock);
  if (m_fileMode) return m_file && fseeko(m_file, position, SEEK_SET) == 0 ? 0 : kFileSeekFailed;
  // An unsized reader is refused before its Seek is tried, so callers can tell "cannot seek" from
  // a seek that failed.
  if (!m_reader || !m_reader->IsSized()) return kNotSized;
  return m_reader->Seek(position) < 0 ? kReaderFailed : 0;
}

int CReaderSocket::Tell() {
  platform::ScopedLock hold(m_lock);
  if (m_fileMode) {
    if (!m_file) return kTellNoFile;
    const off_t position = ftello(m_file);
    // The result is an int, so a position above 2147483647 is reported as a failure rather than
    // wrapped into a negative number.
    return position < 0 || position > INT_MAX ? kFileTellFailed : static_cast<int>(position);
  }
  if (!m_reader) return kTellNoReader;
  const int64_t position = m_reader->Tell();
  return position < 0 || position > INT_MAX ? kReaderFailed : static_cast<int>(position);
}

int CReaderSocket::Send(const void* bytes, int32_t length, const platform::Event* stop) {
  if (length <= 0) return kBadLength;
  platform::ScopedLock hold(m_lock);
  if (!m_fileMode || !m_file) return kTransferFailed;
  const uint64_t start = platform::NowMs();
  const auto* at = static_cast<const uint8_t*>(bytes);
  int32_t done = 0;
  while (done < length) {
    // Looked at between writes only; bytes already written stay in the file when the call gives
    // up.
    if (stop && stop->IsSet()) return kStopped;
    const size_t n = fwrite(at + done, 1, static_cast<size_t>(length - done), m_file);
    if (n == 0) return kTransferFailed;
    done += static_cast<int32_t>(n);
    // Checked after every write, the last one included: a Send that finishes its bytes past the
    // limit still returns kTooSlow.
    if (platform::NowMs() - start > GetSendLimit()) return kTooSlow;
  }
  return length;
}

int CReaderSocket::ReceiveSome(void* bytes, int32_t length, const platform::Event* stop) {
  platform::ScopedLock hold(m_lock);
  if (m_fileMode) return kInFileMode;
  if (!m_reader) return kNoReader;
  const int n = m_reader->Read(bytes, length, stop);
  return n < 0 ? kReaderFailed : n;
}

// Collects pieces from ReceiveSome until the length is full. ReceiveSome takes m_lock again while
// this call holds it, so the lock has to be re-entrant.
int CReaderSocket::Receive(void* bytes, int32_t length, const platform::Event* stop) {
  if (length <= 0) return kBadLength;
  platform::ScopedLock hold(m_lock);
  const uint64_t start = platform::NowMs();
  auto* at = static_cast<uint8_t*>(bytes);
  int32_t done = 0;
  while (done < length) {
    if (stop && stop->IsSet()) return kStopped;
    const int n = ReceiveSome(at + done, length - done, stop);
    // Tested before done moves on, so that done never exceeds length and the next piece cannot
    // start outside the buffer.
    if (n > length - done) return kReaderOverran;
    if (n < 0) return kTransferFailed;
    if (n == 0) break;  // the end of the data
    done += n;
    if (platform::NowMs() - start > GetReceiveLimit()) return kTooSlow;
  }
  if (done == length) return length;
  // Data ending exactly between two requests is a normal end, data ending inside one is not: for a
  // length of 100, 0 bytes return 0, but 40 bytes return kTransferFailed. Close changes nothing in
  // this class, so the reader stays usable for a later Seek.
  if (done == 0) {
    Close();
    return 0;
  }
  return kTransferFailed;
}

int CReaderSocket::CanSeek(int flag) {
  // A nonzero flag is answered before the mode or the reader is looked at.
  if (flag) return 1;
  platform::ScopedLock hold(m_lock);
  if (m_fileMode || !m_reader) return 0;
  return m_reader->IsSized() ? 1 : 0;
}

int CReaderSocket::GetRange(uint32_t& available, uint32_t& total, uint32_t& position) {
  platform::ScopedLock hold(m_lock);
  if (m_fileMode || !m_reader) return kNoReader;
  return m_reader->GetRange(available, total, position) < 0 ? kRangeFailed : 0;
}

namespace {

bool StartsWithIgnoreCase(const std::string& text, const char* prefix) {
  const size_t n = strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

// Any mix of two leading slashes or backslashes is refused, while a single leading one is passed
// on to LocalPath.
std::string ClipFilePath(const std::string& text) {
  if (text.empty()) return "";
  // "\\host\share\..." and "//host/share/...": Linux has no such names.
  if (text.size() >= 2 && (text[0] == '\\' || text[0] == '/') && (text[1] == '\\' || text[1] == '/'))
    return "";
  return platform::LocalPath(text);
}

std::unique_ptr<ZPRKernel::Socket> OpenReader(const std::string& url, const platform::Event* stop,
                                              const std::string& user, const std::string& password,
                                              uint32_t sendLimit, uint32_t receiveLimit,
                                              uint32_t connectLimit) {
  std::unique_ptr<IStreamReader> reader;
  const size_t scheme = url.find("://");
  if (scheme != std::string::npos && !StartsWithIgnoreCase(url, "file://")) {
    // The download runs on the default BufferedReaderLimits; the limits given to this function go
    // to the socket only. The stop event is kept as a pointer, so it must outlive the returned
    // socket.
    reader = std::make_unique<CBufferedReader>(url, stop, user, password);
  } else {
    const std::string path = ClipFilePath(scheme != std::string::npos ? url.substr(7) : url);
    if (path.empty()) return nullptr;
    reader = std::make_unique<CFileReader>(path);
  }
  if (!reader->IsValid()) return nullptr;
  return std::make_unique<CReaderSocket>(std::move(reader), sendLimit, receiveLimit, connectLimit);
}

std::unique_ptr<ZPRKernel::Socket> OpenClipWriter(const std::string& path, const platform::Event*,
                                                  uint32_t sendLimit, uint32_t receiveLimit,
                                                  uint32_t connectLimit) {
  const std::string local = ClipFilePath(path);
  if (local.empty()) return nullptr;
  // Emptied only after the check, so that a device or pipe named by mistake is left alone.
  const int fd = open(local.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return nullptr;
  struct stat info {};
  FILE* file = nullptr;
  // The order protects other files: the type is checked before ftruncate empties anything.
  // O_NONBLOCK served only the open, where a pipe could otherwise block, and is cleared before the
  // stream is made.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ftruncate(fd, 0) == 0 &&
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
    file = fdopen(fd, "wb");
  // The descriptor still belongs to this function here, as fdopen failed or was never reached.
  // Once fdopen succeeds, the stream owns it and the socket's fclose closes both.
  if (!file) {
    close(fd);
    return nullptr;
  }
  // Unbuffered: each Send is one write, so what was sent is in the file even while it is open.
  setvbuf(file, nullptr, _IONBF, 0);
  return std::make_unique<CReaderSocket>(file, sendLimit, receiveLimit, connectLimit);
}

}  // namespace Transport
