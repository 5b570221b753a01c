// Uncompressed AVI clips: a clip written by the writer plays back through the file source and
// the splitter with its pictures and sound intact, one EC_COMPLETE per pass when it is sought
// back and played again; a silent clip has no sound pin; and malformed files are refused
// without a read past their end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/core/ByteOrder.h"
#include "platform/core/Utf16.h"
#include "platform/media/AviFile.h"
#include "platform/media/AviSplitter.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/PinWalk.h"
#include "platform/media/tests/MediaTestSupport.h"

using namespace platform::Testing;

using namespace platform;

namespace {

// One picture lasts a tenth of a second, the same as the 1600 bytes that Sound returns at 8 kHz,
// mono, 16 bits. Pictures and sound blocks therefore share their start times.
constexpr REFERENCE_TIME kFrame = kUnitsPerSecond / 10;

// The bytes climb by 7 and wrap at 256, so byte 0 is the mark and byte 40 is the mark plus 24 (280
// - 256). Two marks differ in every byte, and a picture shifted by one 480-byte row is off by 32,
// so a mixed-up or displaced picture cannot compare equal.
std::vector<uint8_t> Picture(uint8_t mark) {
  std::vector<uint8_t> picture(ImageSize24(160, 120));
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + mark);
  return picture;
}

std::vector<uint8_t> Sound(uint8_t mark) { return std::vector<uint8_t>(1600, mark); }

std::filesystem::path Folder() {
  const std::filesystem::path folder = std::filesystem::path(std::getenv("TARVO_ROOT")) / "avi";
  std::filesystem::create_directories(folder);
  return folder;
}

// Writes a clip with each sound block straight after its picture; without sound the writer gets no
// format at all. Checks are EXPECT and not ASSERT, because ASSERT cannot be used in a function
// that returns a value. An existing clip of the same name is expected to be replaced.
std::string WriteClip(const std::string& name, int pictures, bool sound,
                      const WAVEFORMATEX& format = PcmFormat(8000, 1, 16)) {
  const std::string path = (Folder() / name).string();
  AviWriter writer;
  EXPECT_TRUE(writer.Open(path, 160, 120, kFrame, sound ? &format : nullptr));
  for (int i = 0; i < pictures; ++i) {
    const std::vector<uint8_t> picture = Picture(static_cast<uint8_t>(i));
    EXPECT_TRUE(writer.AddPicture(picture.data(), static_cast<uint32_t>(picture.size())));
    if (sound) {
      const std::vector<uint8_t> block = Sound(static_cast<uint8_t>(i));
      EXPECT_TRUE(writer.AddSound(block.data(), static_cast<uint32_t>(block.size())));
    }
  }
  // The clip must be closed before its path goes back to the caller, who opens it for reading at
  // once.
  EXPECT_TRUE(writer.Close());
  return path;
}

