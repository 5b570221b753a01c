#include "codecs/Video/DiffCore/PpmCoder.h"

#include <algorithm>
#include <new>

namespace Codecs {
namespace {

constexpr int kMaxOrder = 1;
constexpr int kControlOrder = -2;
constexpr int32_t kLargestScale = 16383;
constexpr uint32_t kFlushCheckPeriod = 256;
constexpr int64_t kFlushRatioPercent = 90;
// The closing bits of a section end with this many zero bits.
constexpr int kClosingZeros = 16;

}  // namespace

int CPpmCoder::Table::Find(int symbol) const {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].symbol == symbol) return static_cast<int>(i);
  return kNotFound;
}

CPpmCoder::Table* CPpmCoder::NewTable(Table* lesser) {
  contextTables_.push_back(std::make_unique<Table>());
  contextTables_.back()->lesser = lesser;
  return contextTables_.back().get();
}

void CPpmCoder::ResetModel() {
  contextTables_.clear();
  control_ = Table{};
  control_.entries = {{2, 1}, {1, 1}};  // FLUSH, then DONE
  uniform_ = Table{};
  uniform_.entries.resize(256);
  for (int i = 0; i < 256; ++i) uniform_.entries[i] = Entry{static_cast<uint8_t>(i), 1};
  order0_ = Table{};
  order0_.lesser = &uniform_;
  // The first context is the one of a preceding 0 byte.
  order0_.entries = {{0, 0}};
  order0_.hasLinks = true;
  order0_.links = {NewTable(&order0_)};
  current_ = order0_.links[0];
  order_ = kMaxOrder;
  excluded_.fill(false);
  arith_ = ArithmeticState{};
}

CPpmCoder::Table* CPpmCoder::TableOf(int order) {
  switch (order) {
    case kControlOrder: return &control_;
    case -1: return &uniform_;
    case 0: return &order0_;
    default: return current_;
  }
}

void CPpmCoder::Rescale(Table& t) {
  if (t.entries.empty()) return;
  for (Entry& e : t.entries) e.count = static_cast<uint8_t>(e.count / 2);
  if (t.entries.back().count == 0 && !t.hasLinks) {
    while (!t.entries.empty() && t.entries.back().count == 0) t.entries.pop_back();
  }
}

void CPpmCoder::ComputeTotals(Table& t, int order) {
  // totals[i + 2] is the cumulative count below entry i, totals[1] the top of the symbols and
  // totals[0] the scale including the escape. Symbols excluded by higher orders count as 0.
  for (;;) {
    const int m = t.MaxIndex();
    int max = 0;
    totals_[m + 2] = 0;
    for (int i = m + 2; i >= 2; --i) {
      const Entry& e = t.entries[i - 2];
      const bool counted = e.count != 0 && (order == kControlOrder || !excluded_[e.symbol]);
      totals_[i - 1] = totals_[i] + (counted ? e.count : 0);
      max = std::max<int>(max, e.count);
    }
    totals_[0] = max == 0 ? 1 : ((256 - m) * m) / 256 / max + 1 + totals_[1];
    if (totals_[0] < kLargestScale) break;
    Rescale(t);
  }
  // The last entry is left unmarked, as the format has always done.
  for (int i = 0; i < t.MaxIndex(); ++i)
    if (t.entries[i].count != 0) excluded_[t.entries[i].symbol] = true;
}

void CPpmCoder::UpdateTable(Table& t, int symbol, int codedOrder) {
  int index = t.Find(symbol);
  if (index < 0) {
    t.entries.push_back(Entry{static_cast<uint8_t>(symbol), 0});
    if (codedOrder < kMaxOrder) t.hasLinks = true;
    if (t.hasLinks) t.links.resize(t.entries.size(), nullptr);
    index = t.MaxIndex();
  }
  int i = index;
  while (i > 0 && t.entries[index].count == t.entries[i - 1].count) --i;
  uint8_t incremented;
  if (i != index) {
    // Moves the symbol up past entries of the same count; the count raised is always the one of
    // the second entry, which both ends of the format do alike.
    std::swap(t.entries[i].symbol, t.entries[index].symbol);
    if (t.hasLinks) std::swap(t.links[i], t.links[index]);
    incremented = ++t.entries[1].count;
  } else {
    incremented = ++t.entries[index].count;
  }
  if (incremented == 255) Rescale(t);
}

