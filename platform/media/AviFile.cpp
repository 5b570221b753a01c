/*
 * Reads the layout of AVI files and writes new ones with uncompressed video, sound or both.
 * Reading walks the nested RIFF chunks through a caller's read function and records formats and
 * the position and size of each stream's chunks, without loading the media data; any chunk that
 * breaks a bound fails the whole read. Writing goes through Open, then AddPicture and AddSound in
 * any order, then Close. Open writes a header with zeros where totals belong and remembers their
 * offsets, and Close appends the index and fills those totals in, so a file is complete only after
 * a successful Close.
 */
#include "platform/media/AviFile.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "platform/core/ByteOrder.h"

namespace platform {
namespace {

// Puts the first letter in the lowest byte, so the value equals what LoadLE32 reads from the file:
// "RIFF" is 0x46464952. The array size of 5 admits only four-letter literals at compile time.
constexpr uint32_t Fourcc(const char (&text)[5]) {
  return static_cast<uint32_t>(text[0]) | (static_cast<uint32_t>(text[1]) << 8) |
         (static_cast<uint32_t>(text[2]) << 16) | (static_cast<uint32_t>(text[3]) << 24);
}

constexpr uint32_t kRiff = Fourcc("RIFF");
constexpr uint32_t kAvi = Fourcc("AVI ");
constexpr uint32_t kList = Fourcc("LIST");
constexpr uint32_t kHdrl = Fourcc("hdrl");
constexpr uint32_t kStrl = Fourcc("strl");
constexpr uint32_t kStrh = Fourcc("strh");
constexpr uint32_t kStrf = Fourcc("strf");
constexpr uint32_t kMovi = Fourcc("movi");
constexpr uint32_t kRec = Fourcc("rec ");
constexpr uint32_t kVids = Fourcc("vids");
constexpr uint32_t kAuds = Fourcc("auds");
constexpr uint32_t kAvih = Fourcc("avih");
constexpr uint32_t kIdx1 = Fourcc("idx1");
constexpr uint32_t kStrhBytes = 56;
constexpr uint32_t kAvihBytes = 56;
constexpr uint32_t kAviHasIndex = 0x10;
constexpr uint32_t kIndexKeyFrame = 0x10;

// Walks the file by recursion: Walk steps through chunks, List goes down into the lists that
// matter and Chunk handles the rest. It keeps a reference to the read function and a plain pointer
// to the layout, so both must outlive it.
class Parser {
 public:
  Parser(uint64_t fileLength, const AviReader& read, AviLayout* layout)
      : m_length(fileLength), m_read(read), m_layout(layout) {}

  HRESULT Run() {
    uint8_t head[12];
    if (m_length < 12 || !m_read(0, 12, head)) return kAviMalformed;
    if (LoadLE32(head) != kRiff || LoadLE32(head + 8) != kAvi) return kAviMalformed;
    // The RIFF size counts the bytes after the size field, so a file of 1000 bytes carries 992.
    // The sum is made in 64 bits so a large size cannot wrap; bytes beyond this end are ignored.
    const uint64_t end = 8 + uint64_t{LoadLE32(head + 4)};
    if (end > m_length || end < 12) return kAviMalformed;
    if (!Walk(12, end, 0, Section::Top)) return kAviMalformed;
    if (!m_sawHeader || !m_sawMovi || m_layout->streams.empty()) return kAviMalformed;
    // Done after the walk so it covers every stream: one left as Video or Audio has a non-zero
    // scale and rate and can be timed by dividing.
    for (AviStream& stream : m_layout->streams)
      if (stream.scale == 0 || stream.rate == 0) stream.kind = AviStream::Kind::Other;
    return S_OK;
  }

 private:
  // Where the walk is. An id has meaning only in its own section; a "strh" chunk outside a stream
  // list, for instance, is skipped.
  enum class Section { Top, Header, StreamList, Movie };

  // Walks the chunks in [from, end); false when one does not fit or cannot be read.
  bool Walk(uint64_t from, uint64_t end, int depth, Section section) {
    // "rec " lists may nest in each other, so without this limit a file could drive the recursion
    // as deep as it likes.
    if (depth > kAviMaxListDepth) return false;
    uint64_t at = from;
    // Fewer than 8 bytes left cannot hold a chunk header and are passed over without an error.
    while (at + 8 <= end) {
      uint8_t head[12];
      if (!m_read(at, 8, head)) return false;
      const uint32_t id = LoadLE32(head);
      const uint32_t size = LoadLE32(head + 4);
      const uint64_t data = at + 8;
      if (data + size > end) return false;
      if (id == kList) {
        // The first four bytes of a list's data are its type, so its chunks start at data + 4 and
        // a size under 4 is malformed.
        if (size < 4 || !m_read(data, 4, head + 8)) return false;
        if (!List(LoadLE32(head + 8), data + 4, data + size, depth, section)) return false;
      } else if (!Chunk(id, data, size, section)) {
        return false;
      }
      // Chunks start at even offsets, and the pad byte is not part of the size: a 5-byte chunk at
      // 100 has its data at 108 to 112 and the next chunk is at 114.
      at = data + size + (size & 1);
    }
    return true;
  }

