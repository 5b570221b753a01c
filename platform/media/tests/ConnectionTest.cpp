// Pins, allocators and samples as filters rely on them: which type two pins agree on (the input
// pin's preferences first, a refusal by S_FALSE, a partial type narrowing the choice), what
// a failed connection leaves, an allocator's buffers and a sample's times and flags.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/testing/ReturnsWithin.h"
#include "platform/core/testing/ScopedTestSetting.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "platform/media/InputPin.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "platform/media/MemAllocator.h"
#include "platform/media/OutputPin.h"

using namespace platform;

namespace {

// How long a test waits for a blocked request to come back before it fails.
constexpr uint32_t kSafetyMs = 30000;
// A wait limit for buffer requests that does not run out while the test waits.
constexpr uint32_t kNeverMs = 120000;

// Builds a complete type: major type, subtype, format type and a format block. The picture is 8 by
// 8 and the other header fields stay zero, since the pins here compare subtypes and not sizes. A
// type with no format type counts as partial, which is how the tests tell the two kinds apart.
CMediaType VideoType(const GUID& subtype) {
  CMediaType type(MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.bmiHeader.biWidth = 8;
  info.bmiHeader.biHeight = 8;
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  return type;
}

// Compares by GUID value. An empty list matches nothing, so a pin built with one refuses every
// subtype.
bool Listed(const std::vector<GUID>& list, const GUID& subtype) {
  return std::find(list.begin(), list.end(), subtype) != list.end();
}

// An output pin offering video subtypes, accepting any of them.
class OfferingPin final : public CBaseOutputPin {
 public:
  OfferingPin(CBaseFilter* filter, CriticalSection* lock, std::vector<GUID> offered)
      : CBaseOutputPin("out", filter, lock, nullptr, u"Out"), m_offered(std::move(offered)) {}
  // Refuses with S_FALSE, which is a success code. The connecting code therefore has to compare
  // with S_OK, because SUCCEEDED would take the refusal for consent.
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->majortype == MEDIATYPE_Video && Listed(m_offered, type->subtype) ? S_OK : S_FALSE;
  }
  // Lists the types in the order given to the constructor; one position past the last answers
  // VFW_S_NO_MORE_ITEMS, which ends the walk. The sign is tested before the cast, since -1 as a
  // size_t would be a huge position and pass for the end of the list.
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (static_cast<size_t>(position) >= m_offered.size()) return VFW_S_NO_MORE_ITEMS;
    *type = VideoType(m_offered[static_cast<size_t>(position)]);
    return S_OK;
  }
  // Asks for one buffer of 64 bytes and returns the allocator's own answer, so a refusal by the
  // allocator fails the decision too.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
    if (failBuffers) return E_FAIL;
    // Starts from the properties passed in, so the alignment and prefix stay as they were
    // requested while count and size are replaced.
    ALLOCATOR_PROPERTIES wanted = *properties, actual{};
    wanted.cBuffers = 1;
    wanted.cbBuffer = 64;
    return allocator->SetProperties(&wanted, &actual);
  }
  // Set before Connect, it makes the connection break off at its buffers although both pins accept
  // the type.
  bool failBuffers = false;

 private:
  std::vector<GUID> m_offered;
};

// An input pin with types it prefers (offered in its enumeration) and types it accepts.
class AcceptingPin final : public CBaseInputPin {
 public:
  // The two lists are independent: a preferred type need not be accepted, and an accepted one need
  // not be preferred. The tests use this to tell who proposed a type from who agreed to it.
  AcceptingPin(CBaseFilter* filter, CriticalSection* lock, std::vector<GUID> preferred,
               std::vector<GUID> accepted)
      : CBaseInputPin("in", filter, lock, nullptr, u"In"),
        m_preferred(std::move(preferred)),
        m_accepted(std::move(accepted)) {}
  // Looks at the subtype alone, unlike OfferingPin, which also requires the video major type.
  HRESULT CheckMediaType(const CMediaType* type) override {
    ++checks;
    return Listed(m_accepted, type->subtype) ? S_OK : S_FALSE;
  }
  // With no preferences, position 0 already answers VFW_S_NO_MORE_ITEMS, which leaves the
  // proposals to the output pin.
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (static_cast<size_t>(position) >= m_preferred.size()) return VFW_S_NO_MORE_ITEMS;
    *type = VideoType(m_preferred[static_cast<size_t>(position)]);
    return S_OK;
  }
  int checks = 0;

 private:
  std::vector<GUID> m_preferred;
  std::vector<GUID> m_accepted;
};