void CPpmCoder::UpdateModel(int symbol, int codedOrder) {
  if (symbol >= 0) {
    for (int order = std::max(codedOrder, 0); order <= kMaxOrder; ++order)
      UpdateTable(*TableOf(order), symbol, codedOrder);
  }
  order_ = kMaxOrder;
  excluded_.fill(false);
}

void CPpmCoder::AdvanceContext(int symbol) {
  if (symbol < 0) return;
  int index = order0_.Find(symbol);
  if (index < 0) {
    order0_.entries.push_back(Entry{static_cast<uint8_t>(symbol), 0});
    order0_.links.resize(order0_.entries.size(), nullptr);
    index = order0_.MaxIndex();
  }
  if (!order0_.links[index]) order0_.links[index] = NewTable(&order0_);
  current_ = order0_.links[index];
}

void CPpmCoder::RescaleAll() {
  // The order-1 tables hang off the order-0 table; they are rescaled before it.
  for (Table* child : order0_.links)
    if (child) Rescale(*child);
  Rescale(order0_);
}

void CPpmCoder::Narrow(ArithmeticState& s, uint32_t lowCount, uint32_t highCount, uint32_t scale) {
  const uint32_t range = s.high - s.low + 1;
  s.high = s.low + (range * highCount) / scale - 1;
  s.low = s.low + (range * lowCount) / scale;
}

CPpmCoder::Renormalisation CPpmCoder::NextRenormalisation(const ArithmeticState& s) {
  if (((s.high ^ s.low) & 0x8000) == 0) return Renormalisation::kSettledBit;
  if ((s.low & 0x4000) && !(s.high & 0x4000)) return Renormalisation::kUnderflow;
  return Renormalisation::kNone;
}

void CPpmCoder::Shift(ArithmeticState& s, bool underflow) {
  if (underflow) {
    // The interval straddles the middle closely: drop the second bit and remember it.
    s.low &= 0x3FFF;
    s.high |= 0x4000;
  }
  s.low = (s.low << 1) & 0xFFFF;
  s.high = ((s.high << 1) | 1) & 0xFFFF;
}

void CPpmCoder::EncodeInterval(uint32_t lowCount, uint32_t highCount, uint32_t scale, CArithBitBuffer& out) {
  Narrow(arith_, lowCount, highCount, scale);
  for (Renormalisation r; (r = NextRenormalisation(arith_)) != Renormalisation::kNone;) {
    if (r == Renormalisation::kSettledBit) {
      const bool bit = (arith_.high & 0x8000) != 0;
      out.PutBit(bit);
      for (; arith_.underflow > 0; --arith_.underflow) out.PutBit(!bit);
    } else {
      ++arith_.underflow;
    }
    Shift(arith_, r == Renormalisation::kUnderflow);
  }
}

void CPpmCoder::EncodeSymbol(int symbol, CArithBitBuffer& out) {
  // Every byte is in the order -1 table and never excluded there; the marks are in the control
  // table, so the loop always ends with a coded symbol.
  for (int order = order_; order >= kControlOrder; --order) {
    Table& t = *TableOf(order);
    ComputeTotals(t, order);
    const int index = t.Find(order == kControlOrder ? -symbol : symbol);
    if (index >= 0 && t.entries[index].count != 0 && (order == kControlOrder || symbol >= 0)) {
      EncodeInterval(totals_[index + 2], totals_[index + 1], totals_[0], out);
      order_ = order;
      return;
    }
    EncodeInterval(totals_[1], totals_[0], totals_[0], out);
  }
}

void CPpmCoder::CloseEncoder(CArithBitBuffer& out) {
  const bool bit = (arith_.low & 0x4000) != 0;
  out.PutBit(bit);
  for (uint32_t i = 0; i < arith_.underflow + 1; ++i) out.PutBit(!bit);
  for (int i = 0; i < kClosingZeros; ++i) out.PutBit(false);
}