  // False ends the whole read, while a list that is unknown or in the wrong place is skipped with
  // true.
  bool List(uint32_t type, uint64_t from, uint64_t end, int depth, Section section) {
    if (section == Section::Top && type == kHdrl) {
      m_sawHeader = true;
      return Walk(from, end, depth + 1, Section::Header);
    }
    if (section == Section::Header && type == kStrl) {
      if (m_layout->streams.size() >= kAviMaxStreams) return false;
      // The stream is added before its list is walked, because StreamHeader and StreamFormat fill
      // in the last stream.
      m_layout->streams.emplace_back();
      return Walk(from, end, depth + 1, Section::StreamList);
    }
    if (section == Section::Top && type == kMovi) {
      m_sawMovi = true;
      return Walk(from, end, depth + 1, Section::Movie);
    }
    if (section == Section::Movie && type == kRec) return Walk(from, end, depth + 1, Section::Movie);
    return true;  // other lists are skipped
  }

  bool Chunk(uint32_t id, uint64_t data, uint32_t size, Section section) {
    if (section == Section::StreamList && id == kStrh) return StreamHeader(data, size);
    if (section == Section::StreamList && id == kStrf) return StreamFormat(data, size);
    if (section == Section::Movie) return MovieChunk(id, data, size);
    return true;
  }

  // Short headers are accepted from 36 bytes, which covers the scale at 20 and the rate at 24. The
  // resize keeps m_types in step with the streams: if an earlier stream had no header, its type
  // becomes 0.
  bool StreamHeader(uint64_t data, uint32_t size) {
    uint8_t header[kStrhBytes] = {};
    if (size < 36 || !m_read(data, std::min(size, kStrhBytes), header)) return false;
    AviStream& stream = m_layout->streams.back();
    m_types.resize(m_layout->streams.size());
    m_types.back() = LoadLE32(header);
    stream.scale = LoadLE32(header + 20);
    stream.rate = LoadLE32(header + 24);
    return true;
  }

  // The type from the stream header decides how the format is read, so a format that comes before
  // its header is refused. A format that is readable but unsupported is no error: the stream just
  // does not become Video or Audio.
  bool StreamFormat(uint64_t data, uint32_t size) {
    if (size > kAviMaxFormatBytes || m_types.size() != m_layout->streams.size()) return false;
    uint8_t format[kAviMaxFormatBytes];
    if (!m_read(data, size, format)) return false;
    AviStream& stream = m_layout->streams.back();
    if (m_types.back() == kVids) {
      if (size < 40) return false;
      BITMAPINFOHEADER& h = stream.video;
      h.biSize = 40;
      h.biWidth = static_cast<LONG>(LoadLE32(format + 4));
      h.biHeight = static_cast<LONG>(LoadLE32(format + 8));
      h.biPlanes = LoadLE16(format + 12);
      h.biBitCount = LoadLE16(format + 14);
      h.biCompression = LoadLE32(format + 16);
      // The sides are bounded before ImageSize24 multiplies them. The height may be negative,
      // which in a bitmap header means rows stored from the top down.
      const bool sized = h.biWidth > 0 && h.biWidth <= kAviMaxSide && h.biHeight != 0 &&
                         h.biHeight >= -kAviMaxSide && h.biHeight <= kAviMaxSide;
      if (sized && h.biBitCount == 24 && h.biCompression == BI_RGB) {
        h.biSizeImage = ImageSize24(h.biWidth, h.biHeight);
        stream.kind = AviStream::Kind::Video;
      }
    } else if (m_types.back() == kAuds) {
      if (size < 16) return false;
      WAVEFORMATEX& w = stream.audio;
      w.wFormatTag = LoadLE16(format);
      w.nChannels = LoadLE16(format + 2);
      w.nSamplesPerSec = LoadLE32(format + 4);
      w.nAvgBytesPerSec = LoadLE32(format + 8);
      w.nBlockAlign = LoadLE16(format + 12);
      w.wBitsPerSample = LoadLE16(format + 14);
      w.cbSize = 0;
      // The derived fields must agree with the basic ones: 8000 Hz, mono, 16-bit needs a block
      // size of 2 and 16000 bytes a second.
      const bool plain = w.wFormatTag == WAVE_FORMAT_PCM && w.nChannels >= 1 && w.nChannels <= 8 &&
                         (w.wBitsPerSample == 8 || w.wBitsPerSample == 16) && w.nSamplesPerSec > 0 &&
                         w.nBlockAlign == w.nChannels * w.wBitsPerSample / 8 &&
                         w.nAvgBytesPerSec == w.nSamplesPerSec * w.nBlockAlign;
      if (plain) stream.kind = AviStream::Kind::Audio;
    }
    return true;
  }