// A filter whose one pin is a direct member, so the pin lives exactly as long as the filter. Tests
// hold the filter in a ComPtr and use its pin by address.
template <class Pin>
class OnePinFilter final : public CBaseFilter {
 public:
  // Puts the filter and its lock in front of the arguments for the pin. They are passed on as
  // lvalues, so the pin's by-value vectors are copies and the caller's lists stay intact.
  template <class... Args>
  explicit OnePinFilter(Args&&... args)
      : CBaseFilter("filter", nullptr, &m_lock, GUID_NULL), pin(this, &m_lock, args...) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
  // Shared by the filter and its pin. It is declared before the pin, so it is constructed before
  // the pin and destroyed after it.
  CriticalSection m_lock;
  Pin pin;
};

using Source = OnePinFilter<OfferingPin>;
using Sink = OnePinFilter<AcceptingPin>;

// One row of the table. The field agreed is null in rows that expect a failure, and the test
// dereferences it after a success and not otherwise.
struct Negotiation {
  const char* name;
  std::vector<GUID> offered;
  std::vector<GUID> preferred;
  std::vector<GUID> accepted;
  const GUID* partialSubtype;  // a partial type naming only video and this subtype
  HRESULT expected;
  const GUID* agreed;
};

// References, so &RGB and &YUY in the table are the addresses of the shared GUID constants and
// stay valid for the whole run.
const GUID& RGB = MEDIASUBTYPE_RGB24;
const GUID& YUY = MEDIASUBTYPE_YUY2;

class NegotiationTest : public testing::TestWithParam<Negotiation> {};

TEST_P(NegotiationTest, AgreesOnTheTypeBothPinsAccept) {
  const Negotiation& c = GetParam();
  ComPtr<Source> source(new Source(c.offered));
  ComPtr<Sink> sink(new Sink(c.preferred, c.accepted));
  CMediaType partial(MEDIATYPE_Video);
  // Major type and subtype without a format type keep this type partial: it limits the candidates
  // but cannot itself be the connection's type.
  if (c.partialSubtype != nullptr) partial.SetSubtype(c.partialSubtype);

  const HRESULT hr = source->pin.Connect(&sink->pin, c.partialSubtype != nullptr ? &partial : nullptr);

  EXPECT_EQ(hr, c.expected);
  // One condition covers both outcomes: after a success both pins are connected, and after a
  // failure neither may be left half connected.
  EXPECT_EQ(source->pin.IsConnected(), SUCCEEDED(hr));
  EXPECT_EQ(sink->pin.IsConnected(), SUCCEEDED(hr));
  if (SUCCEEDED(hr)) {
    EXPECT_EQ(source->pin.CurrentMediaType().subtype, *c.agreed);
    EXPECT_EQ(sink->pin.CurrentMediaType().subtype, *c.agreed);
    // Each end is disconnected by itself, because in DirectShow a pin's Disconnect drops its own
    // side and leaves the peer's state alone.
    source->pin.Disconnect();
    sink->pin.Disconnect();
  }
}

// In InputPreferenceFirst the source lists RGB first and the sink accepts it, yet the sink's
// preferred YUY wins. In NothingInCommon the source refuses the sink's YUY and the sink refuses
// the source's RGB. In PartialTypeNarrows both pins would take RGB, but the partial type rules it
// out and YUY is agreed.
INSTANTIATE_TEST_SUITE_P(
    Table, NegotiationTest,
    testing::Values(
        Negotiation{"OfferAccepted", {RGB}, {}, {RGB}, nullptr, S_OK, &RGB},
        Negotiation{"InputPreferenceFirst", {RGB, YUY}, {YUY}, {RGB, YUY}, nullptr, S_OK, &YUY},
        Negotiation{"RefusalBySFalseSkipsToNext", {RGB, YUY}, {}, {YUY}, nullptr, S_OK, &YUY},
        Negotiation{"NothingInCommon", {RGB}, {YUY}, {YUY}, nullptr, VFW_E_NO_ACCEPTABLE_TYPES, nullptr},
        Negotiation{"PartialTypeNarrows", {RGB, YUY}, {}, {RGB, YUY}, &YUY, S_OK, &YUY},
        Negotiation{"PartialTypeNoneLeft", {RGB}, {}, {RGB}, &YUY, VFW_E_NO_ACCEPTABLE_TYPES, nullptr}),
    [](const testing::TestParamInfo<Negotiation>& info) { return std::string(info.param.name); });