bool CPpmCoder::Encode(const uint8_t* bytes, uint32_t count, CArithBitBuffer& buffer) {
  buffer.Clear();
  if (!bytes && count > 0) return false;
  try {
    ResetModel();
    uint32_t position = 0, inputMark = 0;
    uint64_t outputMark = 0;
    bool flush = false;
    for (uint32_t step = 1;; ++step) {
      if (step % kFlushCheckPeriod == 0) {
        // Flush the model when it no longer compresses: more than 90 output bytes per 100 input.
        const uint64_t out = buffer.BitsWritten() / 8;
        const uint64_t produced = std::max<uint64_t>(out - outputMark, 1);
        const int64_t ratio =
            position == inputMark ? 100 : static_cast<int64_t>(produced * 100 / (position - inputMark));
        outputMark = out;
        inputMark = position;
        flush = ratio > kFlushRatioPercent;
      }
      const int symbol = flush ? kFlush : (position < count ? bytes[position++] : kDone);
      EncodeSymbol(symbol, buffer);
      if (symbol == kDone) break;
      if (symbol == kFlush) {
        RescaleAll();
        flush = false;
      }
      UpdateModel(symbol, order_);
      AdvanceContext(symbol);
    }
    CloseEncoder(buffer);
  } catch (const std::bad_alloc&) {
    contextTables_.clear();
    return false;
  }
  contextTables_.clear();
  return !buffer.Overflowed();
}

bool CPpmCoder::DecodeSymbol(CArithBitBuffer& in, int& symbol, int& codedOrder) {
  for (int order = order_;; --order) {
    if (order < kControlOrder) return false;  // an escape from the control table: not ours
    Table& t = *TableOf(order);
    ComputeTotals(t, order);
    const uint32_t scale = static_cast<uint32_t>(totals_[0]);
    const uint32_t range = arith_.high - arith_.low + 1;
    if (arith_.code < arith_.low || arith_.code > arith_.high) return false;
    const int32_t target = static_cast<int32_t>(((arith_.code - arith_.low + 1) * scale - 1) / range);
    int j = 1;
    while (target < totals_[j]) ++j;  // totals_[MaxIndex + 2] is 0, so this stops
    Narrow(arith_, totals_[j], totals_[j - 1], scale);
    for (Renormalisation r; (r = NextRenormalisation(arith_)) != Renormalisation::kNone;) {
      if (r == Renormalisation::kUnderflow) arith_.code ^= 0x4000;
      Shift(arith_, r == Renormalisation::kUnderflow);
      arith_.code = ((arith_.code << 1) | (in.GetBit() ? 1 : 0)) & 0xFFFF;
    }
    if (j == 1) continue;  // escape to the next lower order
    const int found = t.entries[j - 2].symbol;
    symbol = order == kControlOrder ? -found : found;
    codedOrder = order;
    return order != kControlOrder || symbol == kDone || symbol == kFlush;
  }
}

int64_t CPpmCoder::Decode(CArithBitBuffer& buffer, uint32_t count, uint8_t* output) {
  if (!output && count > 0) return kNotASection;
  uint32_t written = 0;
  bool valid = true;
  try {
    ResetModel();
    for (int i = 0; i < 16; ++i) arith_.code = (arith_.code << 1) | (buffer.GetBit() ? 1 : 0);
    // The encoder codes at most one flush per 256 symbols; a stream with more is not a section.
    uint64_t flushesLeft = count / (kFlushCheckPeriod - 1) + 2;
    while (written < count) {
      int symbol = 0, codedOrder = 0;
      if (!DecodeSymbol(buffer, symbol, codedOrder)) {
        valid = false;
        break;
      }
      if (symbol == kDone) break;
      if (symbol == kFlush) {
        if (flushesLeft-- == 0) {
          valid = false;
          break;
        }
        RescaleAll();
      } else {
        output[written++] = static_cast<uint8_t>(symbol);
      }
      UpdateModel(symbol, codedOrder);
      AdvanceContext(symbol);
    }
  } catch (const std::bad_alloc&) {
    valid = false;
  }
  contextTables_.clear();
  return valid ? static_cast<int64_t>(written) : -1;
}

}  // namespace Codecs
