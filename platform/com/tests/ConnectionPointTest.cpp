// Events from a control to its hosts' sinks: a sink must answer the event interface to be
// advised, every advised sink gets each event with its arguments as a method call, a sink may
// leave while an event runs, and the sinks' references go with their connections.
#include <gtest/gtest.h>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/testing/RecordingSink.h"

using namespace platform;
using platform::Testing::RecordingSink;

namespace {

// {3C3F0814-919B-41DE-AAFC-03BB4E66F9F3}
constexpr IID kEvents = {0x3C3F0814, 0x919B, 0x41DE, {0xAA, 0xFC, 0x03, 0xBB, 0x4E, 0x66, 0xF9, 0xF3}};
// {05CC5F84-D9B1-492F-AF42-A1412FEF0479}
constexpr IID kOtherEvents = {0x05CC5F84, 0xD9B1, 0x492F, {0xAF, 0x42, 0xA1, 0x41, 0x2F, 0xEF, 0x04, 0x79}};

// An object with one outgoing event interface.
class Source final : public CUnknown, public IConnectionPointContainer {
 public:
  Source() : CUnknown(nullptr, nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IConnectionPointContainer)
      return GetInterface(static_cast<IConnectionPointContainer*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    *point = nullptr;
    if (iid != kEvents) return CONNECT_E_NOCONNECTION;
    return GetInterface(&m_point, reinterpret_cast<void**>(point));
  }
  ConnectionPoint& Point() { return m_point; }

 private:
  ConnectionPoint m_point{GetOwner(), this, kEvents};
};

ComPtr<Source> MakeSource() { return ComPtr<Source>(new Source()); }

// A sink that unadvises itself from its first event.
class LeavingSink final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kEvents) return GetInterface(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    ++events;
    left = point->Unadvise(cookie);
    return S_OK;
  }

  IConnectionPoint* point = nullptr;
  uint32_t cookie = 0;
  int events = 0;
  HRESULT left = E_FAIL;
  ULONG references = 1;
};

TEST(ConnectionPoint, AdvisedSinksGetEachEventAsAMethodCall) {
  ComPtr<Source> source = MakeSource();
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(source->FindConnectionPoint(kOtherEvents, point.Out()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(source->FindConnectionPoint(kEvents, point.Out()), S_OK);
  IID iid{};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, kEvents);

  RecordingSink first(kEvents), second(kEvents), stranger(kOtherEvents);
  uint32_t cookies[3] = {};
  EXPECT_EQ(point->Advise(&stranger, &cookies[2]), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookies[2], 0u);
  EXPECT_EQ(stranger.References(), 1);
  ASSERT_EQ(point->Advise(&first, &cookies[0]), S_OK);
  ASSERT_EQ(point->Advise(&second, &cookies[1]), S_OK);
  EXPECT_NE(cookies[0], 0u);
  EXPECT_NE(cookies[0], cookies[1]);
  EXPECT_EQ(first.References(), 2);

  second.SetResult(S_FALSE);
  Variant state(5);
  EXPECT_EQ(source->Point().Fire(1, {state.Get()}), S_FALSE);  // the last sink's answer
  for (RecordingSink* sink : {&first, &second}) {
    const auto calls = sink->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 1);
    EXPECT_EQ(calls[0].flags, DISPATCH_METHOD);
    ASSERT_EQ(calls[0].arguments.size(), 1u);
    EXPECT_EQ(calls[0].arguments[0].Type(), VT_I4);
    EXPECT_EQ(calls[0].arguments[0].Get()->lVal, 5);
  }

  ASSERT_EQ(point->Unadvise(cookies[0]), S_OK);
  EXPECT_EQ(point->Unadvise(cookies[0]), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(first.References(), 1);
  source->Point().Fire(1, {state.Get()});
  EXPECT_EQ(first.Calls().size(), 1u);
  EXPECT_EQ(second.Calls().size(), 2u);

  // Closing the object lets go of every sink.
  point.Reset();
  source.Reset();
  EXPECT_EQ(second.References(), 1);
}

TEST(ConnectionPoint, ASinkMayLeaveWhileTheEventRuns) {
  LeavingSink leaving;
  RecordingSink staying(kEvents);  // outlives the source, which holds it until the end
  ComPtr<Source> source = MakeSource();
  leaving.point = &source->Point();
  uint32_t cookie = 0;
  ASSERT_EQ(source->Point().Advise(&leaving, &leaving.cookie), S_OK);
  ASSERT_EQ(source->Point().Advise(&staying, &cookie), S_OK);

  source->Point().Fire(1, {});
  EXPECT_EQ(leaving.left, S_OK);
  EXPECT_EQ(staying.Calls().size(), 1u);  // the event still reached the sink after it
  source->Point().Fire(1, {});
  EXPECT_EQ(leaving.events, 1);
  EXPECT_EQ(staying.Calls().size(), 2u);
  EXPECT_EQ(leaving.references, 1u);
}

}  // namespace
