#include "pocketlite/Store/MessageRecord.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/core/ByteOrder.h"
#include "platform/core/Utf16.h"

namespace PocketLite {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t b[4];
  platform::StoreLE32(b, value);
  out.insert(out.end(), b, b + 4);
}

bool WriteAll(std::FILE* f, const std::vector<uint8_t>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

}  // namespace

CMessageRecord::CMessageRecord(std::string text, std::optional<time_t> time, uint32_t direction)
    : m_Text(std::move(text)),
      m_Date(time ? OleDateFromTime(*time) : OleDateNow()),
      m_nDirection(direction) {}

std::vector<uint8_t> CMessageRecord::Encode(uint32_t direction) const {
  const std::u16string units = platform::Utf8ToUtf16(m_Text);
  std::vector<uint8_t> out;
  out.reserve(kRecordFixedBytes + 2 * units.size());
  PutU32(out, direction);
  uint64_t bits;
  std::memcpy(&bits, &m_Date.value, sizeof bits);
  uint8_t date[8];
  platform::StoreLE64(date, bits);
  out.insert(out.end(), date, date + 8);
  PutU32(out, static_cast<uint32_t>(m_Date.status));
  PutU32(out, static_cast<uint32_t>(units.size()));
  for (char16_t unit : units) {
    uint8_t b[2];
    platform::StoreLE16(b, unit);
    out.insert(out.end(), b, b + 2);
  }
  PutU32(out, m_nTrailing);
  return out;
}

bool CMessageRecord::Decode(const std::vector<uint8_t>& bytes, size_t& at) {
  if (at > bytes.size() || bytes.size() - at < kRecordFixedBytes) return false;
  const uint8_t* p = bytes.data() + at;
  const uint64_t units = platform::LoadLE32(p + 16);
  // The count is believed only when the bytes are there.
  if (units * 2 > bytes.size() - at - kRecordFixedBytes) return false;
  std::u16string text;
  text.reserve(static_cast<size_t>(units));
  for (uint64_t i = 0; i < units; ++i) text += static_cast<char16_t>(platform::LoadLE16(p + 20 + 2 * i));
  m_nDirection = platform::LoadLE32(p);
  const uint64_t bits = platform::LoadLE64(p + 4);
  std::memcpy(&m_Date.value, &bits, sizeof bits);
  m_Date.status = static_cast<int32_t>(platform::LoadLE32(p + 12));
  m_Text = platform::Utf16ToUtf8(text);
  m_nTrailing = platform::LoadLE32(p + 20 + 2 * units);
  at += kRecordFixedBytes + 2 * static_cast<size_t>(units);
  return true;
}

bool ReadMessageFile(const std::string& path, CMessageList& list) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  // The file is read whole: its own size bounds every count in it.
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  size_t at = 0;
  CMessageRecord record;
  while (record.Decode(bytes, at)) list.push_back(record);
  return true;
}

bool AppendMessageFile(const std::string& path, const CMessageRecord& record, uint32_t direction) {
  File f(std::fopen(path.c_str(), "ab"));
  if (!f) return false;
  const bool written = WriteAll(f.get(), record.Encode(direction));
  return std::fclose(f.release()) == 0 && written;
}

bool WriteMessageFile(const std::string& path, const CMessageList& list, uint32_t direction) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  bool written = true;
  for (const CMessageRecord& record : list) written = WriteAll(f.get(), record.Encode(direction)) && written;
  return std::fclose(f.release()) == 0 && written;
}

}  // namespace PocketLite
