// Calls by dispatch id from a member table, as hosts drive controls: arguments arrive in the
// order they were declared although DISPPARAMS hold them reversed, text crosses as BSTR and
// reaches the member as UTF-8, and every malformed call gets the platform's answer.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/Dispatch.h"

using namespace platform;

namespace {

// An object with a text property, a read-only number and a method of three arguments.
class Control final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  // The tests keep this object on the stack, so nothing is counted and the two answers are fixed;
  // Release never reports 0.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
    // Names and calls are resolved from the same kMembers table, so an id returned here is one
    // that Invoke below accepts.
    return IdsFromTable<Control>(kMembers, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 uint32_t* argErr) override {
    // The interface id goes along because it is checked too: the tests expect a refusal for
    // IID_IDispatch where IID_NULL belongs. The locale and the exception record are not used.
    return InvokeFromTable<Control>(*this, kMembers, id, iid, flags, params, result, argErr);
  }

  std::string options;
  std::string lastCall;

 private:
  static HRESULT GetOptions(Control& self, VARIANT* result) { return SetTextResult(result, self.options); }
  static HRESULT PutOptions(Control& self, const DispatchArguments& args) {
    return args.Text(0, &self.options);
  }
  static HRESULT GetCount(Control&, VARIANT* result) {
    result->vt = VT_I4;
    result->lVal = 7;
    return S_OK;
  }
  // Combine(BSTR name, long number, short code) -> "name/number/code"
  static HRESULT Combine(Control& self, const DispatchArguments& args, VARIANT* result) {
    std::string name;
    int32_t number = 0;
    int16_t code = 0;
    // Indexes count in declared order, not in rgvarg order. Each conversion runs only if the one
    // before it succeeded, and lastCall is written after all three, so a refused call leaves it as
    // it was.
    HRESULT hr = args.Text(0, &name);
    if (SUCCEEDED(hr)) hr = args.Int(1, &number);
    if (SUCCEEDED(hr)) hr = args.Short(2, &code);
    if (FAILED(hr)) return hr;
    self.lastCall = name + "/" + std::to_string(number) + "/" + std::to_string(code);
    return SetTextResult(result, self.lastCall);
  }

  // The handlers that are set decide what a member allows. Count has no put, which makes it
  // read-only, and neither property has a method, so a plain method call of one is answered with
  // DISP_E_MEMBERNOTFOUND.
  static constexpr DispatchMember<Control> kMembers[] = {
      {.id = 1, .name = "Options", .get = GetOptions, .put = PutOptions},
      {.id = 2, .name = "Combine", .arguments = 3, .method = Combine},
      {.id = 3, .name = "Count", .get = GetCount},
  };
};

TEST(Dispatch, MethodArgumentsArriveInDeclaredOrder) {
  Control control;
  // Built by hand as a host does: the last argument first.
  VARIANT reversed[3];
  for (VARIANT& v : reversed) VariantInit(&v);
  reversed[0].vt = VT_I2;
  reversed[0].iVal = -3;
  reversed[1].vt = VT_I4;
  reversed[1].lVal = 40;
  OwnedBstr name("cam");
  reversed[2].vt = VT_BSTR;
  // The variant only borrows the string. OwnedBstr frees it, so the array must not be cleared and
  // name must outlive the call.
  reversed[2].bstrVal = name.Get();
  DISPPARAMS params{reversed, nullptr, 3, 0};
  Variant result;
  ASSERT_EQ(control.Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Out(), nullptr,
                           nullptr),
            S_OK);
  // With three arguments, declared index i sits at rgvarg[2 - i]: "cam" comes from reversed[2], 40
  // from reversed[1] and -3 from reversed[0].
  EXPECT_EQ(Utf8FromBstr(result.Get()->bstrVal), "cam/40/-3");

  // The caller's helper reverses them the same way; numbers given as text are converted.
  Variant first("n\xC3\xA4me"), second("12"), third(5);
  // The list is written in declared order here. The text "12" becomes the long 12, and the VT_I4
  // value 5 is narrowed to the short that Combine reads.
  ASSERT_EQ(DispatchMethod(&control, 2, {first.Get(), second.Get(), third.Get()}, result.Out()), S_OK);
  EXPECT_EQ(control.lastCall, "n\xC3\xA4me/12/5");
}

TEST(Dispatch, PropertyPutAndGetCarryText) {
  Control control;
  // Quotes, a two-byte and a three-byte UTF-8 character: a conversion that went byte by byte would
  // not bring this text back unchanged.
  const std::string text = "user=\"J\xC3\xBCrgen\" ch=\"\xE2\x82\xAC\" ";
  // The temporary Variant lives until the end of this full expression, so its string is valid for
  // the whole call.
  ASSERT_EQ(DispatchPut(&control, 1, *Variant(text).Get()), S_OK);
  EXPECT_EQ(control.options, text);
  Variant got;
  ASSERT_EQ(DispatchGet(&control, 1, got.Out()), S_OK);
  ASSERT_EQ(got.Type(), VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(got.Get()->bstrVal), text);
  ASSERT_EQ(DispatchGet(&control, 3, got.Out()), S_OK);
  EXPECT_EQ(got.Get()->lVal, 7);
}

