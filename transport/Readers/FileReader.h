#pragma once
// Reads a local clip file. Only regular files are opened: a path naming a pipe, a device or a
// folder would block or read endlessly. Calls are serialised by the reader's own lock.
#include <cstdint>
#include <string>

#include "platform/sync/Event.h"
#include "transport/Readers/StreamReader.h"

namespace Transport {

class CFileReader : public IStreamReader {
 public:
  // Read results.
  static constexpr int kNoFile = -1;
  static constexpr int kReadFailed = -2;
  // Seek results.
  static constexpr int kSeekNotSized = -11;
  static constexpr int kSeekFailed = -1;
  static constexpr int kSeekNoFile = -2;

  explicit CFileReader(const std::string& path);
  ~CFileReader() override;

  bool IsValid() override;
  // Reads from the position: the count (0 at the end), kNoFile, kReadFailed.
  int Read(void* buffer, int length, const platform::Event* stop) override;
  int IsSized() override;
  // kSeekNotSized, kSeekNoFile, or 0.
  int Seek(uint32_t position) override;
  // The position, or kSeekNoFile without file.
  int64_t Tell() override;
  // (available, total, position) when sized: 0; else kNotSized.
  static constexpr int kNotSized = -1;
  int GetRange(uint32_t& available, uint32_t& total, uint32_t& position) override;
  uint32_t Available() override;
  uint32_t Total() override;

 protected:
  CFileReader() = default;
  // Takes over an open descriptor (the buffered reader's temporary file) and measures it.
  void Adopt(int fd);

 private:
  void Measure();

  platform::CriticalSection m_lock;
  uint32_t m_position = 0;
  int m_sized = 0;
  int m_fd = -1;
  uint32_t m_total = 0;
  uint32_t m_available = 0;
};

}  // namespace Transport
