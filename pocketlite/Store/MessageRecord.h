#pragma once
// Text messages as the client keeps them, and the files that hold them.
//
// File record (little-endian):
//   offset 0   u32 direction (0 received, 1 sent)
//   offset 4   8 bytes: the OLE date, an IEEE double, local time
//   offset 12  u32 status of the date (0 valid)
//   offset 16  u32 n: UTF-16 code units of the text
//   offset 20  2n bytes: the text, UTF-16LE, without terminator
//   then       u32 trailing word, 0
// A file is a plain sequence of records. Reading stops at the first record that is not whole
// (a truncated last record is ignored), and a count is believed only when the file still holds
// that many bytes, so a damaged file can never make the reader allocate more than its size.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "pocketlite/Store/OleDate.h"

namespace PocketLite {

inline constexpr uint32_t kDirectionReceived = 0;
inline constexpr uint32_t kDirectionSent = 1;
// The fixed bytes of a record around its text.
inline constexpr size_t kRecordFixedBytes = 24;

class CMessageRecord {
 public:
  CMessageRecord() = default;
  // The date is the given Unix time shown in local time, or the current time if none is given.
  CMessageRecord(std::string text, std::optional<time_t> time, uint32_t direction);
  virtual ~CMessageRecord() = default;
  CMessageRecord(const CMessageRecord&) = default;
  CMessageRecord& operator=(const CMessageRecord&) = default;

  const std::string& Text() const { return m_Text; }
  uint32_t Direction() const { return m_nDirection; }
  const OleDate& Date() const { return m_Date; }
  void SetDate(const OleDate& date) { m_Date = date; }
  // The date and time as text for the locale 1033.
  std::string DateText() const { return FormatOleDate(m_Date); }

  // The record in its file form, with the given direction.
  std::vector<uint8_t> Encode(uint32_t direction) const;
  // Reads one record at `at` of `bytes`, advancing `at`; false (nothing changed) when the bytes
  // left do not hold a whole record.
  bool Decode(const std::vector<uint8_t>& bytes, size_t& at);

 private:
  std::string m_Text;  // UTF-8
  OleDate m_Date;
  uint32_t m_nDirection = kDirectionReceived;
  uint32_t m_nTrailing = 0;
};

using CMessageList = std::vector<CMessageRecord>;

// Appends every whole record of the file to the list: false when the file cannot be opened.
bool ReadMessageFile(const std::string& path, CMessageList& list);
// Appends one record with the given direction, creating the file when missing.
bool AppendMessageFile(const std::string& path, const CMessageRecord& record, uint32_t direction);
// Creates or truncates the file and writes every record with the given direction.
bool WriteMessageFile(const std::string& path, const CMessageList& list, uint32_t direction);

}  // namespace PocketLite
