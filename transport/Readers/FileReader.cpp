/*
 * Keeps a read position and a byte range over one open descriptor, which comes from a path or, in
 * derived readers, through Adopt. Measure runs after either and decides whether seeking and ranges
 * are offered. Reads and seeks then share m_position under m_lock, and a failed open leaves m_fd
 * negative, which IsValid reports.
 */
#include "transport/Readers/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "transport/Utils/RegularFile.h"

namespace Transport {

CFileReader::CFileReader(const std::string& path) {
  platform::ScopedLock hold(m_lock);
  m_fd = OpenRegularFile(path);
  if (m_fd >= 0) Measure();
}

CFileReader::~CFileReader() {
  if (m_fd >= 0) close(m_fd);
}

void CFileReader::Adopt(int fd) {
  platform::ScopedLock hold(m_lock);
  m_fd = fd;
  if (m_fd >= 0) Measure();
}

// A size that cannot be told or exceeds 4294967295 leaves m_sized at 0: Read still works, but Seek
// and GetRange refuse.
void CFileReader::Measure() {
  struct stat info {};
  m_sized = 0;
  if (fstat(m_fd, &info) != 0 || info.st_size < 0 || info.st_size > std::numeric_limits<uint32_t>::max())
    return;
  m_sized = 1;
  m_total = m_available = static_cast<uint32_t>(info.st_size);
  m_position = 0;
}

bool CFileReader::IsValid() {
  platform::ScopedLock hold(m_lock);
  return m_fd >= 0;
}

int CFileReader::Read(void* buffer, int length, const platform::Event*) {
  platform::ScopedLock hold(m_lock);
  if (m_fd < 0) return kNoFile;
  if (length < 0 || !buffer) return kReadFailed;
  ssize_t n;
  do {
    // pread takes its offset from m_position and leaves the descriptor's own offset alone. The
    // buffered reader depends on this, as its worker writes through a duplicate sharing that
    // offset.
    n = pread(m_fd, buffer, static_cast<size_t>(length), m_position);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return kReadFailed;
  m_position += static_cast<uint32_t>(n);
  // The file may grow after Measure: measured at 1000, a read ending at 1100 lifts both counts to
  // 1100.
  if (m_position > m_total) m_total = m_position;
  if (m_position > m_available) m_available = m_position;
  return static_cast<int>(n);
}

int CFileReader::IsSized() {
  platform::ScopedLock hold(m_lock);
  return m_sized;
}

int CFileReader::Seek(uint32_t position) {
  platform::ScopedLock hold(m_lock);
  if (m_fd < 0) return kSeekNoFile;
  if (!m_sized) return kSeekNotSized;
  m_position = position;
  return 0;
}

int64_t CFileReader::Tell() {
  platform::ScopedLock hold(m_lock);
  if (m_fd < 0) return kSeekNoFile;
  return m_position;
}

int CFileReader::GetRange(uint32_t& available, uint32_t& total, uint32_t& position) {
  platform::ScopedLock hold(m_lock);
  if (m_fd < 0 || !m_sized) return kNotSized;
  available = m_available;
  total = m_total;
  position = m_position;
  return 0;
}

uint32_t CFileReader::Available() {
  platform::ScopedLock hold(m_lock);
  return m_available;
}

uint32_t CFileReader::Total() {
  platform::ScopedLock hold(m_lock);
  return m_total;
}

}  // namespace Transport