class AviTest : public CaptureGraphTest {
 protected:
  // File source and splitter for the clip; the splitter's output pins, in order.
  HRESULT OpenClip(const std::string& path, std::vector<ComPtr<IPin>>* outputs) {
    // The filters are kept in the fixture's members, so a test can go on using the source after
    // this function has failed.
    EXPECT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_ALL, IID_IBaseFilter, source.OutVoid()),
              S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_AviSplitter, nullptr, CLSCTX_ALL, IID_IBaseFilter, splitter.OutVoid()),
              S_OK);
    graph->AddFilter(source.Get(), u"Clip");
    graph->AddFilter(splitter.Get(), u"Splitter");
    ComPtr<IFileSourceFilter> file;
    source.As(&file);
    const HRESULT loaded = file->Load(Utf8ToUtf16(path).c_str(), nullptr);
    // A failed load or connection returns its own code before any pin is listed, so the caller's
    // outputs stay as they were.
    if (FAILED(loaded)) return loaded;
    ComPtr<IPin> out = FirstPin(source.Get(), PINDIR_OUTPUT);
    ComPtr<IPin> in = FirstPin(splitter.Get(), PINDIR_INPUT);
    const HRESULT hr = graph->Connect(out.Get(), in.Get());
    if (FAILED(hr)) return hr;
    // The output pins are listed after the connection, since they depend on the clip: two with
    // sound, one without.
    ComPtr<IEnumPins> pins;
    splitter->EnumPins(pins.Out());
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
      PIN_DIRECTION direction;
      pin->QueryDirection(&direction);
      if (direction == PINDIR_OUTPUT) outputs->push_back(pin);
      // The pin's reference is given up before Next writes the following one into the same
      // variable.
      pin = nullptr;
    }
    return hr;
  }

  // Returns the first pin of the wanted direction in the filter's own order, or null when there is
  // none.
  static ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.Out());
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
      PIN_DIRECTION direction;
      pin->QueryDirection(&direction);
      if (direction == wanted) return pin;
      pin = nullptr;
    }
    return nullptr;
  }

  // Looks at the first type the pin offers and gives GUID_NULL when it offers none. The enumerator
  // allocates the type, so the major type is copied out before DeleteMediaType frees it.
  static GUID MajorType(IPin* pin) {
    ComPtr<IEnumMediaTypes> types;
    pin->EnumMediaTypes(types.Out());
    AM_MEDIA_TYPE* type = nullptr;
    if (types->Next(1, &type, nullptr) != S_OK) return GUID_NULL;
    const GUID major = type->majortype;
    DeleteMediaType(type);
    return major;
  }

  // Waits for the next EC_COMPLETE; false when none comes.
  bool WaitForComplete() {
    ComPtr<IMediaEvent> events;
    graph.As(&events);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Other events met on the way are freed and dropped. Events behind the EC_COMPLETE stay
    // queued, and PendingCompletes counts on that to find a second one.
    while (events->GetEvent(&code, &p1, &p2, kTestWaitMs) == S_OK) {
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE) return true;
    }
    return false;
  }

  // Empties the queue without waiting and counts the EC_COMPLETE events in it. Called right after
  // WaitForComplete, it must give 0, as two streams ending in one pass make one completion and not
  // two.
  int PendingCompletes() {
    ComPtr<IMediaEvent> events;
    graph.As(&events);
    int count = 0;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      events->FreeEventParams(code, p1, p2);
      count += code == EC_COMPLETE ? 1 : 0;
    }
    return count;
  }

  ComPtr<IBaseFilter> source;
  ComPtr<IBaseFilter> splitter;
};

TEST_F(AviTest, ClipPlaysItsPicturesAndSoundOnceEachPassAndAgainAfterASeek) {
  const std::string path = WriteClip("both.avi", 3, true);
  std::vector<ComPtr<IPin>> outputs;
  ASSERT_EQ(OpenClip(path, &outputs), S_OK);
  // The tests rely on the pin order, picture first and sound second, when they pick pins by index.
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_TRUE(MajorType(outputs[0].Get()) == MEDIATYPE_Video);
  EXPECT_TRUE(MajorType(outputs[1].Get()) == MEDIATYPE_Audio);
  ComPtr<CRecordingSink> pictures = AddSink(IsRgb24);
  ComPtr<CRecordingSink> sound = AddSink(IsPcm8000Mono);
  ASSERT_EQ(graph->Connect(outputs[0].Get(), pictures->Input()), S_OK);
  ASSERT_EQ(graph->Connect(outputs[1].Get(), sound->Input()), S_OK);
  ComPtr<IMediaFilter> filter;
  graph.As(&filter);
  // Without a reference clock the samples are not held back until their start times, so the clip
  // runs through without ticks of the test clock.
  filter->SetSyncSource(nullptr);

  ComPtr<IMediaSeeking> seeking;
  graph.As(&seeking);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  // Three pictures of a tenth of a second each.
  EXPECT_EQ(duration, 3 * kFrame);

  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(WaitForComplete());
  EXPECT_EQ(PendingCompletes(), 0);
  ASSERT_EQ(pictures->Samples().size(), 3u);
  ASSERT_EQ(sound->Samples().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pictures->Samples()[i].data, Picture(static_cast<uint8_t>(i))) << i;
    EXPECT_EQ(pictures->Samples()[i].start, i * kFrame);
    EXPECT_EQ(sound->Samples()[i].data, Sound(static_cast<uint8_t>(i))) << i;
    EXPECT_EQ(sound->Samples()[i].start, i * kFrame);  // 1600 bytes at 16000 a second
  }

  // Looping: back to the second picture while running gives the rest once more and one more EC_COMPLETE.
  LONGLONG position = kFrame;
  // The graph has not been stopped, so this seeks in a running graph whose streams have already
  // ended. The stop position is left alone.
  ASSERT_EQ(
      seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
      S_OK);
  ASSERT_TRUE(WaitForComplete());
  EXPECT_EQ(PendingCompletes(), 0);
  const std::vector<CRecordingSink::Sample> again = pictures->Samples();
  // Three pictures from the first pass and two from the second, those with marks 1 and 2. Index 3
  // is therefore the first one after the seek.
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[3].data, Picture(1));
  // The first sample after a seek must be flagged as a break in the stream, since it does not
  // follow on from the one before.
  EXPECT_TRUE(again[3].discontinuity);
  EXPECT_EQ(again[3].start, 0);  // relative to the new segment
  // The picture's time of 0 and a segment start of kFrame together give its place in the clip, a
  // tenth of a second in.
  EXPECT_EQ(pictures->SegmentStarts().back(), kFrame);
  control->Stop();
}

