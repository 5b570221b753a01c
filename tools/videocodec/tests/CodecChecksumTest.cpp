// What every video codec id writes and shows, pinned by checksum: each id on both generated
// patterns, at two sizes and two rates. A change that makes any encoder write one byte
// differently, or any decoder show one sample differently, fails here; work that only makes the
// codecs faster must leave every line of the table as it is.
//
// On a mismatch the failure prints the line as the code now gives it. Replace a line only for a
// change that is meant to alter the coded format or the pictures, and say so with the change.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "tools/videocodec/VideoCodecRun.h"

namespace VideoCodecTool {
namespace {

// Enough pictures for the start of a sequence (two key frames for the difference ids), delta
// frames, dropped pictures and, on the moving pattern, scene changes; few enough that the whole
// table stays quick in the sanitizer builds.
constexpr uint32_t kPictures = 12;
// Each rate is run for 9 ids, 2 patterns and 2 sizes, so one more rate here needs 36 more rows in
// kTable; until they are there the test fails with "not in the table".
constexpr int32_t kRates[] = {64000, 256000};
// Width, then height. The widths must stay distinct, because Find looks a row up by width and
// leaves the height out.
constexpr uint32_t kSizes[][2] = {{160, 120}, {320, 240}};

enum class Pattern { Moving, Noisy };

// One row of the table, and also the result of a fresh measurement. Rows are filled by position,
// so the order of the fields has to agree with kTable, with the initializer in Measure and with
// the arguments in Line.
struct Pinned {
  int id;
  Pattern pattern;
  uint32_t width, height;
  int32_t bitRate;
  uint32_t coded, keys;
  uint64_t stream;    // of every record: time, key flag, length and bytes
  uint64_t pictures;  // of every decoded picture, as the decoder wrote it
};

// 64-bit FNV-1a.
class Checksum {
 public:
  void Add(const uint8_t* data, size_t size) {
    // The exclusive or comes before the multiplication, which makes the result depend on the order
    // of the bytes as well as their values. The product wraps modulo 2^64, as unsigned arithmetic
    // does.
    for (size_t i = 0; i < size; ++i) value_ = (value_ ^ data[i]) * 1099511628211ull;
  }
  void Add(uint32_t v) {
    // The number is split high byte first by shifts, so the checksum does not depend on the byte
    // order of the machine: 256000 is 0x0003E800 and goes in as 00, 03, E8, 00.
    const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Add(bytes, sizeof bytes);
  }
  uint64_t Value() const { return value_; }

