#pragma once
// Compresses motion-vector sections byte by byte. Predictions use order-1 and order-0 contexts,
// escaping to a flat table over all 256 values plus two control symbols (end of data, model
// flush), excluding symbols already ruled out; a 16-bit integer arithmetic coder (with underflow
// handling) writes the result. Each call starts from an empty model, so sections never depend
// on one another; every coder object owns its model.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/Video/DiffCore/ArithBitBuffer.h"

namespace Codecs {

class CPpmCoder {
 public:
  // Codes `count` bytes and the end mark into `buffer` (cleared first). False when the buffer
  // overflowed or the model could not be built.
  bool Encode(const uint8_t* bytes, uint32_t count, CArithBitBuffer& buffer);
  // Decodes from the start of `buffer` until the end mark or until `count` bytes are written.
  // Returns the bytes written, or kNotASection when the data is not a valid section.
  static constexpr int64_t kNotASection = -1;
  int64_t Decode(CArithBitBuffer& buffer, uint32_t count, uint8_t* output);

 private:
  static constexpr int kDone = -1;
  static constexpr int kFlush = -2;
  static constexpr int kEscape = 256;

  struct Entry {
    uint8_t symbol;
    uint8_t count;
  };
  struct Table {
    std::vector<Entry> entries;
    std::vector<Table*> links;  // parallel to entries once the table has links
    bool hasLinks = false;
    Table* lesser = nullptr;
    int MaxIndex() const { return static_cast<int>(entries.size()) - 1; }
    // The index of `symbol`, or kNotFound.
    static constexpr int kNotFound = -1;
    int Find(int symbol) const;
  };

  struct ArithmeticState {
    uint32_t low = 0;
    uint32_t high = 0xFFFF;
    uint32_t underflow = 0;
    uint32_t code = 0;
  };

  void ResetModel();
  Table* NewTable(Table* lesser);
  Table* TableOf(int order);
  void ComputeTotals(Table& t, int order);
  void UpdateTable(Table& t, int symbol, int codedOrder);
  void UpdateModel(int symbol, int codedOrder);
  void AdvanceContext(int symbol);
  void RescaleAll();
  static void Rescale(Table& t);
  // After narrowing: either the top bits of low and high agree (a settled bit), or the interval
  // straddles the middle within a quarter (an underflow bit), or nothing is left to shift.
  enum class Renormalisation { kSettledBit, kUnderflow, kNone };
  static void Narrow(ArithmeticState& s, uint32_t lowCount, uint32_t highCount, uint32_t scale);
  static Renormalisation NextRenormalisation(const ArithmeticState& s);
  static void Shift(ArithmeticState& s, bool underflow);

  void EncodeSymbol(int symbol, CArithBitBuffer& out);
  void EncodeInterval(uint32_t lowCount, uint32_t highCount, uint32_t scale, CArithBitBuffer& out);
  void CloseEncoder(CArithBitBuffer& out);
  // Returns the symbol (a byte, kDone or kFlush) and the order it was found at, or false.
  bool DecodeSymbol(CArithBitBuffer& in, int& symbol, int& codedOrder);

  // Model: order -2 control table, order -1 all bytes, order 0, order-1 tables on demand.
  Table control_, uniform_, order0_;
  std::vector<std::unique_ptr<Table>> contextTables_;
  Table* current_ = nullptr;  // the order-1 table of the preceding byte
  int order_ = 1;
  std::array<int32_t, 258> totals_{};
  std::array<bool, 256> excluded_{};
  ArithmeticState arith_;
};

}  // namespace Codecs
