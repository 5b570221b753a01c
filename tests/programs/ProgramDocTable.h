#pragma once
// The table "Arguments by kind" of docs/programs.md as the program tests read it: each line a
// command line with its arguments written as their kind ("{out-file:NAME}", "{in-file:wav}"),
// the code it ends with and the code for each kind made to fail. Defined for a test that sets
// PROGRAMS_DOC to the page's path.
#include <fstream>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ProgramDoc {

struct Line {
  std::string program;
  std::vector<std::string> args;  // args[0] is the program; placeholders in place
  bool registered = false;        // the test server module is registered first
  std::string ends;               // "0", "serves", "69", "-" or a code
  std::map<std::string, int> fails;
  int number = 0;  // its place in the table, from 1
};

inline std::string Trim(std::string text) {
  const size_t from = text.find_first_not_of(" \t");
  const size_t to = text.find_last_not_of(" \t");
  return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

inline std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  bool code = false;
  for (size_t i = 1; i < row.size(); ++i) {
    const char c = row[i];
    if (c == '`') code = !code;
    if (c == '|' && !code) {
      cells.push_back(Trim(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  return cells;
}

inline std::string Unquote(const std::string& cell) {
  const size_t from = cell.find('`');
  const size_t to = cell.find('`', from + 1);
  return from == std::string::npos || to == std::string::npos ? cell : cell.substr(from + 1, to - from - 1);
}

inline std::vector<std::string> ReadDoc() {
  std::ifstream in(PROGRAMS_DOC);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of the table of programs under "## Arguments by kind".
inline std::vector<Line> ReadTable() {
  std::vector<Line> table;
  bool inSection = false;
  bool inTable = false;
  for (const std::string& text : ReadDoc()) {
    if (text.rfind("## ", 0) == 0) {
      inSection = text == "## Arguments by kind";
      inTable = false;
      continue;
    }
    if (!inSection) continue;
    if (text.rfind("| program | command line |", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable || text.rfind("|---", 0) == 0) continue;
    if (text.rfind("|", 0) != 0) {
      inTable = false;
      continue;
    }
    const std::vector<std::string> cells = Cells(text);
    if (cells.size() < 4) continue;
    Line line;
    line.program = Unquote(cells[0]);
    std::istringstream words(Unquote(cells[1]));
    for (std::string word; words >> word;) line.args.push_back(word);
    line.registered = cells[1].find("(registered)") != std::string::npos;
    line.ends = cells[2];
    std::istringstream fails(cells[3]);
    for (std::string item; std::getline(fails, item, ',');) {
      std::istringstream parts(item);
      std::string kind;
      int code = 0;
      if (parts >> kind >> code) line.fails[kind] = code;
    }
    line.number = static_cast<int>(table.size()) + 1;
    table.push_back(line);
  }
  return table;
}

// A good input of a type the tests can make at `path` (the path), or "" for a type they cannot.
inline std::string MakeInput(const std::string& type, const std::string& path) {
  if (type == "wav") {
    // Half a second of a tone, 16-bit mono at 8000 samples per second.
    std::string bytes = "RIFF";
    const auto put32 = [&bytes](uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    };
    const auto put16 = [&bytes](uint16_t v) {
      bytes += static_cast<char>(v);
      bytes += static_cast<char>(v >> 8);
    };
    const uint32_t samples = 4000;
    put32(36 + samples * 2);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(16000);
    put16(2);
    put16(16);
    bytes += "data";
    put32(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) put16(static_cast<uint16_t>(static_cast<int16_t>((i % 40 - 20) * 600)));
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  if (type == "bmp") {
    // 2x2 pixels, 24-bit, bottom-up.
    std::string bytes = "BM";
    const auto put32 = [&bytes](uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    };
    put32(54 + 16);
    put32(0);
    put32(54);
    put32(40);
    put32(2);
    put32(2);
    bytes += std::string("\x01\x00\x18\x00", 4);
    put32(0);
    put32(16);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    for (int row = 0; row < 2; ++row) bytes += std::string("\x10\x20\x30\x40\x50\x60\x00\x00", 8);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  if (type == "text") {
    std::ofstream(path) << "quit\n";
    return path;
  }
  if (type == "users") {
    std::ofstream(path) << "id=\"1\" email=\"ann@example.com\" password=\"pw\" nick=\"ann\"\n";
    return path;
  }
  if (type == "empty") {
    std::ofstream{path};
    return path;
  }
  return "";
}

}  // namespace ProgramDoc
