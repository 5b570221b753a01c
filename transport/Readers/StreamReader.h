#pragma once
// A source of clip bytes that can be read, and where it knows its size, sought: a local file or
// an http download that lands in a temporary file. The clip-file session reads it through the
// socket interface (ReaderSocket.h).
#include <cstdint>

#include "platform/sync/Event.h"

namespace Transport {

class IStreamReader {
 public:
  virtual ~IStreamReader() = default;
  // The reader could be opened (a file is open, a download was started).
  virtual bool IsValid() = 0;
  // Reads up to `length` bytes at the position and moves past them: the count (0 at the end of
  // the data) or a negative code. `stop` ends any wait for bytes still on their way.
  virtual int Read(void* buffer, int length, const platform::Event* stop) = 0;
  // 1 when the size is known, so that Seek works; 0 otherwise.
  virtual int IsSized() = 0;
  // Moves to a byte position: 0 or a negative code.
  virtual int Seek(uint32_t position) = 0;
  // The position, or a negative code.
  virtual int64_t Tell() = 0;
  // The bytes available so far, the total and the position: 0, or negative when unknown.
  virtual int GetRange(uint32_t& available, uint32_t& total, uint32_t& position) = 0;
  virtual uint32_t Available() { return 0; }
  virtual uint32_t Total() { return 0; }
};

}  // namespace Transport
