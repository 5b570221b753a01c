// The plane tree coder's word counts, coefficient trees and bit budgets: round trips with room
// enough, budgets cut a prefix, and hostile sections stay in bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "codecs/Video/DiffCore/LiftingTransform.h"
#include "codecs/Video/DiffCore/PlaneTreeCoder.h"

namespace Codecs {
namespace {

// Three separate planes (Y, Cb, Cr) of one size, back to back.
struct Planes {
  uint32_t w, h;
  std::vector<int16_t> data;
  Planes(uint32_t width, uint32_t height) : w(width), h(height), data(3 * width * height, 0) {}
  int16_t* operator[](int c) { return data.data() + c * w * h; }
  size_t Pixels() const { return static_cast<size_t>(w) * h; }
};

// Transformed planes of a noisy picture with some structure: the kind of data the coder sees.
Planes TransformedPicture(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int16_t> interleaved(3 * w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      int16_t* s = &interleaved[3 * (y * w + x)];
      s[0] = static_cast<int16_t>((x * 7 + y * 3) % 256 / 2 + rng() % 64);
      s[1] = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20 + (x > w / 2 ? 30 : 0));
      s[2] = static_cast<int16_t>(static_cast<int>(rng() % 61) - 30);
    }
  CLiftingTransform(w, h).Forward(interleaved.data());
  Planes p(w, h);
  for (size_t i = 0; i < p.Pixels(); ++i)
    for (int c = 0; c < 3; ++c) p[c][i] = interleaved[3 * i + c];
  return p;
}

struct Section {
  std::vector<uint8_t> bytes;  // header, word data, then 12 spare bytes so that all words count
  int32_t reported = 0;
};

Section EncodeSection(CPlaneTreeCoder& coder, Planes& p, int64_t budget) {
  Section s;
  s.bytes.assign(p.Pixels() * 3 * 8 + 4096, 0);
  s.reported = coder.Encode(p[0], p[1], p[2], s.bytes.data(), s.bytes.size(), budget);
  return s;
}

size_t HeaderSize(const Section& s) {
  size_t pos = 0;
  uint32_t count = 0;
  for (int c = 0; c < 3; ++c) pos += ReadWordCount(s.bytes.data() + pos, s.bytes.size() - pos, count);
  return pos;
}

Planes DecodeSection(CPlaneTreeCoder& coder, uint32_t w, uint32_t h, const uint8_t* bytes, size_t length,
                     bool* ok = nullptr) {
  Planes out(w, h);
  const bool decoded = coder.Decode(out[0], out[1], out[2], bytes, length);
  if (ok) *ok = decoded;
  return out;
}

TEST(WordCount, TwoOrFourBytes) {
  struct Case {
    uint32_t count;
    std::vector<uint8_t> bytes;
  } cases[] = {{0, {0x80, 0x00}},
               {0x1234, {0x92, 0x34}},
               {0x7FFF, {0xFF, 0xFF}},
               {0x8000, {0x00, 0x00, 0x80, 0x00}},
               {0x7FFFFFFF, {0x7F, 0xFF, 0xFF, 0xFF}}};
  for (const Case& c : cases) {
    uint8_t out[4] = {};
    ASSERT_EQ(WriteWordCount(c.count, out), c.bytes.size()) << c.count;
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), out)) << c.count;
    uint32_t back = 0;
    EXPECT_EQ(ReadWordCount(c.bytes.data(), c.bytes.size(), back), c.bytes.size());
    EXPECT_EQ(back, c.count);
    EXPECT_EQ(ReadWordCount(c.bytes.data(), c.bytes.size() - 1, back), 0u) << "short input";
  }
}

TEST(WordBitWriter, SpareWordCarriesOverAfterTheBufferFills) {
  CWordBitWriter w(2);
  w.PutBits(0xFFFFFFFF, 32);
  w.PutBits(0, 32);
  EXPECT_TRUE(w.Full());
  w.PutBits(0b101, 3);
  EXPECT_EQ(w.AvailableWords(), 2u);
  w.Restart();
  EXPECT_FALSE(w.Full());
  w.PutBit(true);  // continues right after the three carried bits
  EXPECT_EQ(w.AvailableWords(), 1u);
  EXPECT_EQ(w.Words()[0], 0xB0000000u);
  EXPECT_FALSE(w.Overrun());
  CWordBitReader r(w.Words().data(), 1);
  uint32_t v = 0;
  ASSERT_TRUE(r.GetBits(4, v));
  EXPECT_EQ(v, 0b1011u);
  ASSERT_TRUE(r.GetBits(28, v));
  bool bit = false;
  EXPECT_FALSE(r.GetBit(bit)) << "reading past the end reports no data";
}