 private:
  // With nothing added, Value returns this start value, so a stream whose pictures were all
  // missing would still give a fixed checksum.
  uint64_t value_ = 1469598103934665603ull;
};

// Short names that let a row printed by Line be pasted into kTable as it stands.
constexpr Pattern M = Pattern::Moving, N = Pattern::Noisy;

// Eight rows an id, 72 in all. Coded frames below 12 mean dropped pictures: the first row has 4
// coded, 2 of them key frames. Ids 7 and 8 share their moving rows, and their noisy rows equal
// those of ids 4 and 5, so a change to that common behaviour shows up under several ids at once.
const Pinned kTable[] = {
    // id, pattern, width, height, bit/s, coded frames, key frames, stream, pictures
    {1, M, 160, 120, 64000, 4, 2, 0x5f332e8aeb170419ull, 0x78527b49c559fd5dull},
    {1, M, 160, 120, 256000, 5, 3, 0x21e864c592bd2030ull, 0xc744187708aa2a7bull},
    {1, M, 320, 240, 64000, 4, 2, 0x2d5cd2bc296ad6d8ull, 0x1bacf73e0bedae4aull},
    {1, M, 320, 240, 256000, 4, 2, 0xfadeeb9fa00940b6ull, 0xd875a201a4799e55ull},
    {1, N, 160, 120, 64000, 12, 2, 0x3ba2a3c0de5bd613ull, 0x9c0809ba4f034385ull},
    {1, N, 160, 120, 256000, 12, 2, 0xbab52afed3b57ca9ull, 0xe2caac22389a4a6eull},
    {1, N, 320, 240, 64000, 12, 2, 0x84f184a684f2275dull, 0x50dc3637f392b997ull},
    {1, N, 320, 240, 256000, 12, 2, 0x6bb43395386f3053ull, 0x31c061e28ca65268ull},
    {2, M, 160, 120, 64000, 4, 2, 0x80d48006d9b55917ull, 0xeec0e290fc2d6bffull},
    {2, M, 160, 120, 256000, 5, 3, 0x3c54eb0479531ea0ull, 0x1ddd8cdb4fa114f8ull},
    {2, M, 320, 240, 64000, 4, 2, 0x886798b2e421b4b0ull, 0x01bbbfc4c9a482bfull},
    {2, M, 320, 240, 256000, 4, 2, 0x50ee937f3df1563cull, 0x8119f5ca0de697a1ull},
    {2, N, 160, 120, 64000, 12, 2, 0xe9033541a81b4ea9ull, 0x35e42a796a6dc581ull},
    {2, N, 160, 120, 256000, 12, 2, 0x3a30723669599405ull, 0xab817671eab46875ull},
    {2, N, 320, 240, 64000, 11, 2, 0xdac7c8359f979ee0ull, 0xe92c5a70c5bdaeeaull},
    {2, N, 320, 240, 256000, 12, 2, 0xf33011b9bd05ae07ull, 0x06162415f3fd26d9ull},
    {3, M, 160, 120, 64000, 12, 1, 0xc72564348cd64357ull, 0x33ec772ca596ea85ull},
    {3, M, 160, 120, 256000, 12, 1, 0xf175dadd56d8df5full, 0x2272c2d25704d269ull},
    {3, M, 320, 240, 64000, 12, 1, 0x0ddc8eec84aedf1bull, 0x38a33addb3ff538bull},
    {3, M, 320, 240, 256000, 12, 1, 0x6e2b6f0220feba11ull, 0x0524fa667ab1cf4eull},
    {3, N, 160, 120, 64000, 12, 1, 0x4f6534581966c227ull, 0x103bbcfce2414e42ull},
    {3, N, 160, 120, 256000, 12, 1, 0x3de99a7dd0122796ull, 0x21dbe1bbaa2d28c7ull},
    {3, N, 320, 240, 64000, 12, 1, 0xbd4543b6d43ea6eaull, 0x54c11d84bc798849ull},
    {3, N, 320, 240, 256000, 12, 1, 0x4fdb61a0fd77921bull, 0xf1fcc02668fb64c6ull},
    {4, M, 160, 120, 64000, 4, 2, 0xcc1f50dc27a677aaull, 0x04a60537e50d7fd7ull},
    {4, M, 160, 120, 256000, 4, 2, 0xcc5e2784e044003cull, 0x73cac4433ea14a03ull},
    {4, M, 320, 240, 64000, 4, 2, 0x7d936f314095c210ull, 0x558c81540dda7b8eull},
    {4, M, 320, 240, 256000, 4, 2, 0x313ebef01a2acb01ull, 0xd4d609e703434fefull},
    {4, N, 160, 120, 64000, 12, 2, 0x03fa225056e0a8d5ull, 0x445bfb211143c6fdull},
    {4, N, 160, 120, 256000, 12, 2, 0x38e8f91fb6083a58ull, 0x6eeb9bf0c72a5ea9ull},
    {4, N, 320, 240, 64000, 12, 2, 0xd26e129fec44f334ull, 0x56e828333adf4afeull},
    {4, N, 320, 240, 256000, 12, 2, 0xacf276d2001c740bull, 0x08f4da06f339c333ull},
    {5, M, 160, 120, 64000, 4, 2, 0xa918cca420f17edbull, 0xe9f394ea16b72d96ull},
    {5, M, 160, 120, 256000, 4, 2, 0xfd968ecaf35a0113ull, 0x6820f0d308ce5d8cull},
    {5, M, 320, 240, 64000, 4, 2, 0x84d576b5a33e7419ull, 0x983d8de1c50d1fa9ull},
    {5, M, 320, 240, 256000, 4, 2, 0x4c1a76bd21bd4fa4ull, 0xd39b5bf97c235220ull},
    {5, N, 160, 120, 64000, 12, 2, 0x0c0a32cbd90e6e25ull, 0xb1fed92acabd562eull},
    {5, N, 160, 120, 256000, 12, 2, 0x7edaa217021de6abull, 0x37e472638be63a41ull},
    {5, N, 320, 240, 64000, 11, 2, 0xd75c5647840b17a5ull, 0x15777db6bb0a751cull},
    {5, N, 320, 240, 256000, 12, 2, 0xbdff5c440c49ce1bull, 0x9c3d6aab1b481212ull},
    {6, M, 160, 120, 64000, 12, 12, 0x904d5b90aa4c0792ull, 0xdd82488b9be60385ull},
    {6, M, 160, 120, 256000, 12, 12, 0x12dbf908fd565f9aull, 0x0a766a17840c9267ull},
    {6, M, 320, 240, 64000, 12, 12, 0x55f0c724c8b2be6cull, 0x6b22561c74f7c970ull},
    {6, M, 320, 240, 256000, 12, 12, 0x5e937fca93e98c47ull, 0x1c3e74275f8c9dc0ull},
    {6, N, 160, 120, 64000, 12, 12, 0x8ffe01a545e79203ull, 0xebd17c649f8e707full},
    {6, N, 160, 120, 256000, 12, 12, 0x355355224df3cec6ull, 0x3e9c72b930cabd67ull},
    {6, N, 320, 240, 64000, 12, 12, 0x021974eb5713102cull, 0x15096a84d7f5308bull},
    {6, N, 320, 240, 256000, 12, 12, 0x2a1744827f66aabdull, 0x04954f8f9268e98eull},
    {7, M, 160, 120, 64000, 12, 12, 0x56288a4d07bf3559ull, 0xbcc2645808b3e2bcull},
    {7, M, 160, 120, 256000, 12, 12, 0xe6846796335bf03aull, 0xf1ff0022cf40ec59ull},
    {7, M, 320, 240, 64000, 12, 12, 0xe56e4ae3b2b406d1ull, 0xa2e1175576aff836ull},
    {7, M, 320, 240, 256000, 12, 12, 0x5358d07a20f1a539ull, 0x75ab4c78391e219full},
    {7, N, 160, 120, 64000, 12, 2, 0x03fa225056e0a8d5ull, 0x445bfb211143c6fdull},
    {7, N, 160, 120, 256000, 12, 2, 0x38e8f91fb6083a58ull, 0x6eeb9bf0c72a5ea9ull},
    {7, N, 320, 240, 64000, 12, 2, 0xd26e129fec44f334ull, 0x56e828333adf4afeull},
    {7, N, 320, 240, 256000, 12, 2, 0xacf276d2001c740bull, 0x08f4da06f339c333ull},
    {8, M, 160, 120, 64000, 12, 12, 0x56288a4d07bf3559ull, 0xbcc2645808b3e2bcull},
    {8, M, 160, 120, 256000, 12, 12, 0xe6846796335bf03aull, 0xf1ff0022cf40ec59ull},
    {8, M, 320, 240, 64000, 12, 12, 0xe56e4ae3b2b406d1ull, 0xa2e1175576aff836ull},
    {8, M, 320, 240, 256000, 12, 12, 0x5358d07a20f1a539ull, 0x75ab4c78391e219full},
    {8, N, 160, 120, 64000, 12, 2, 0x0c0a32cbd90e6e25ull, 0xb1fed92acabd562eull},
    {8, N, 160, 120, 256000, 12, 2, 0x7edaa217021de6abull, 0x37e472638be63a41ull},
    {8, N, 320, 240, 64000, 11, 2, 0xd75c5647840b17a5ull, 0x15777db6bb0a751cull},
    {8, N, 320, 240, 256000, 12, 2, 0xbdff5c440c49ce1bull, 0x9c3d6aab1b481212ull},
    {9, M, 160, 120, 64000, 4, 4, 0xfb299448ae105853ull, 0xe835bad00734c49dull},
    {9, M, 160, 120, 256000, 6, 6, 0x5c6523b81a2085fbull, 0x597b67a5d92abdebull},
    {9, M, 320, 240, 64000, 5, 4, 0x618eb66c2d693e77ull, 0x49cdb3c56e8bf731ull},
    {9, M, 320, 240, 256000, 4, 4, 0xde62cfed6ddc2e0bull, 0xaa303119c93bd4c2ull},
    {9, N, 160, 120, 64000, 12, 1, 0x7553bac17427b425ull, 0x62a8ce67aea65137ull},
    {9, N, 160, 120, 256000, 12, 1, 0x6508a991dcd18819ull, 0x32cfd793ac6df11eull},
    {9, N, 320, 240, 64000, 12, 1, 0x60bb6b3d6a54e07cull, 0x443a998a97263e0aull},
    {9, N, 320, 240, 256000, 12, 1, 0x48033e6fd8af5f65ull, 0x89cd4cebe187e43eull},
};

std::string Line(const Pinned& p) {
  // Large enough for any row: with every number at its widest the text takes 124 characters and
  // the closing zero.
  char text[160];
  // The checksums are padded to 16 digits so that leading zeros survive and the text matches the
  // way the rows are written, as in 0x01bbbfc4c9a482bf.
  std::snprintf(text, sizeof text, "{%d, %c, %u, %u, %d, %u, %u, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull},",
                p.id, p.pattern == Pattern::Moving ? 'M' : 'N', p.width, p.height, p.bitRate, p.coded, p.keys,
                p.stream, p.pictures);
  return text;
}

// Returns the first matching row, or null if there is none; a second row with the same key would
// never be looked at. The height is no part of the key, but a wrong one still fails, since the
// test compares whole lines.
const Pinned* Find(int id, Pattern pattern, uint32_t width, int32_t bitRate) {
  for (const Pinned& p : kTable)
    if (p.id == id && p.pattern == pattern && p.width == width && p.bitRate == bitRate) return &p;
  return nullptr;
}

// Encodes and decodes one sequence as the tool does and returns its line.
Pinned Measure(int id, Pattern pattern, uint32_t width, uint32_t height, int32_t bitRate) {
  // The four zeros are the two counts and the two checksums, filled in below.
  Pinned p{id, pattern, width, height, bitRate, 0, 0, 0, 0};
  const PictureSequence s = pattern == Pattern::Moving ? SyntheticSequence(width, height, kPictures)
                                                       : NoisySequence(width, height, kPictures);
  EncodeSettings settings;
  settings.codecId = id;
  settings.bitRate = bitRate;
  CodedStream stream;
  // Both calls need somewhere to put their time, but it differs from run to run and so stays out
  // of the row.
  double seconds = 0;
  std::string error;
  // An EXPECT and not an ASSERT, because gtest's fatal checks only work in functions that return
  // void. After a failure the measurement therefore goes on with whatever the stream holds.
  EXPECT_TRUE(EncodeSequence(settings, s, stream, seconds, error)) << error;
  Checksum coded;
  for (const CodedRecord& r : stream.records) {
    coded.Add(r.timeMs);
    coded.Add(r.key ? 1u : 0u);
    // The length goes in ahead of the bytes to fix where each record ends; otherwise moving a byte
    // from the end of one record's data to the start of its length or time could go unnoticed more
    // easily.
    coded.Add(uint32_t(r.bytes.size()));
    coded.Add(r.bytes.data(), r.bytes.size());
    // A record without bytes is a dropped picture. It is not counted, but its time, key flag and
    // zero length are already in the checksum, so a drop at another place changes the stream
    // value.
    if (!r.bytes.empty()) ++p.coded;
    if (r.key && !r.bytes.empty()) ++p.keys;
  }
  p.stream = coded.Value();
  Checksum shown;
  // Three bytes a pixel: 57,600 for 160x120 and 230,400 for 320x240. The cast makes the
  // multiplication run in size_t.
  const size_t pictureBytes = size_t(width) * height * 3;
  EXPECT_TRUE(DecodeStream(
      stream,
      [&](const uint8_t*, const uint8_t* output) {
        // The output is null when the decoder wrote no picture for a record, and such records add
        // nothing to this checksum.
        if (output) shown.Add(output, pictureBytes);
      },
      seconds, error))
      << error;
  p.pictures = shown.Value();
  return p;
}

class CodecChecksum : public ::testing::TestWithParam<int> {};

TEST_P(CodecChecksum, StreamsAndPicturesAsPinned) {
  const int id = GetParam();
  for (Pattern pattern : {Pattern::Moving, Pattern::Noisy})
    for (const auto& size : kSizes)
      for (int32_t rate : kRates) {
        // Measured before the row is looked up, so that a missing row can be printed ready to
        // paste. The loops run in the table's order: pattern, size, rate.
        const Pinned now = Measure(id, pattern, size[0], size[1], rate);
        const Pinned* pinned = Find(id, pattern, size[0], rate);
        if (!pinned) {
          ADD_FAILURE() << "not in the table: " << Line(now);
          // Goes on to the other combinations, so one run lists every missing row of the id; the
          // comparison below needs a row to point to.
          continue;
        }
        // Comparing the text instead of the fields makes a failure show both full rows, the counts
        // beside the checksums.
        EXPECT_EQ(Line(now), Line(*pinned));
      }
}

// The end of the range is exclusive, so this covers ids 1 to 9. A tenth id needs 11 here and eight
// rows in kTable.
INSTANTIATE_TEST_SUITE_P(EveryVideoId, CodecChecksum, ::testing::Range(1, 10),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // gtest allows only letters, digits and underscores in these names; id
                           // 3 becomes Id3, which can be picked with a test filter.
                           return "Id" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace VideoCodecTool