TEST(Dispatch, MalformedCallsGetThePlatformAnswers) {
  Control control;
  Variant text("x"), number(1), word("word");
  // A plain struct copy that shares the string with text, which stays the owner; one is never
  // cleared.
  VARIANT one = *text.Get();
  DISPID putId = DISPID_PROPERTYPUT;
  DISPID otherId = 5;
  DISPPARAMS noArgs{nullptr, nullptr, 0, 0};
  DISPPARAMS oneArg{&one, nullptr, 1, 0};
  // A property put passes the new value as an argument named DISPID_PROPERTYPUT. The named
  // argument is also counted in cArgs, hence 1 and 1.
  DISPPARAMS namedPut{&one, &putId, 1, 1};
  DISPPARAMS namedOther{&one, &otherId, 1, 1};
  struct Case {
    const char* what;
    DISPID id;
    uint16_t flags;
    DISPPARAMS* params;
    HRESULT expected;
  };
  // Each row expects one particular code, even where two would fit: the last call has both an
  // argument too many for a get and a named one, and the named argument decides the answer.
  const Case cases[] = {
      {"unknown id", 9, DISPATCH_METHOD, &noArgs, DISP_E_MEMBERNOTFOUND},
      {"put of a read-only property", 3, DISPATCH_PROPERTYPUT, &namedPut, DISP_E_MEMBERNOTFOUND},
      {"method call of a property", 1, DISPATCH_METHOD, &noArgs, DISP_E_MEMBERNOTFOUND},
      {"put without its named argument", 1, DISPATCH_PROPERTYPUT, &oneArg, DISP_E_PARAMNOTFOUND},
      {"put with another named argument", 1, DISPATCH_PROPERTYPUT, &namedOther, DISP_E_PARAMNOTFOUND},
      {"get with an argument", 1, DISPATCH_PROPERTYGET, &oneArg, DISP_E_BADPARAMCOUNT},
      {"method with too few arguments", 2, DISPATCH_METHOD, &oneArg, DISP_E_BADPARAMCOUNT},
      {"get with a named argument", 3, DISPATCH_PROPERTYGET, &namedOther, DISP_E_NONAMEDARGS},
  };
  for (const Case& c : cases) {
    Variant result;
    EXPECT_EQ(control.Invoke(c.id, IID_NULL, LOCALE_USER_DEFAULT, c.flags, c.params, result.Out(), nullptr,
                             nullptr),
              c.expected)
        << c.what;
  }
  // A script asking for "method or property" gets the property.
  Variant result;
  EXPECT_EQ(control.Invoke(3, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &noArgs, result.Out(),
                           nullptr, nullptr),
            S_OK);
  EXPECT_EQ(
      control.Invoke(3, IID_IDispatch, 0, DISPATCH_PROPERTYGET, &noArgs, result.Out(), nullptr, nullptr),
      DISP_E_UNKNOWNINTERFACE);

  // The second argument ("word", rgvarg index 1) is not a number.
  uint32_t argErr = 99;
  // Reversed order again: "x" is the name, "word" the number and 1 the code. The name converts,
  // then the number fails. The reported index counts in rgvarg, 3 - 1 - 1 = 1, which for the
  // middle of three arguments equals the declared index.
  VARIANT args[3] = {*number.Get(), *word.Get(), *text.Get()};
  DISPPARAMS three{args, nullptr, 3, 0};
  EXPECT_EQ(control.Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &three, result.Out(), nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 1u);
  // Combine returned at the failed conversion, before it reached the assignment.
  EXPECT_EQ(control.lastCall, "");
}

TEST(Dispatch, NamesAreFoundInAnyCase) {
  Control control;
  std::u16string options = u"oPTIONS", combine = u"COMBINE", missing = u"Optionz", parameter = u"name";
  // GetIDsOfNames takes pointers to non-const characters, so the names are kept in mutable strings
  // and not passed as literals.
  OLECHAR* one[] = {options.data()};
  DISPID ids[2] = {0, 0};
  ASSERT_EQ(control.GetIDsOfNames(IID_NULL, one, 1, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 1);
  OLECHAR* unknown[] = {missing.data()};
  EXPECT_EQ(control.GetIDsOfNames(IID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  // The member is found; its parameters have no names.
  OLECHAR* withParameter[] = {combine.data(), parameter.data()};
  // The first name is the member and those after it are its parameters, with one id written for
  // each. One unknown name fails the call, yet the member's own id is still filled in.
  EXPECT_EQ(control.GetIDsOfNames(IID_NULL, withParameter, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

}  // namespace
