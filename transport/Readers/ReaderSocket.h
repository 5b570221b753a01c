#pragma once
// Clip files and downloads behind the socket interface, so that the socket session's framing and
// pacing read and write them unchanged. A reader socket either owns a stream reader (reader
// mode: receives, seeks, tells its range) or a file opened for writing (file mode: sends and
// seeks). The send limit bounds one whole Send, the receive limit one whole Receive.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "kernel/net/Socket.h"
#include "platform/sync/Event.h"
#include "transport/Readers/StreamReader.h"

namespace Transport {

class CReaderSocket : public ZPRKernel::Socket {
 public:
  // Results of Receive and Send besides the Socket ones.
  static constexpr int kStopped = -10;
  static constexpr int kTooSlow = -3;
  static constexpr int kReaderOverran = -1;  // the reader gave more bytes than asked for
  // The mode's reader or file is missing, or the call does not belong to the mode.
  static constexpr int kNoReader = -1;
  static constexpr int kNoFileInFileMode = -2;
  static constexpr int kInFileMode = -2;
  static constexpr int kTellNoReader = -2;
  static constexpr int kTellNoFile = -6;
  // A step of the reader or the file failed.
  static constexpr int kFileSeekFailed = -1;
  static constexpr int kNotSized = -3;
  static constexpr int kReaderFailed = -4;
  static constexpr int kFileTellFailed = -5;
  static constexpr int kRangeFailed = -2;

  CReaderSocket(std::unique_ptr<IStreamReader> reader, uint32_t sendLimit, uint32_t receiveLimit,
                uint32_t connectLimit);
  CReaderSocket(FILE* file, uint32_t sendLimit, uint32_t receiveLimit, uint32_t connectLimit);
  ~CReaderSocket() override;

  int Close() override { return 0; }
  // 0 when the mode's reader or file is there; kNoReader or kNoFileInFileMode otherwise.
  int Select(int readable) override;
  // Reader mode: kNotSized, kReaderFailed (its Seek). File mode: kFileSeekFailed.
  int Seek(uint32_t position) override;
  // Reader mode: kReaderFailed, kTellNoReader. File mode: kFileTellFailed, kTellNoFile.
  int Tell() override;
  // File mode: writes all bytes within the send limit: the length, kBadLength for a length of 0
  // or less, kStopped, kTooSlow, kTransferFailed (a failed write, or reader mode).
  int Send(const void* bytes, int32_t length, const platform::Event* stop) override;
  // Reader mode: reads exactly `length` bytes within the receive limit: the length; 0 at the
  // end of the data; kBadLength for a length of 0 or less; kStopped; kTooSlow; kReaderOverran;
  // kTransferFailed (a failed read, data ending inside the bytes asked for, or file mode).
  int Receive(void* bytes, int32_t length, const platform::Event* stop) override;
  // The reader's Read: kReaderFailed, kNoReader, kInFileMode.
  int ReceiveSome(void* bytes, int32_t length, const platform::Event* stop) override;
  std::unique_ptr<ZPRKernel::Socket> Accept(const platform::Event*) override { return nullptr; }
  // 1 when `flag` asks for it; else (reader mode) whether the reader is sized.
  int CanSeek(int flag) override;
  // Reader mode: the reader's range: 0, kRangeFailed, kNoReader (also in file mode).
  int GetRange(uint32_t& available, uint32_t& total, uint32_t& position) override;

 private:
  platform::CriticalSection m_lock;
  std::unique_ptr<IStreamReader> m_reader;
  FILE* m_file = nullptr;
  bool m_fileMode;
};

// A reader socket over a clip: an http (or other "scheme://") URL is downloaded while it is read;
// "file://path" and a plain path open the local file, which must be a regular file. Paths may
// be written the Windows way (see platform::LocalPath); a network share name ("\\host\share")
// is refused: shares are read through the folder they are mounted on. Null when the reader is
// not valid.
std::unique_ptr<ZPRKernel::Socket> OpenReader(const std::string& url, const platform::Event* stop,
                                              const std::string& user, const std::string& password,
                                              uint32_t sendLimit, uint32_t receiveLimit,
                                              uint32_t connectLimit);

// A reader socket in file mode over a new clip file at path (an existing regular file is
// emptied; anything else is refused), or null.
std::unique_ptr<ZPRKernel::Socket> OpenClipWriter(const std::string& path, const platform::Event* stop,
                                                  uint32_t sendLimit, uint32_t receiveLimit,
                                                  uint32_t connectLimit);

// The local path a clip text names, or "" when it names none that may be opened.
std::string ClipFilePath(const std::string& text);

}  // namespace Transport
