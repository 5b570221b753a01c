#pragma once
// Uncompressed AVI clips: the layout of a clip read from any byte source (its streams, their
// formats and where each chunk lies), and a writer for clips of 24-bit pictures and PCM sound.
//
// Reading refuses a malformed clip with kAviMalformed and never reads past the end of the file
// or of the chunk holding a field: every size is checked against what holds it before anything
// is read or allocated, and the counts and sizes below are bounded.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/media/MediaFormats.h"

namespace platform {

inline constexpr HRESULT kAviMalformed = MakeFailure(0x8004022F);  // VFW_E_INVALID_FILE_FORMAT
inline constexpr size_t kAviMaxStreams = 16;
inline constexpr uint32_t kAviMaxChunkBytes = 64u << 20;
inline constexpr size_t kAviMaxChunks = 1u << 20;
inline constexpr uint32_t kAviMaxFormatBytes = 4096;
inline constexpr LONG kAviMaxSide = 8192;
inline constexpr int kAviMaxListDepth = 4;

struct AviChunk {
  uint64_t offset;  // of the data
  uint32_t size;
};

struct AviStream {
  enum class Kind { Video, Audio, Other };
  Kind kind = Kind::Other;
  uint32_t scale = 0;  // time per frame or block is scale / rate seconds
  uint32_t rate = 0;
  BITMAPINFOHEADER video{};  // Video: 24-bit uncompressed pictures
  WAVEFORMATEX audio{};      // Audio: PCM
  std::vector<AviChunk> chunks;
  uint32_t largestChunk = 0;
  uint64_t totalBytes = 0;
};

struct AviLayout {
  std::vector<AviStream> streams;
};

// Reads length bytes at position into out; false when it cannot.
using AviReader = std::function<bool(uint64_t position, uint32_t length, uint8_t* out)>;

// S_OK with the layout, or kAviMalformed.
HRESULT ReadAviLayout(uint64_t fileLength, const AviReader& read, AviLayout* layout);

// Writes a clip: the headers first, then pictures and sound as they come, and on Close the index
// and every size. Pictures are DIB rows (bottom-up for a positive height).
class AviWriter {
 public:
  AviWriter() = default;
  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // A clip with a video stream (width 0: none) and a sound stream (sound null: none). False when
  // the file cannot be made.
  bool Open(const std::string& path, LONG width, LONG height, REFERENCE_TIME frameInterval,
            const WAVEFORMATEX* sound);
  bool AddPicture(const uint8_t* bytes, uint32_t length);
  bool AddSound(const uint8_t* bytes, uint32_t length);
  // Completes the file; false when a write failed.
  bool Close();

 private:
  struct IndexEntry {
    uint32_t id;
    uint32_t offset;
    uint32_t size;
  };
  bool AddChunk(uint32_t id, const uint8_t* bytes, uint32_t length);
  bool WriteAt(uint64_t position, const std::vector<uint8_t>& bytes);

  std::FILE* m_file = nullptr;
  bool m_failed = false;
  bool m_hasVideo = false;
  bool m_hasSound = false;
  uint64_t m_moviStart = 0;  // offset of the "movi" list's size field
  std::vector<IndexEntry> m_index;
  uint32_t m_pictures = 0;
  uint32_t m_soundBytes = 0;
  uint32_t m_soundBlockAlign = 1;
  uint32_t m_largest = 0;
  std::vector<uint8_t> m_header;
  // Offsets inside the header of the fields that Close fills in.
  size_t m_totalFramesAt = 0, m_videoLengthAt = 0, m_soundLengthAt = 0, m_largestAt = 0;
};

}  // namespace platform