// Both pins could agree on YUY, so a fallback to their lists would succeed. The complete RGB type
// must instead be tried alone and fail, with VFW_E_TYPE_NOT_ACCEPTED rather than the code for an
// exhausted list.
TEST(ConnectionTest, CompleteTypeIsTheOnlyOneTried) {
  ComPtr<Source> source(new Source(std::vector<GUID>{RGB, YUY}));
  ComPtr<Sink> sink(new Sink(std::vector<GUID>{}, std::vector<GUID>{YUY}));
  const CMediaType complete = VideoType(RGB);
  EXPECT_EQ(source->pin.Connect(&sink->pin, &complete), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_FALSE(source->pin.IsConnected());
}

// The steps build on each other: the refused direction leaves the source free for the real
// connection, and the later refusals need that connection in place.
TEST(ConnectionTest, StateAndDirectionRulesRefuse) {
  ComPtr<Source> source(new Source(std::vector<GUID>{RGB}));
  ComPtr<Source> other(new Source(std::vector<GUID>{RGB}));
  ComPtr<Sink> sink(new Sink(std::vector<GUID>{}, std::vector<GUID>{RGB}));
  EXPECT_EQ(source->pin.Connect(&other->pin, nullptr), VFW_E_INVALID_DIRECTION);
  EXPECT_FALSE(other->pin.IsConnected());

  ASSERT_EQ(source->pin.Connect(&sink->pin, nullptr), S_OK);
  EXPECT_EQ(source->pin.Connect(&sink->pin, nullptr), VFW_E_ALREADY_CONNECTED);
  ComPtr<IPin> peer;
  EXPECT_EQ(sink->pin.ConnectedTo(peer.Out()), S_OK);
  // The sink must report the very pin that connected to it. The cast gives the pin's IPin address,
  // which is what ConnectedTo hands out.
  EXPECT_EQ(peer.Get(), static_cast<IPin*>(&source->pin));

  ASSERT_EQ(source->Pause(), S_OK);
  // A pin may be disconnected only while its filter is stopped; pausing the source is enough to
  // refuse it, and the connection survives until the Stop below.
  EXPECT_EQ(source->pin.Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(source->Stop(), S_OK);
  EXPECT_EQ(source->pin.Disconnect(), S_OK);
  // Disconnecting a pin that has no peer is no error: it answers S_FALSE, a success code.
  EXPECT_EQ(source->pin.Disconnect(), S_FALSE);
  sink->pin.Disconnect();
  AM_MEDIA_TYPE none;
  EXPECT_EQ(source->pin.ConnectionMediaType(&none), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(source->pin.ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
}

// RGB suits both pins, so the failure comes from the buffer decision. By then a type has been
// found, and the sink as well as the source has to be back in its unconnected state.
TEST(ConnectionTest, FailedBufferDecisionLeavesBothPinsUnconnected) {
  ComPtr<Source> source(new Source(std::vector<GUID>{RGB}));
  ComPtr<Sink> sink(new Sink(std::vector<GUID>{}, std::vector<GUID>{RGB}));
  source->pin.failBuffers = true;
  EXPECT_TRUE(FAILED(source->pin.Connect(&sink->pin, nullptr)));
  EXPECT_FALSE(source->pin.IsConnected());
  EXPECT_FALSE(sink->pin.IsConnected());
}

// Gives each test a fresh, uncommitted allocator with one buffer of 100 bytes, alignment 1 and no
// prefix. With a single buffer, one held sample leaves nothing for the next request, which the
// waiting and timeout tests depend on.
class AllocatorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CMemAllocator::Create(IID_IMemAllocator, allocator.OutVoid()), S_OK);
    ALLOCATOR_PROPERTIES wanted{1, 100, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&wanted, &actual), S_OK);
  }
  ComPtr<IMemAllocator> allocator;
};

