// The capture renderers as the capture ticks see them: samples pushed by a scripted source through
// a running graph, pictures and sound fetched through the frame interfaces.
#include <gtest/gtest.h>

#include <cstring>

#include "Capture/PgRenderer/PgRenderer.h"
#include "platform/com/Runtime.h"
#include "platform/media/GraphInterfaces.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/testing/ScriptedSource.h"
#include "shared/Memory.h"

using namespace platform::Testing;

namespace Capture {
namespace {

using namespace platform;

// Limits each single wait for a graph event, not the length of a whole run.
constexpr uint32_t kWaitMs = 5000;

// A stored picture whose byte at row r, column c is (r * 7 + c) & 0xFF, rows padded to 4 bytes.
std::vector<BYTE> StoredPicture(int width, int rows) {
  // Rounds the row up to a multiple of 4 bytes: width 162 gives 486 pixel bytes and a stride of
  // 488, while width 160 gives 480 for both.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  // Padding bytes keep 0xEE, since the loops write the pattern over pixel bytes only.
  std::vector<BYTE> bytes(stride * static_cast<size_t>(rows), 0xEE);
  for (int r = 0; r < rows; ++r)
    for (size_t c = 0; c < static_cast<size_t>(width) * 3; ++c)
      bytes[r * stride + c] = static_cast<BYTE>((r * 7 + c) & 0xFF);
  return bytes;
}

// Without a type the sample carries no format of its own, so the one agreed at connection stays in
// force. An empty vector makes a sample with no data bytes.
ScriptedSample Sample(std::vector<BYTE> data, std::optional<CMediaType> type = std::nullopt) {
  ScriptedSample sample;
  sample.data = std::move(data);
  sample.type = std::move(type);
  return sample;
}

// The sample size is fixed at 16 bits, so a test can differ from the accepted format in channels
// or rate alone.
CMediaType SoundType(WORD channels, DWORD rate) {
  WAVEFORMATEX format = PcmFormat(rate, channels, 16);
  CMediaType type;
  CreateAudioMediaType(&format, &type, TRUE);
  return type;
}

// Play fills the members and the fetch helpers read them, so a fetch needs a Play before it. Each
// Play makes a new renderer, graph and source.
class RendererTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    // Play sets control only once a connection has succeeded, so it is still null when a test made
    // none. Streaming ends here before the graph is let go.
    if (control) control->Stop();
    graph.Reset();
    CoUninitialize();
  }

  // Makes the renderer, connects a source with the script to it in a graph without a clock, runs
  // it and waits until the stream has ended. False when the connection is refused.
  bool Play(bool video, const CMediaType& type, std::vector<ScriptedSample> script) {
    // Starts as a failure, so the check below passes only if the creation function really writes
    // S_OK.
    HRESULT hr = E_FAIL;
    // The creation functions return an object that already has one reference; Adopt takes that one
    // over.
    renderer = ComPtr<IUnknown>::Adopt(video ? VideoCreateInstance(nullptr, &hr)
                                             : AudioCreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(SUCCEEDED(renderer->QueryInterface(IID_IBaseFilter, filter.OutVoid())));
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.OutVoid()),
              S_OK);
    // With no reference clock there is nothing to time samples against, so the script need not be
    // held to presentation times. This has to be set before Run.
    ComPtr<IMediaFilter> timing;
    graph.As(&timing);
    timing->SetSyncSource(nullptr);
    source = CScriptedSource::Make(type, std::move(script));
    graph->AddFilter(source.Get(), u"Source");
    graph->AddFilter(filter.Get(), u"Renderer");
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.Out());
    ComPtr<IPin> input;
    // The renderer has exactly one pin, so the first one enumerated is its input. The count
    // pointer may be null because only one pin is asked for.
    pins->Next(1, input.Out(), nullptr);
    // Returns before control is assigned and before Run, so after a refusal there is no running
    // stream to fetch from.
    if (FAILED(graph->Connect(source->Output(), input.Get()))) return false;
    graph.As(&control);
    ComPtr<IMediaEvent> events;
    graph.As(&events);
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    // Other events may arrive before the completion, so they are drained and their parameters
    // freed. A timeout records a failure yet returns true, which keeps false for a refused
    // connection. The graph is left running: a test that plays again after a success stops control
    // first.
    for (;;) {
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (FAILED(events->GetEvent(&code, &p1, &p2, kWaitMs))) {
        ADD_FAILURE() << "no end of stream";
        return true;
      }
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE) return true;
    }
  }

  HRESULT FetchVideo(std::vector<BYTE>* picture, uint16_t* width, uint16_t* height, int force,
                     uint32_t* lastId) {
    ComPtr<IVCapFCustom> custom;
    renderer->QueryInterface(IID_IVCapFCustom, custom.OutVoid());
    uint8_t* frame = nullptr;
    int64_t time = -1;
    const HRESULT hr = custom->get_Frame(&frame, width, height, force, lastId, &time);
    // Rows come unpadded, so the size is simply width x height x 3, for example 384 bytes for 16 x
    // 8. The copy must precede the free, and picture stays as it was unless the result is S_OK.
    if (hr == S_OK) picture->assign(frame, frame + static_cast<size_t>(*width) * *height * 3);
    Shared::MemFree(frame);
    return hr;
  }

  HRESULT FetchSound(std::vector<BYTE>* sound) {
    ComPtr<IACapFCustom> custom;
    renderer->QueryInterface(IID_IACapFCustom, custom.OutVoid());
    uint8_t* block = nullptr;
    uint32_t size = 0;
    // The time pointer is left null here, whereas the size is needed to know how much to copy.
    const HRESULT hr = custom->get_Frame(&block, &size, nullptr);
    if (hr == S_OK) sound->assign(block, block + size);
    Shared::MemFree(block);
    return hr;
  }

  ComPtr<IUnknown> renderer;
  ComPtr<IBaseFilter> filter;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<CScriptedSource> source;
};