  // The first two characters of the id are the stream number in decimal, so "01wb" belongs to
  // stream 1; the last two are not looked at. Chunks for a stream not declared so far are skipped,
  // so the headers have to come before the movie data.
  bool MovieChunk(uint32_t id, uint64_t data, uint32_t size) {
    const auto digit = [](uint32_t c) { return c >= '0' && c <= '9'; };
    const uint32_t tens = id & 0xFF, ones = (id >> 8) & 0xFF;
    if (!digit(tens) || !digit(ones)) return true;  // JUNK and the like
    const size_t number = (tens - '0') * 10 + (ones - '0');
    if (number >= m_layout->streams.size()) return true;
    // Only chunks of known streams count towards the limit, which bounds the memory the chunk
    // lists can take.
    if (size > kAviMaxChunkBytes || ++m_chunks > kAviMaxChunks) return false;
    AviStream& stream = m_layout->streams[number];
    stream.chunks.push_back({data, size});
    stream.largestChunk = std::max(stream.largestChunk, size);
    stream.totalBytes += size;
    return true;
  }

  uint64_t m_length;
  const AviReader& m_read;
  AviLayout* m_layout;
  std::vector<uint32_t> m_types;
  size_t m_chunks = 0;
  bool m_sawHeader = false;
  bool m_sawMovi = false;
};

void PutLE32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  StoreLE32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

void PutLE16(std::vector<uint8_t>& out, uint16_t value) {
  uint8_t bytes[2];
  StoreLE16(bytes, value);
  out.insert(out.end(), bytes, bytes + 2);
}

// Appends a chunk header and returns the offset of its size field.
size_t OpenChunk(std::vector<uint8_t>& out, uint32_t id, uint32_t listType = 0) {
  // The size is written as 0 and set by CloseChunk. The returned offset stays good while the
  // buffer grows, where a pointer would not.
  PutLE32(out, id);
  const size_t sizeAt = out.size();
  PutLE32(out, 0);
  if (listType != 0) PutLE32(out, listType);
  return sizeAt;
}

// The size leaves out the id and the size field but includes a list's type: with the size field at
// 4 and the buffer ending at 64, it is 56. Inner chunks must be closed before anything is appended
// that is not theirs.
void CloseChunk(std::vector<uint8_t>& out, size_t sizeAt) {
  StoreLE32(out.data() + sizeAt, static_cast<uint32_t>(out.size() - sizeAt - 4));
}

}  // namespace

// The layout is cleared at the start and again on failure, so a caller never sees a half-read one.
HRESULT ReadAviLayout(uint64_t fileLength, const AviReader& read, AviLayout* layout) {
  if (layout == nullptr || !read) return E_POINTER;
  *layout = AviLayout{};
  const HRESULT hr = Parser(fileLength, read, layout).Run();
  if (FAILED(hr)) *layout = AviLayout{};
  return hr;
}

// Finishes a file that was left open, but the result is lost; a caller that needs to know whether
// the file is complete calls Close itself.
AviWriter::~AviWriter() {
  if (m_file != nullptr) Close();
}

// Builds the whole header in memory and writes it at once. The RIFF chunk and the movie list stay
// open, as their sizes are known only in Close. If the write fails, the file stays open and marked
// as failed, and Close still has to release it.
bool AviWriter::Open(const std::string& path, LONG width, LONG height, REFERENCE_TIME frameInterval,
                     const WAVEFORMATEX* sound) {
  if (m_file != nullptr) return false;
  m_hasVideo = width > 0 && height != 0;
  m_hasSound = sound != nullptr && sound->nBlockAlign != 0;
  m_soundBlockAlign = m_hasSound ? sound->nBlockAlign : 1;
  if (!m_hasVideo && !m_hasSound) return false;
  m_file = std::fopen(path.c_str(), "wb");
  if (m_file == nullptr) return false;
  std::vector<uint8_t>& h = m_header;
  h.clear();
  OpenChunk(h, kRiff, kAvi);
  const size_t hdrl = OpenChunk(h, kList, kHdrl);
  const size_t avih = OpenChunk(h, kAvih);
  // At least 1, so that neither the common divisor nor the scale below can be 0.
  const REFERENCE_TIME interval = std::max<REFERENCE_TIME>(frameInterval, 1);
  // The header wants microseconds per picture and the interval is in units of 100 ns: 400000
  // becomes 40000.
  PutLE32(h, m_hasVideo ? static_cast<uint32_t>(interval / 10) : 0);
  PutLE32(h, 0);
  PutLE32(h, 0);
  PutLE32(h, kAviHasIndex);
  m_totalFramesAt = h.size();
  PutLE32(h, 0);
  PutLE32(h, 0);
  PutLE32(h, (m_hasVideo ? 1 : 0) + (m_hasSound ? 1 : 0));
  m_largestAt = h.size();
  PutLE32(h, 0);
  PutLE32(h, m_hasVideo ? static_cast<uint32_t>(width) : 0);
  PutLE32(h, m_hasVideo ? static_cast<uint32_t>(std::abs(height)) : 0);
  for (int i = 0; i < 4; ++i) PutLE32(h, 0);
  CloseChunk(h, avih);
  auto streamHeader = [&](uint32_t type, uint32_t handler, uint32_t scale, uint32_t rate, uint32_t sampleSize,
                          size_t* lengthAt) {
    const size_t strh = OpenChunk(h, kStrh);
    PutLE32(h, type);
    PutLE32(h, handler);
    PutLE32(h, 0);  // flags
    PutLE32(h, 0);  // priority, language
    PutLE32(h, 0);  // initial frames
    PutLE32(h, scale);
    PutLE32(h, rate);
    PutLE32(h, 0);  // start
    *lengthAt = h.size();
    PutLE32(h, 0);
    PutLE32(h, 0);           // suggested buffer
    PutLE32(h, 0xFFFFFFFF);  // quality
    PutLE32(h, sampleSize);
    for (int i = 0; i < 4; ++i) PutLE16(h, 0);
    CloseChunk(h, strh);
  };
  if (m_hasVideo) {
    const size_t strl = OpenChunk(h, kList, kStrl);
    // Reduces the picture rate to lowest terms: an interval of 400000 out of 10000000 units a
    // second gives scale 1 and rate 25.
    const uint64_t divisor =
        std::gcd(static_cast<uint64_t>(interval), static_cast<uint64_t>(kUnitsPerSecond));
    streamHeader(kVids, Fourcc("DIB "), static_cast<uint32_t>(interval / divisor),
                 static_cast<uint32_t>(kUnitsPerSecond / divisor), 0, &m_videoLengthAt);
    const size_t strf = OpenChunk(h, kStrf);
    PutLE32(h, 40);
    PutLE32(h, static_cast<uint32_t>(width));
    // The sign of the height is kept here, since it tells the row order; the main header above
    // takes the absolute value.
    PutLE32(h, static_cast<uint32_t>(height));
    PutLE16(h, 1);
    PutLE16(h, 24);
    PutLE32(h, BI_RGB);
    PutLE32(h, ImageSize24(width, height));
    for (int i = 0; i < 4; ++i) PutLE32(h, 0);
    CloseChunk(h, strf);
    CloseChunk(h, strl);
  }
  if (m_hasSound) {
    const size_t strl = OpenChunk(h, kList, kStrl);
    // Rate divided by scale gives blocks per second: 176400 / 4 = 44100. The length of this stream
    // is therefore counted in blocks, not bytes.
    streamHeader(kAuds, 0, sound->nBlockAlign, sound->nAvgBytesPerSec, sound->nBlockAlign, &m_soundLengthAt);
    const size_t strf = OpenChunk(h, kStrf);
    PutLE16(h, sound->wFormatTag);
    PutLE16(h, sound->nChannels);
    PutLE32(h, sound->nSamplesPerSec);
    PutLE32(h, sound->nAvgBytesPerSec);
    PutLE16(h, sound->nBlockAlign);
    PutLE16(h, sound->wBitsPerSample);
    PutLE16(h, 0);
    PutLE16(h, 0);  // pad to an even size
    CloseChunk(h, strf);
    CloseChunk(h, strl);
  }
  CloseChunk(h, hdrl);
  m_moviStart = h.size() + 8;  // the "movi" type, where index offsets count from
  OpenChunk(h, kList, kMovi);
  m_failed = std::fwrite(h.data(), 1, h.size(), m_file) != h.size();
  return !m_failed;
}

// A closed file or an oversized chunk is simply refused, while a failed write or a file grown too
// large sets m_failed, after which each further chunk is refused and Close reports failure.
bool AviWriter::AddChunk(uint32_t id, const uint8_t* bytes, uint32_t length) {
  if (m_file == nullptr || m_failed || length > kAviMaxChunkBytes) return false;
  const long at = std::ftell(m_file);
  // Sizes and index offsets in the file are 32-bit, so a chunk that would pass that range is
  // turned away before anything of it is written.
  if (at < 0 || static_cast<uint64_t>(at) + length + 8 > 0xFFFFFFF0u) return m_failed = true, false;
  std::vector<uint8_t> head;
  PutLE32(head, id);
  PutLE32(head, length);
  const uint8_t pad = 0;
  m_failed = std::fwrite(head.data(), 1, 8, m_file) != 8 ||
             (length > 0 && std::fwrite(bytes, 1, length, m_file) != length) ||
             ((length & 1) != 0 && std::fwrite(&pad, 1, 1, m_file) != 1);
  // Offsets count from the "movi" type, so the first chunk, right behind those four bytes, has
  // offset 4. The size is the unpadded length.
  m_index.push_back({id, static_cast<uint32_t>(static_cast<uint64_t>(at) - m_moviStart), length});
  m_largest = std::max(m_largest, length);
  return !m_failed;
}

bool AviWriter::AddPicture(const uint8_t* bytes, uint32_t length) {
  if (!m_hasVideo) return false;
  ++m_pictures;
  return AddChunk(Fourcc("00db"), bytes, length);
}

bool AviWriter::AddSound(const uint8_t* bytes, uint32_t length) {
  if (!m_hasSound) return false;
  m_soundBytes += length;
  // Stream numbers follow the order of the stream lists in Open: sound is stream 1 behind video,
  // or stream 0 when alone.
  return AddChunk(m_hasVideo ? Fourcc("01wb") : Fourcc("00wb"), bytes, length);
}

bool AviWriter::WriteAt(uint64_t position, const std::vector<uint8_t>& bytes) {
  return std::fseek(m_file, static_cast<long>(position), SEEK_SET) == 0 &&
         std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
}

bool AviWriter::Close() {
  if (m_file == nullptr) return false;
  bool ok = !m_failed;
  // Taken before the index is written, because the index lies outside the movie list and must not
  // count in its size.
  const long moviEnd = std::ftell(m_file);
  std::vector<uint8_t> index;
  for (const IndexEntry& entry : m_index) {
    PutLE32(index, entry.id);
    // Each picture is uncompressed and stands alone, so each entry is marked as a key frame.
    PutLE32(index, kIndexKeyFrame);
    PutLE32(index, entry.offset);
    PutLE32(index, entry.size);
  }
  std::vector<uint8_t> idx1;
  PutLE32(idx1, kIdx1);
  PutLE32(idx1, static_cast<uint32_t>(index.size()));
  idx1.insert(idx1.end(), index.begin(), index.end());
  ok = ok && moviEnd > 0 && std::fwrite(idx1.data(), 1, idx1.size(), m_file) == idx1.size();
  const long fileEnd = std::ftell(m_file);
  ok = ok && fileEnd > 0;
  if (ok) {
    std::vector<uint8_t> value;
    // Overwrites one 32-bit placeholder in the header. After the first failure the remaining
    // patches are skipped.
    auto patch = [&](uint64_t at, uint32_t v) {
      value.clear();
      PutLE32(value, v);
      ok = ok && WriteAt(at, value);
    };
    // The RIFF size leaves out its own first 8 bytes. The movie list's size field lies 4 bytes
    // before its type and the size includes the type: from 300 to 1300 it is 1000.
    patch(4, static_cast<uint32_t>(fileEnd - 8));
    patch(m_moviStart - 4, static_cast<uint32_t>(moviEnd - static_cast<long>(m_moviStart)));
    patch(m_totalFramesAt, m_pictures);
    patch(m_largestAt, m_largest);
    if (m_hasVideo) patch(m_videoLengthAt, m_pictures);
    if (m_hasSound) patch(m_soundLengthAt, m_soundBytes / m_soundBlockAlign);
  }
  // fclose comes first in the expression so the file is closed even after a failure. Its result
  // counts too, since buffered data may fail to reach the disk only here.
  ok = std::fclose(m_file) == 0 && ok;
  m_file = nullptr;
  return ok;
}

}  // namespace platform
