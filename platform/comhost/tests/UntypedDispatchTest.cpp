// An object called by dispatch id offers no type information and knows no names: a caller that
// asks for a member by name hears DISP_E_UNKNOWNNAME, with every id DISPID_UNKNOWN, whichever of
// the objects (event sink, page component) it asks.
#include <gtest/gtest.h>

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/comhost/UntypedDispatch.h"

using namespace platform;

namespace {

class Nameless final : public CUnknown, public UntypedDispatch<IDispatch> {
 public:
  Nameless() : CUnknown(nullptr, nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// Held as a COM object is: it deletes itself with its last reference.
class UntypedDispatchTest : public testing::Test {
 protected:
  Nameless& object = *new Nameless;
  const ComPtr<IDispatch> held{static_cast<IDispatch*>(&object)};
};

TEST_F(UntypedDispatchTest, NoTypeInformation) {
  uint32_t count = 7;
  EXPECT_EQ(object.GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(object.GetTypeInfoCount(nullptr), E_POINTER);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);  // any value but null
  EXPECT_EQ(object.GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), E_NOTIMPL);
  EXPECT_EQ(info, nullptr);
}

TEST_F(UntypedDispatchTest, EveryNameIsUnknown) {
  const OwnedBstr method("Connect"), parameter("address");
  OLECHAR* names[] = {method.Get(), parameter.Get()};
  DISPID ids[] = {5, 6};
  EXPECT_EQ(object.GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(object.GetIDsOfNames(IID_NULL, nullptr, 1, LOCALE_USER_DEFAULT, ids), E_INVALIDARG);

  // The call by name that a script host makes fails the same way.
  DISPID id = 0;
  EXPECT_EQ(DispatchIdOfName(&object, "Connect", &id), DISP_E_UNKNOWNNAME);
}

}  // namespace