// Pictures come out top-down, rows packed to width x 3 bytes, whatever the stored row order
// and padding.
TEST_F(RendererTest, PicturesAreHandedOutTopDownWithoutRowPadding) {
  struct Case {
    int width;
    int height;  // negative: stored top-down
    size_t bytes;
  };
  // The sizes count pixel bytes only: 160 x 3 x 120 = 57600 and 162 x 3 x 120 = 58320. The 162
  // cases store two padding bytes per row, which would make 58560 if they were handed out.
  for (const Case& c : {Case{160, 120, 57600}, Case{162, 120, 58320}, Case{162, -120, 58320}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const int rows = std::abs(c.height);
    ASSERT_TRUE(Play(true, MakeRgb24VideoType(c.width, c.height, 0), {Sample(StoredPicture(c.width, rows))}));
    std::vector<BYTE> picture;
    uint16_t width = 0, height = 0;
    ASSERT_EQ(FetchVideo(&picture, &width, &height, 1, nullptr), S_OK);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, rows);
    ASSERT_EQ(picture.size(), c.bytes);
    const size_t rowBytes = static_cast<size_t>(c.width) * 3;
    // The first and last byte of the first and last row are enough to show a flip or a shift. For
    // 162 x 120, row 0 is stored row 119, whose first byte is 119 x 7 = 833, or 65 after the mask.
    // For the height of -120 it is stored row 0, with first byte 0.
    for (int r : {0, rows - 1}) {
      const int stored = c.height > 0 ? rows - 1 - r : r;
      for (size_t col : {size_t{0}, rowBytes - 1})
        EXPECT_EQ(picture[r * rowBytes + col], static_cast<BYTE>((stored * 7 + col) & 0xFF)) << "row " << r;
    }
    // The next case replaces the graph, so this one has to stop streaming first.
    control->Stop();
  }
}

TEST_F(RendererTest, FrameIdsHandOutEachPictureOnceUnlessForced) {
  // The empty script ends the stream without any sample, so there is no picture newer than id 0.
  ASSERT_TRUE(Play(true, MakeRgb24VideoType(16, 8, 0), {}));
  std::vector<BYTE> picture;
  uint16_t width = 0, height = 0;
  uint32_t last = 0;
  EXPECT_EQ(FetchVideo(&picture, &width, &height, 0, &last), S_FALSE) << "before the first sample";

  control->Stop();
  // A new renderer counts its pictures from the start, and last is still 0 because nothing was
  // handed out, so the first picture gets id 1.
  ASSERT_TRUE(Play(true, MakeRgb24VideoType(16, 8, 0), {Sample(StoredPicture(16, 8))}));
  EXPECT_EQ(FetchVideo(&picture, &width, &height, 0, &last), S_OK);
  EXPECT_EQ(last, 1u);
  EXPECT_EQ(FetchVideo(&picture, &width, &height, 0, &last), S_FALSE);
  EXPECT_EQ(FetchVideo(&picture, &width, &height, 1, &last), S_OK) << "forced: the same picture again";
}

