#pragma once
// What the fuzz harnesses share. Each harness defines LLVMFuzzerTestOneInput (one input of any
// bytes, run through one parser of outside bytes) and MakeSeeds (well-formed inputs made with
// the project's own writers and encoders, from which the fuzzer starts). FuzzMain.cpp turns a
// harness into a libFuzzer program, or, in builds without libFuzzer, into a program that
// replays inputs through the same code.
//
// Inputs made of several pieces (frames, messages, files) share one layout: a record is a
// 16-bit big-endian length and that many bytes. InputReader takes inputs apart and SeedWriter
// builds seeds, so seeds and their mutations meet the same reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace Testing {

using Seeds = std::vector<std::string>;

// Defined by each harness: its seed inputs.
Seeds MakeSeeds();

class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_pos >= m_size; }
  // Numbers read past the end are 0.
  uint8_t Byte();
  uint16_t Be16();
  uint32_t Be32();
  // The next record: shorter when the input ends inside it, empty at the end.
  std::string_view Record();
  // Up to `count` bytes.
  std::string_view Bytes(size_t count);
  // Everything not read yet.
  std::string_view Rest();

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

class SeedWriter {
 public:
  SeedWriter& Byte(uint8_t value);
  SeedWriter& Be16(uint16_t value);
  SeedWriter& Be32(uint32_t value);
  // A record; bytes beyond 65,535 are left out.
  SeedWriter& Record(std::string_view bytes);
  SeedWriter& Bytes(std::string_view bytes);
  const std::string& Text() const { return m_text; }

 private:
  std::string m_text;
};

std::string_view AsText(const uint8_t* data, size_t size);
// The bytes of a byte vector as a string, for seeds.
std::string AsString(const std::vector<uint8_t>& bytes);

// The process's scratch folder (see tests/support/ScratchFolder.h): TMPDIR and the per-user
// root point into it from process start, and it goes when the process ends.
const std::string& ScratchPath();
// Writes bytes to a file of that name in the scratch folder: its path.
std::string WriteScratchFile(const std::string& name, std::string_view bytes);
// The whole file at path (a missing file fails the run: seeds are read from files just written).
std::string ReadWholeFile(const std::string& path);

// Ends the run when a harness's own check fails; the fuzzer then keeps the input as a finding.
[[noreturn]] void Fail(const char* check, const char* file, int line);

}  // namespace Testing

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::Testing::Fail(#condition, __FILE__, __LINE__))