TEST_F(AviTest, SilentClipHasNoSoundPin) {
  std::vector<ComPtr<IPin>> outputs;
  ASSERT_EQ(OpenClip(WriteClip("silent.avi", 2, false), &outputs), S_OK);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_TRUE(MajorType(outputs[0].Get()) == MEDIATYPE_Video);
}

TEST_F(AviTest, SoundOtherThan8kHzMonoHasAPinTheCaptureSinkRefuses) {
  std::vector<ComPtr<IPin>> outputs;
  // The splitter still offers a pin for 11025 Hz sound. The refusal comes from the sink when the
  // two are connected, and the picture pin must connect regardless.
  ASSERT_EQ(OpenClip(WriteClip("11k.avi", 2, true, PcmFormat(11025, 1, 16)), &outputs), S_OK);
  ASSERT_EQ(outputs.size(), 2u);
  ComPtr<CRecordingSink> pictures = AddSink(IsRgb24);
  ComPtr<CRecordingSink> sound = AddSink(IsPcm8000Mono);
  EXPECT_EQ(graph->Connect(outputs[0].Get(), pictures->Input()), S_OK);
  EXPECT_TRUE(FAILED(graph->Connect(outputs[1].Get(), sound->Input())));
}

TEST_F(AviTest, MissingFileAndSecondLoadAreRefused) {
  std::vector<ComPtr<IPin>> outputs;
  // Win32 error 2 is "file not found". It comes from Load, so OpenClip stops there, with the
  // source already created and held by the fixture.
  EXPECT_EQ(OpenClip((Folder() / "absent.avi").string(), &outputs), HRESULT_FROM_WIN32(2));
  ComPtr<IFileSourceFilter> file;
  source.As(&file);
  const std::u16string path = Utf8ToUtf16(WriteClip("twice.avi", 1, false));
  // A load that failed leaves the source free to load another file. Once a load has succeeded, a
  // further one is refused, even for the same path.
  EXPECT_EQ(file->Load(path.c_str(), nullptr), S_OK);
  EXPECT_EQ(file->Load(path.c_str(), nullptr), E_UNEXPECTED);
}

// The layout of a clip held in memory. The reader hands out exactly the file's bytes: anything
// past them fails the read (and sets readPastEnd), and a read past the buffer would be caught by
// the address sanitizer.
HRESULT ParseBytes(const std::vector<uint8_t>& bytes, AviLayout* layout, bool* readPastEnd) {
  return ReadAviLayout(
      bytes.size(),
      [&](uint64_t position, uint32_t length, uint8_t* out) {
        // The comma expression records the overrun and then fails the read. The sum is 64 bits
        // wide, so for positions in a small clip a corrupt length near 4 GiB does not wrap round
        // to a small number.
        if (position + length > bytes.size()) return *readPastEnd = true, false;
        std::memcpy(out, bytes.data() + position, length);
        return true;
      },
      layout);
}

// A clip's bytes, for corrupting.
std::vector<uint8_t> ClipBytes() {
  // The clip is first parsed undamaged and must give two streams. A later refusal is then due to
  // the corruption and not to the clip itself.
  std::ifstream in(WriteClip("good.avi", 2, true), std::ios::binary);
  std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  AviLayout layout;
  bool readPastEnd = false;
  EXPECT_EQ(ParseBytes(bytes, &layout, &readPastEnd), S_OK);
  EXPECT_EQ(layout.streams.size(), 2u);
  return bytes;
}

// Gives the offset of the first match, or the vector's size when there is none. The headers come
// before the movie data, so a header tag is found there first. Callers that copy over the result
// directly need the tag to be present.
size_t Find(const std::vector<uint8_t>& bytes, const char* fourcc) {
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (std::memcmp(bytes.data() + i, fourcc, 4) == 0) return i;
  return bytes.size();
}