TEST(CoefficientTrees, EveryDetailCoefficientBelongsToExactlyOneTree) {
  for (auto [w, h] : {std::pair{10u, 10u}, {320u, 240u}, {36u, 20u}, {4u, 4u}, {24u, 200u}}) {
    CCoefficientTrees trees{SubbandLayout(w, h)};
    std::set<int32_t> seen;
    for (uint32_t id = 0; id < trees.NodeCount(); ++id) {
      EXPECT_TRUE(seen.insert(trees.Index(id)).second) << w << "x" << h << " index " << trees.Index(id);
      if (id >= trees.ParentCount()) continue;
      // The coder reckons the descendants from the last parent back: children come after them.
      EXPECT_GT(trees.ChildCount(id), 0u);
      EXPECT_GT(trees.FirstChild(id), id);
      for (uint32_t i = 0; i < trees.ChildCount(id); ++i)
        EXPECT_EQ(trees.Depth(trees.FirstChild(id) + i), trees.Depth(id) + 1);
    }
    // The nodes without children are the finest level's, outside its low band.
    const SubbandLevel finest = SubbandLayout(w, h).Finest();
    EXPECT_EQ(trees.NodeCount() - trees.ParentCount(), w * h - finest.lowWidth * finest.lowHeight);
    for (uint32_t id = trees.ParentCount(); id < trees.NodeCount(); ++id) {
      const uint32_t x = static_cast<uint32_t>(trees.Index(id)) % w,
                     y = static_cast<uint32_t>(trees.Index(id)) / w;
      EXPECT_TRUE(x >= finest.lowWidth || y >= finest.lowHeight) << w << "x" << h << " node " << id;
    }
    for (int32_t i : seen) {
      EXPECT_FALSE(static_cast<uint32_t>(i) % w < trees.LowBandWidth() &&
                   static_cast<uint32_t>(i) / w < trees.LowBandHeight());
    }
    EXPECT_EQ(seen.size(), w * h - trees.LowBandWidth() * trees.LowBandHeight()) << w << "x" << h;
  }
}

// The encoder's D (the OR of the children's magnitudes and their own D, one bit plane down) is
// reckoned band by band over the plane; it must agree with the trees' own parent-child links,
// also where a band's last row or column has three children. A plane too narrow for any level
// has no trees, and nothing to reckon.
TEST(CoefficientTrees, DescendantsFollowTheTrees) {
  for (auto [w, h] : {std::pair{10u, 10u}, {36u, 20u}, {24u, 200u}, {66u, 50u}, {4u, 4u}, {3u, 100u}}) {
    const CCoefficientTrees trees{SubbandLayout(w, h)};
    std::mt19937 rng(w * h);
    std::vector<int16_t> plane(w * h);
    for (int16_t& v : plane) v = static_cast<int16_t>(static_cast<int>(rng() % 4001) - 2000);
    plane[rng() % plane.size()] = -32768;  // the largest magnitude an int16 holds
    std::vector<uint16_t> d(w * h, 0);
    trees.ComputeDescendants(plane.data(), d.data());
    std::vector<uint32_t> expected(trees.NodeCount(), 0);
    for (uint32_t id = trees.ParentCount(); id-- > 0;) {
      uint32_t all = 0;
      for (uint32_t c = trees.FirstChild(id); c < trees.FirstChild(id) + trees.ChildCount(id); ++c)
        all |= static_cast<uint32_t>(std::abs(plane[trees.Index(c)])) | expected[c];
      expected[id] = all >> 1;
    }
    for (uint32_t id = 0; id < trees.NodeCount(); ++id)
      ASSERT_EQ(d[trees.Index(id)], expected[id]) << w << "x" << h << " node " << id;
  }
}

