/*
 * Reads fuzz inputs and builds seeds in one big-endian layout, and gives harnesses scratch files
 * and a way to stop. Every read moves one shared position forward and stops at the end of the
 * input, so a truncated input yields zeros and short views, not an error. Writer calls append to
 * one string and return the writer for chaining.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tests/support/ScratchFolder.h"

namespace Testing {

uint8_t InputReader::Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

uint16_t InputReader::Be16() {
  // Read in its own statement because the operands of | have no fixed evaluation order; bytes 01
  // 02 must give 0x0102.
  const uint16_t high = Byte();
  return static_cast<uint16_t>(high << 8 | Byte());
}

uint32_t InputReader::Be32() {
  const uint32_t high = Be16();
  return high << 16 | Be16();
}

std::string_view InputReader::Record() { return Bytes(Be16()); }

std::string_view InputReader::Bytes(size_t count) {
  const size_t left = m_size - std::min(m_pos, m_size);
  const size_t n = std::min(count, left);
  // Points into the caller's input without copying, so the view must not outlive it. With 3 bytes
  // left, a count of 10 gives 3.
  const std::string_view bytes(reinterpret_cast<const char*>(m_data) + m_pos, n);
  m_pos += n;
  return bytes;
}

std::string_view InputReader::Rest() { return Bytes(m_size); }

SeedWriter& SeedWriter::Byte(uint8_t value) {
  m_text += static_cast<char>(value);
  return *this;
}

SeedWriter& SeedWriter::Be16(uint16_t value) {
  return Byte(static_cast<uint8_t>(value >> 8)).Byte(static_cast<uint8_t>(value));
}

SeedWriter& SeedWriter::Be32(uint32_t value) {
  return Be16(static_cast<uint16_t>(value >> 16)).Be16(static_cast<uint16_t>(value));
}

SeedWriter& SeedWriter::Record(std::string_view bytes) {
  // Cut before the prefix is written, so that both agree: 70,000 bytes become the prefix 0xFFFF
  // and 65,535 bytes.
  const size_t n = std::min<size_t>(bytes.size(), 0xFFFF);
  Be16(static_cast<uint16_t>(n));
  return Bytes(bytes.substr(0, n));
}

SeedWriter& SeedWriter::Bytes(std::string_view bytes) {
  m_text.append(bytes);
  return *this;
}

std::string_view AsText(const uint8_t* data, size_t size) {
  return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string& ScratchPath() {
  // Made on first use, before any harness code runs (FuzzMain calls this at start), and
  // destroyed with the process's other statics.
  static const Testing::ScratchFolder folder;
  return folder.Path();
}

std::string WriteScratchFile(const std::string& name, std::string_view bytes) {
  const std::string path = ScratchPath() + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail("the scratch file can be written", __FILE__, __LINE__);
  // An empty view can hold a null pointer, as from AsText, so fwrite is skipped.
  const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  if (written != bytes.size()) Fail("the scratch file can be written", __FILE__, __LINE__);
  return path;
}

std::string ReadWholeFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) Fail("the file can be read", __FILE__, __LINE__);
  std::string bytes;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

void Fail(const char* check, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: harness check failed: %s\n", file, line, check);
  // Raises SIGABRT, which ends a replay as a finding.
  std::abort();
}

}  // namespace Testing