// One way to damage a good clip; corrupt changes the bytes in place and name becomes the test's
// suffix.
struct Malformed {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> corrupt;
};

class AviMalformedTest : public testing::TestWithParam<Malformed> {};

TEST_P(AviMalformedTest, IsRefusedWithoutReadingPastTheEnd) {
  std::vector<uint8_t> bytes = ClipBytes();
  GetParam().corrupt(bytes);
  bool readPastEnd = false;
  AviLayout layout;
  // The damage must be reported as a malformed file and be noticed from the sizes, before a read
  // is tried beyond the end. The streams must be empty even where the headers were sound and the
  // fault lies in the movie data.
  EXPECT_EQ(ParseBytes(bytes, &layout, &readPastEnd), kAviMalformed);
  EXPECT_FALSE(readPastEnd);
  EXPECT_TRUE(layout.streams.empty());
}

// Does nothing when the four bytes do not fit, so a tag that Find did not locate causes no write
// past the vector.
void SetLE32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  if (at + 4 <= bytes.size()) StoreLE32(bytes.data() + at, value);
}

// In RIFF a chunk is a tag, a 32-bit size and its data, while a list is "LIST", a size and then
// its type. So the size stands 4 bytes after a chunk's tag (strh, strf, 00db) but 4 bytes before a
// list's type (hdrl, movi). A list size of 2 is too small even for the 4-byte type it has to
// cover. Renaming strh to JUNK leaves strf without the stream header it needs in front of it.
INSTANTIATE_TEST_SUITE_P(
    Files, AviMalformedTest,
    testing::Values(
        Malformed{"Empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        Malformed{"NotRiff", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        Malformed{"NotAvi", [](std::vector<uint8_t>& b) { b[8] = 'W'; }},
        Malformed{"Truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
        Malformed{"RiffLongerThanFile", [](std::vector<uint8_t>& b) { SetLE32At(b, 4, 0xFFFFFFF0u); }},
        Malformed{"HeaderListPastRiff",
                  [](std::vector<uint8_t>& b) { SetLE32At(b, Find(b, "hdrl") - 4, 0x7FFFFFF0u); }},
        Malformed{"StreamHeaderTooShort",
                  [](std::vector<uint8_t>& b) { SetLE32At(b, Find(b, "strh") + 4, 8); }},
        Malformed{"FormatPastItsList",
                  [](std::vector<uint8_t>& b) { SetLE32At(b, Find(b, "strf") + 4, 0x10000); }},
        Malformed{"FormatBeforeHeader",
                  [](std::vector<uint8_t>& b) { std::memcpy(b.data() + Find(b, "strh"), "JUNK", 4); }},
        Malformed{"ChunkPastMovie",
                  [](std::vector<uint8_t>& b) { SetLE32At(b, Find(b, "00db") + 4, 0x00FFFFFFu); }},
        Malformed{"ListSizeBelowItsType",
                  [](std::vector<uint8_t>& b) { SetLE32At(b, Find(b, "movi") - 4, 2); }},
        Malformed{"NoMovie",
                  [](std::vector<uint8_t>& b) { std::memcpy(b.data() + Find(b, "movi"), "xxxx", 4); }},
        Malformed{"NoStreams",
                  [](std::vector<uint8_t>& b) {
                    // The clip has one strl list for pictures and one for sound. Once the first is
                    // renamed, the same search finds the second.
                    const size_t at = Find(b, "strl");
                    std::memcpy(b.data() + at, "xxxx", 4);
                    std::memcpy(b.data() + Find(b, "strl"), "xxxx", 4);
                  }}),
    [](const testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

TEST_F(AviTest, MalformedClipFailsTheConnection) {
  std::vector<uint8_t> bytes = ClipBytes();
  // Claims a picture of 16777215 bytes in a clip of roughly 120 KB. This is the damage of the
  // ChunkPastMovie case, here sent through the real filters and not straight to the parser.
  SetLE32At(bytes, Find(bytes, "00db") + 4, 0x00FFFFFFu);
  const std::string path = (Folder() / "bad.avi").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<ComPtr<IPin>> outputs;
  EXPECT_EQ(OpenClip(path, &outputs), kAviMalformed);
  EXPECT_TRUE(outputs.empty());
}

}  // namespace