TEST(CoefficientTrees, ChildOrderAtTheBandEdges) {
  // 10 x 10: the coarsest diagonal band is 2 x 2 at (3, 3); its children form the 5 x 5 band at
  // (5, 5), one column and one row more than twice its size.
  CCoefficientTrees trees{SubbandLayout(10, 10)};
  ASSERT_EQ(trees.RootsA(), 12u);
  ASSERT_EQ(trees.RootsB(), 4u);
  auto childPositions = [&](uint32_t rootB) {
    const uint32_t n = trees.RootsA() + rootB;
    EXPECT_EQ(trees.Depth(n), 1u);
    std::vector<std::pair<int, int>> xy;
    for (uint32_t i = 0; i < trees.ChildCount(n); ++i) {
      const int32_t index = trees.Index(trees.FirstChild(n) + i);
      xy.emplace_back(index % 10 - 5, index / 10 - 5);
    }
    return xy;
  };
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(childPositions(0), (V{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  // Last column, not last row: column by column.
  EXPECT_EQ(childPositions(1), (V{{2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}, {4, 1}}));
  // Last row, not last column: row by row.
  EXPECT_EQ(childPositions(2), (V{{0, 2}, {1, 2}, {0, 3}, {1, 3}, {0, 4}, {1, 4}}));
  EXPECT_EQ(childPositions(3), (V{{2, 2}, {3, 2}, {4, 2}, {2, 3}, {3, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}));
}

TEST(PlaneTreeCoder, ZeroTreesSendOnlyTheLowBand) {
  // 8 x 8 planes have a 2 x 2 low band. Luma low band 133, 125, 128, 129 (offset 128): size 3
  // bits, then sign and magnitude of 5, -3, 0, 1, then P = 0: exactly one word.
  Planes p(8, 8);
  p[0][0] = 133;
  p[0][1] = 125;
  p[0][8] = 128;
  p[0][9] = 129;
  CPlaneTreeCoder coder(SubbandLayout(8, 8), SubbandLayout(8, 8), 0);
  Section s = EncodeSection(coder, p, 1000);
  ASSERT_EQ(s.reported, 12);
  const std::vector<uint8_t> expected = {0x80, 0x01, 0x80, 0x01, 0x80, 0x01,         // one word each
                                         0x00, 0x01, 0x5B, 0x03,                     // 0x035B0100
                                         0,    0,    0,    0,    0,    0,    0, 0};  // Cb, Cr: 20 zero bits
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), s.bytes.begin()));
  Planes back = DecodeSection(coder, 8, 8, s.bytes.data(), 6 + 12 + 12);
  EXPECT_EQ(back.data, p.data);
}

TEST(PlaneTreeCoder, SingleSignificantChildOfFourTakesThreeBitsAndSign) {
  // 8 x 8 luma: the first horizontal root (2, 0) has children (4, 0), (5, 0), (4, 1), (5, 1);
  // only the second is non-zero, -4. D of the root is 2, so P = 2 and thresholds 2, 4, 8.
  Planes p(8, 8);
  for (int i : {0, 1, 8, 9}) p[0][i] = 128;
  p[0][5] = -4;
  CCoefficientTrees trees{SubbandLayout(8, 8)};
  CWordBitWriter writer(64);
  CSetPartitionEncoder encoder(trees, 128, 0);
  encoder.Init(&writer, p[0]);
  EXPECT_FALSE(encoder.DoNextStep());
  // Word 0: low-band size 0, four sign bits, P = 2, then 12 insignificant roots in the LIP.
  EXPECT_EQ(writer.Words()[0], 0x00002000u);
  // Word 1: the root's set is significant (1), one child (1), index 3 - 1 = 2 (1 0), negative
  // (1); then the other sets stay insignificant.
  EXPECT_EQ(writer.Words()[1], 0xE8000000u);

  CPlaneTreeCoder coder(SubbandLayout(8, 8), SubbandLayout(8, 8), 0);
  Section s = EncodeSection(coder, p, 1000);
  Planes back = DecodeSection(coder, 8, 8, s.bytes.data(), HeaderSize(s) + s.reported + 12);
  EXPECT_EQ(back.data, p.data);
}

TEST(PlaneTreeCoder, RoundTripsWithRoomEnough) {
  for (int stop : {0, 1})
    for (auto [w, h] : {std::pair{8u, 8u}, {10u, 10u}, {64u, 48u}, {36u, 20u}, {320u, 240u}}) {
      Planes p = TransformedPicture(w, h, w + stop);
      SubbandLayout layout(w, h);
      CPlaneTreeCoder coder(layout, layout, stop);
      Section s = EncodeSection(coder, p, 1 << 30);
      ASSERT_GT(s.reported, 0);
      bool ok = false;
      Planes back = DecodeSection(coder, w, h, s.bytes.data(), HeaderSize(s) + s.reported + 12, &ok);
      EXPECT_TRUE(ok);
      if (stop == 0) {
        EXPECT_EQ(back.data, p.data) << w << "x" << h;
      } else {
        // Stopping a plane early may drop the lowest bits of sets that end insignificant.
        int worst = 0;
        for (size_t i = 0; i < p.data.size(); ++i)
          worst = std::max(worst, std::abs(p.data[i] - back.data[i]));
        EXPECT_LE(worst, 3) << w << "x" << h;
      }
    }
}

TEST(PlaneTreeCoder, BudgetCutsAPrefixOfTheWords) {
  Planes p = TransformedPicture(64, 48, 3);
  SubbandLayout layout(64, 48);
  CPlaneTreeCoder coder(layout, layout, 1);
  const Section full = EncodeSection(coder, p, 1 << 30);
  const size_t fullHeader = HeaderSize(full);
  for (int64_t budget : std::vector<int64_t>{-5, 0, 3, 4, 9, 400, 4001, full.reported - 1}) {
    const Section cut = EncodeSection(coder, p, budget);
    const int64_t expected = std::max<int64_t>(budget, 0) & ~3;
    ASSERT_EQ(cut.reported, expected) << budget;
    const size_t header = HeaderSize(cut);
    EXPECT_TRUE(std::equal(cut.bytes.begin() + header, cut.bytes.begin() + header + cut.reported,
                           full.bytes.begin() + fullHeader))
        << budget;
    if (budget < 4) {
      EXPECT_EQ(header, 6u);
    }
  }
}

TEST(PlaneTreeCoder, TruncatedSectionsDecodeToCoarserCoefficients) {
  const uint32_t w = 64, h = 48;
  Planes p = TransformedPicture(w, h, 5);
  SubbandLayout layout(w, h);
  CPlaneTreeCoder coder(layout, layout, 0);
  const Section full = EncodeSection(coder, p, 1 << 30);
  const size_t header = HeaderSize(full);
  double previousError = -1;
  for (size_t words = 0; words * 4 <= static_cast<size_t>(full.reported); words += 97) {
    Planes back = DecodeSection(coder, w, h, full.bytes.data(), header + 4 * words + 12);
    double error = 0;
    for (size_t i = 0; i < p.data.size(); ++i) {
      const int v = p.data[i], d = back.data[i];
      // Every coefficient is either not reached yet or approaches its value from zero.
      ASSERT_TRUE(d == 0 || ((d > 0) == (v > 0) && std::abs(d) <= std::abs(v))) << words << " at " << i;
      error += double(v - d) * (v - d);
    }
    if (previousError >= 0) {
      EXPECT_LE(error, previousError) << words;
    }
    previousError = error;
  }
}

TEST(PlaneTreeCoder, HostileSectionsStayInBounds) {
  const uint32_t w = 16, h = 12;
  Planes p = TransformedPicture(w, h, 9);
  SubbandLayout layout(w, h);
  CPlaneTreeCoder coder(layout, layout, 1);
  const Section s = EncodeSection(coder, p, 300);
  const size_t length = HeaderSize(s) + s.reported;
  for (size_t cut = 0; cut <= length; ++cut) {
    std::vector<uint8_t> bytes(s.bytes.begin(), s.bytes.begin() + cut);  // exact size for ASan
    bool ok = false;
    DecodeSection(coder, w, h, bytes.data(), bytes.size(), &ok);
    EXPECT_EQ(ok, cut >= 6) << cut;
  }
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bytes(s.bytes.begin(), s.bytes.begin() + length);
    for (int flips = 0; flips < 1 + round % 8; ++flips)
      bytes[rng() % bytes.size()] ^= uint8_t(1 << (rng() % 8));
    DecodeSection(coder, w, h, bytes.data(), bytes.size());
  }
  // Huge announced counts with a few bytes of data; garbage sizes for the low band and P.
  std::vector<uint8_t> huge = {0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF};
  huge.resize(huge.size() + 64, 0xFF);
  bool ok = false;
  DecodeSection(coder, w, h, huge.data(), huge.size(), &ok);
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace Codecs