TEST_F(AllocatorTest, DecommitWakesABlockedBufferRequest) {
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

  // The start values differ from the expected results (VFW_E_NOT_COMMITTED here, S_OK for the
  // decommit), so a step that did not run shows up as a failure.
  HRESULT blocked = S_OK;
  HRESULT decommitted = E_FAIL;
  IMediaSample* second = nullptr;
  std::atomic<bool> returned{false};
  // Decommitted once the request waits for a buffer. The request's own limit outlasts the test:
  // should the decommit not wake it, the held sample's return does, after the test's bound.
  const platform::Testing::ScopedTestSetting limit(&CMemAllocator::SetBufferWaitLimitForTesting, kNeverMs);
  const bool woke = platform::Testing::ReturnsWithin(
      kSafetyMs,
      [&] {
        blocked = allocator->GetBuffer(&second, nullptr, nullptr, 0);
        // Set once GetBuffer has returned, so the last step below leaves the held sample alone
        // when the decommit did its work.
        returned = true;
      },
      [&] { decommitted = allocator->Decommit(); },
      [&] {
        if (returned) return;
        // Frees the one buffer so that a request still waiting can finish. The pointer is cleared
        // because the sample is no longer this test's to use.
        held->Release();
        held = nullptr;
      });
  // The request gets a real sample if the buffer was returned to it. It is released before the
  // assertion below, which would leave the test.
  if (second != nullptr) second->Release();
  EXPECT_EQ(decommitted, S_OK);
  ASSERT_TRUE(woke) << "the decommit did not wake the blocked request";
  EXPECT_EQ(blocked, VFW_E_NOT_COMMITTED);

  // The sample still out stays usable and goes when it comes back.
  BYTE* data = nullptr;
  EXPECT_EQ(held->GetPointer(&data), S_OK);
  // Byte 99 is the last of the 100, so the write reaches the end of a buffer that must outlive the
  // decommit while its sample is out.
  data[99] = 1;
  held->Release();
}

TEST_F(AllocatorTest, BuffersFollowTheCommitState) {
  IMediaSample* sample = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(allocator->Commit(), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  IMediaSample* none = nullptr;
  // With the one buffer out, AM_GBF_NOWAIT answers VFW_E_TIMEOUT at once instead of waiting for
  // its return.
  EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  ALLOCATOR_PROPERTIES wanted{2, 10, 1, 0}, actual{};
  EXPECT_EQ(allocator->SetProperties(&wanted, &actual), VFW_E_ALREADY_COMMITTED);
  sample->Release();
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  sample->Release();
  // The decommit has to come first: on a committed allocator SetProperties answers
  // VFW_E_ALREADY_COMMITTED, as above, and the alignment of 3, no power of two, would go
  // unnoticed.
  ASSERT_EQ(allocator->Decommit(), S_OK);
  wanted.cbAlign = 3;
  EXPECT_EQ(allocator->SetProperties(&wanted, &actual), VFW_E_BADALIGN);
}

TEST_F(AllocatorTest, BoundedWaitAnswersTimeout) {
  // Requests without AM_GBF_NOWAIT now give up after 30 ms, so the second request below waits that
  // long for the held buffer and then answers VFW_E_TIMEOUT.
  CMemAllocator::SetBufferWaitLimitForTesting(30);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  IMediaSample* second = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, 0), VFW_E_TIMEOUT);
  // The limit is set through a static function and is not tied to this test's allocator, so it is
  // put back here. The check above is an EXPECT, so a failure there still reaches this line.
  CMemAllocator::SetBufferWaitLimitForTesting(0);
  held->Release();
}

TEST_F(AllocatorTest, SampleTimesFlagsLengthAndType) {
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME start = 0, stop = 0;
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  const REFERENCE_TIME ten = 10;
  sample->SetTime(&ten, nullptr);
  // VFW_S_NO_STOP_TIME is a success code: the start is valid and the stop is filled in as start
  // plus one, here 10 + 1 = 11.
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(stop, 11);
  LONGLONG mediaStart = 0, mediaStop = 0;
  // Media times are kept apart from the sample's times, so setting the latter leaves these unset.
  EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);

  // One byte more than the buffer holds is refused, and the length stays at its initial value, the
  // full 100 bytes.
  EXPECT_EQ(sample->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample->GetActualDataLength(), 100);
  // The flags are answered as S_OK for set and S_FALSE for clear. S_OK is 0, so using the result
  // as a truth value would invert it.
  EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
  sample->SetDiscontinuity(TRUE);
  sample->SetPreroll(TRUE);
  EXPECT_EQ(sample->IsDiscontinuity(), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
  const CMediaType changed = VideoType(YUY);
  sample->SetMediaType(&changed);
  ASSERT_EQ(sample->GetMediaType(&type), S_OK);
  EXPECT_EQ(type->subtype, YUY);
  // GetMediaType hands out an allocated type that the caller owns and frees with DeleteMediaType.
  DeleteMediaType(type);
  sample->Release();

  // A buffer handed out again carries nothing of its last use.
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  // The allocator has one buffer, so this is the sample used above. Its start time, both flags and
  // its type were set before the release, so each answer here shows that the value was cleared.
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
  EXPECT_EQ(sample->IsPreroll(), S_FALSE);
  EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
  sample->Release();
}

}  // namespace