// A sample's own type changes the size; a type of another subtype, and a sample shorter than the
// size needs, keep the picture there is.
TEST_F(RendererTest, SampleTypesChangeTheSizeOnlyWhenUsable) {
  CMediaType larger = MakeRgb24VideoType(32, 16, 0);
  CMediaType yuv = MakeRgb24VideoType(8, 8, 0);
  // Only the subtype changes; the format block still describes 8 x 8, so a fetched width of 8
  // would show that the refused type had been taken.
  yuv.subtype = MEDIASUBTYPE_YUY2;
  // After the second sample a picture needs 32 x 16 x 3 = 1536 bytes, far more than these 10.
  std::vector<BYTE> shortSample(10, 1);
  ASSERT_TRUE(Play(true, MakeRgb24VideoType(16, 8, 0),
                   {Sample(StoredPicture(16, 8)), Sample(StoredPicture(32, 16), larger),
                    Sample(StoredPicture(8, 8), yuv), Sample(shortSample), Sample({})}));
  std::vector<BYTE> picture;
  uint16_t width = 0, height = 0;
  uint32_t last = 0;
  ASSERT_EQ(FetchVideo(&picture, &width, &height, 0, &last), S_OK);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(last, 2u) << "the refused, short and empty samples stored nothing";
}

TEST_F(RendererTest, ConnectionsOutsideTheAcceptedFormatsAreRefused) {
  // Each of the two sound types is wrong in one field only, channels here and rate in the next.
  EXPECT_FALSE(Play(false, SoundType(2, 8000), {}));
  EXPECT_FALSE(Play(false, SoundType(1, 11025), {}));
  // One pixel over the limit in width, with a height well inside it, so the width alone causes the
  // refusal.
  CMediaType huge = MakeRgb24VideoType(kMaxPictureSide + 1, 10, 0);
  EXPECT_FALSE(Play(true, huge, {}));
  // The accepted format goes through the same helper, which shows that the refusals come from the
  // formats and not from the setup.
  EXPECT_TRUE(Play(false, SoundType(1, 8000), {}));
}

TEST_F(RendererTest, SoundCollectsUntilTheFetchAndDropsTheBacklogOnOverflow) {
  std::vector<ScriptedSample> script;
  // 500-byte samples start an 80000-byte buffer; the 161st overflows it and starts anew.
  for (int i = 0; i < 161; ++i) script.push_back(Sample(std::vector<BYTE>(500, static_cast<BYTE>(i))));
  ASSERT_TRUE(Play(false, SoundType(1, 8000), std::move(script)));
  std::vector<BYTE> sound;
  ASSERT_EQ(FetchSound(&sound), S_OK);
  // The buffer is sized from the 2000-byte minimum, 40 x 2000 = 80000, which 160 samples of 500
  // fill exactly. The next one discards that whole backlog, not just its oldest part, and only its
  // own 500 bytes of value 160 remain.
  ASSERT_EQ(sound.size(), 500u);
  EXPECT_EQ(sound[0], 160);
  EXPECT_EQ(FetchSound(&sound), S_FALSE) << "nothing new since the fetch";
}

TEST_F(RendererTest, SoundFetchReturnsEverythingReceived) {
  ASSERT_TRUE(Play(false, SoundType(1, 8000),
                   {Sample(std::vector<BYTE>(300, 1)), Sample(std::vector<BYTE>(200, 2)), Sample({})}));
  std::vector<BYTE> sound;
  ASSERT_EQ(FetchSound(&sound), S_OK);
  ASSERT_EQ(sound.size(), 500u);
  // Indexes 299 and 300 are the two sides of the seam between the samples, so they show arrival
  // order without a gap. The empty third sample adds nothing and clears nothing.
  EXPECT_EQ(sound[299], 1);
  EXPECT_EQ(sound[300], 2);
}

TEST_F(RendererTest, FiltersAnswerTheirFrameInterfaceAndOnePin) {
  HRESULT hr = E_FAIL;
  ComPtr<IUnknown> video = ComPtr<IUnknown>::Adopt(VideoCreateInstance(nullptr, &hr));
  ComPtr<IUnknown> audio = ComPtr<IUnknown>::Adopt(AudioCreateInstance(nullptr, &hr));
  ComPtr<IVCapFCustom> videoFrames;
  ComPtr<IACapFCustom> audioFrames;
  EXPECT_EQ(video->QueryInterface(IID_IVCapFCustom, videoFrames.OutVoid()), S_OK);
  EXPECT_NE(video->QueryInterface(IID_IACapFCustom, audioFrames.OutVoid()), S_OK);
  EXPECT_EQ(audio->QueryInterface(IID_IACapFCustom, audioFrames.OutVoid()), S_OK);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(audio->QueryInterface(IID_IBaseFilter, filter.OutVoid()), S_OK);
  // Zeroed first, so the comparison can match only if GetClassID fills it in.
  CLSID clsid{};
  filter->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_PgRendererVideo) << "both variants report the one class id";
  ComPtr<IPin> pin;
  EXPECT_EQ(filter->FindPin(u"Audio", pin.Out()), S_OK);
  uint8_t* block = nullptr;
  // The size pointer is required even when a block pointer is given.
  EXPECT_EQ(audioFrames->get_Frame(&block, nullptr, nullptr), E_POINTER);
}

}  // namespace
}  // namespace Capture
