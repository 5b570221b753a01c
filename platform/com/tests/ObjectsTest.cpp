// The life of a component: one identity per object, reference counts that many threads change at
// once, aggregation where the outer object answers for the inner one, and the server lock count
// that live objects and LockServer hold.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/com/Unknown.h"

using namespace platform;

namespace {

// {E9585073-170C-4452-A53A-D674B9BF135A}
constexpr IID IID_IValue = {0xE9585073, 0x170C, 0x4452, {0xA5, 0x3A, 0xD6, 0x74, 0xB9, 0xBF, 0x13, 0x5A}};
// {8FEEC33D-B6AA-48D0-85B5-E805B7B4CB53}
constexpr IID IID_IName = {0x8FEEC33D, 0xB6AA, 0x48D0, {0x85, 0xB5, 0xE8, 0x05, 0xB7, 0xB4, 0xCB, 0x53}};

class IValue : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IValue;
  virtual int Value() = 0;
};

class IName : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IName;
  virtual const char* Name() = 0;
};

ModuleLockCount g_locks;

// The inner object: a value, may be aggregated.
class Inner final : public CUnknown, public IValue {
 public:
  explicit Inner(IUnknown* outer) : CUnknown(outer, &g_locks) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IValue) return GetInterface(static_cast<IValue*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  int Value() override { return 42; }
};

// The outer object: a name of its own, and the inner object's value through aggregation.
class Outer final : public CUnknown, public IName {
 public:
  Outer() : CUnknown(nullptr, &g_locks) {}
  ~Outer() override { m_inner.Reset(); }
  DECLARE_IUNKNOWN
  HRESULT Aggregate(IClassFactory* factory) {
    return factory->CreateInstance(GetOwner(), IID_IUnknown, m_inner.OutVoid());
  }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IName) return GetInterface(static_cast<IName*>(this), out);
    if (iid == IID_IValue && m_inner) return m_inner->QueryInterface(iid, out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  const char* Name() override { return "outer"; }

 private:
  ComPtr<IUnknown> m_inner;  // the inner object's non-delegating unknown
};

// Counts of a ComPtr's object without changing them.
ULONG CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

class Objects : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(g_locks.Count(), 0) << "an object of the test was not released"; }
};

TEST_F(Objects, OneIdentityAndUnknownInterfacesRefused) {
  ComPtr<IValue> value;
  ASSERT_EQ(CreateComObject<Inner>(nullptr, IID_IValue, value.OutVoid()), S_OK);
  ComPtr<IUnknown> first, second;
  ASSERT_EQ(value.As(&first), S_OK);
  ASSERT_EQ(first.As(&second), S_OK);
  EXPECT_EQ(first.Get(), second.Get());
  void* raw = &g_locks;
  EXPECT_EQ(value->QueryInterface(IID_IName, &raw), E_NOINTERFACE);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(value->QueryInterface(IID_IName, nullptr), E_POINTER);
  EXPECT_EQ(CountOf(value.Get()), 3u);
}

TEST_F(Objects, AggregatedObjectAnswersThroughItsOuter) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(ClassFactory::Create(CreateComObject<Inner>, &g_locks, IID_IClassFactory, factory.OutVoid()),
            S_OK);
  ComPtr<Outer> outer(new Outer());
  ComPtr<IUnknown> refused;
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IValue, refused.OutVoid()), CLASS_E_NOAGGREGATION);
  EXPECT_EQ((CreateComObject<Inner, false>(outer.Get(), IID_IUnknown, refused.OutVoid())),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(outer->Aggregate(factory.Get()), S_OK);
  EXPECT_EQ(g_locks.Count(), 2);

  ComPtr<IValue> value;
  ASSERT_EQ(outer.As(&value), S_OK);
  EXPECT_EQ(value->Value(), 42);
  // The inner object's interface is the outer object: same identity, same interfaces, same count.
  ComPtr<IUnknown> identity, outerIdentity;
  ASSERT_EQ(value.As(&identity), S_OK);
  ASSERT_EQ(outer.As(&outerIdentity), S_OK);
  EXPECT_EQ(identity.Get(), outerIdentity.Get());
  ComPtr<IName> name;
  ASSERT_EQ(value.As(&name), S_OK);
  EXPECT_STREQ(name->Name(), "outer");
  EXPECT_EQ(CountOf(value.Get()), CountOf(outer.Get()));

  // The last reference to the outer object, through whichever interface, frees both.
  outer.Reset();
  identity.Reset();
  outerIdentity.Reset();
  name.Reset();
  EXPECT_EQ(g_locks.Count(), 2);
  value.Reset();
  EXPECT_EQ(g_locks.Count(), 0);
}

TEST_F(Objects, CountsStayRightWhenManyThreadsShareAnObject) {
  ComPtr<IValue> value;
  ASSERT_EQ(CreateComObject<Inner>(nullptr, IID_IValue, value.OutVoid()), S_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([shared = value] {
      for (int i = 0; i < 20000; ++i) {
        ComPtr<IValue> copy(shared);
        copy->AddRef();
        copy->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(CountOf(value.Get()), 1u);
  EXPECT_EQ(g_locks.Count(), 1);
}

TEST_F(Objects, LiveObjectsAndServerLocksHoldTheServer) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(ClassFactory::Create(CreateComObject<Inner>, &g_locks, IID_IClassFactory, factory.OutVoid()),
            S_OK);
  EXPECT_EQ(g_locks.CanUnloadNow(), S_OK);  // a class factory alone does not hold it
  ASSERT_EQ(factory->LockServer(true), S_OK);
  EXPECT_EQ(g_locks.CanUnloadNow(), S_FALSE);
  ComPtr<IValue> value;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IValue, value.OutVoid()), S_OK);
  ASSERT_EQ(factory->LockServer(false), S_OK);
  EXPECT_EQ(g_locks.CanUnloadNow(), S_FALSE);
  value.Reset();
  EXPECT_EQ(g_locks.CanUnloadNow(), S_OK);
  // A failed creation leaves nothing behind.
  ComPtr<IName> name;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IName, name.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(g_locks.CanUnloadNow(), S_OK);
}

}  // namespace
