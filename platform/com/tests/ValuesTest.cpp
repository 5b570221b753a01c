// BSTR and VARIANT as dispatch calls, events and persistence pass them: text converts with
// UTF-8 both ways, a BSTR carries any bytes by its length, and a VARIANT owns its text and holds
// a reference to its interface.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/Dispatch.h"
#include "platform/com/testing/RecordingSink.h"

using namespace platform;

namespace {

TEST(Bstr, TextRoundTripsThroughUtf8AndNullIsEmpty) {
  const std::string text = "caf\xC3\xA9 \xF0\x9F\x8E\xA5 \"ch\"";
  OwnedBstr wide(text);
  ASSERT_NE(wide.Get(), nullptr);
  EXPECT_EQ(SysStringLen(wide.Get()), 12u);  // the non-basic character takes two units
  EXPECT_EQ(SysStringByteLen(wide.Get()), 24u);
  EXPECT_EQ(wide.Get()[SysStringLen(wide.Get())], u'\0');
  EXPECT_EQ(wide.Utf8(), text);

  EXPECT_EQ(Utf8FromBstr(nullptr), "");
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  OwnedBstr empty("");
  ASSERT_NE(empty.Get(), nullptr);  // an empty BSTR is a real one
  EXPECT_EQ(SysStringLen(empty.Get()), 0u);
}

TEST(Bstr, ByteBufferKeepsZerosAndAnOddLength) {
  const char bytes[] = {0x00, 0x05, 'h', 'e', 0x00, 'l', 'o'};
  OwnedBstr buffer(SysAllocStringByteLen(bytes, sizeof bytes));
  ASSERT_NE(buffer.Get(), nullptr);
  EXPECT_EQ(SysStringByteLen(buffer.Get()), 7u);
  EXPECT_EQ(SysStringLen(buffer.Get()), 3u);
  EXPECT_EQ(std::memcmp(buffer.Get(), bytes, sizeof bytes), 0);
  // Zero-filled when no bytes are given, and always followed by a zero character.
  OwnedBstr zeros(SysAllocStringByteLen(nullptr, 3));
  const auto* raw = reinterpret_cast<const uint8_t*>(zeros.Get());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(raw[i], 0) << i;
}

TEST(Variant, CopyDuplicatesTextAndInterfacesAreCountedUntilCleared) {
  Variant text("options");
  Variant copy(text);
  ASSERT_EQ(copy.Type(), VT_BSTR);
  EXPECT_NE(copy.Get()->bstrVal, text.Get()->bstrVal);  // a copy of its own, freed on its own
  EXPECT_EQ(Utf8FromBstr(copy.Get()->bstrVal), "options");

  platform::Testing::RecordingSink sink;
  {
    Variant held(static_cast<IDispatch*>(&sink));
    Variant again(held);
    EXPECT_EQ(sink.References(), 3);
    EXPECT_EQ(VariantClear(held.Get()), S_OK);
    EXPECT_EQ(held.Type(), VT_EMPTY);
    EXPECT_EQ(sink.References(), 2);
  }
  EXPECT_EQ(sink.References(), 1);

  VARIANT unknownType;
  VariantInit(&unknownType);
  unknownType.vt = 0x2003;  // an array of 32-bit numbers: not a kind this layer holds
  EXPECT_EQ(VariantCopy(copy.Get(), &unknownType), DISP_E_BADVARTYPE);
  EXPECT_EQ(copy.Type(), VT_BSTR);
}

TEST(Variant, ChangeTypeConvertsBetweenNumbersAndText) {
  struct Case {
    const char* text;
    VARTYPE type;
    HRESULT result;
    int32_t number;
  };
  const Case cases[] = {
      {"42", VT_I4, S_OK, 42},
      {" -7 ", VT_I4, S_OK, -7},
      {"2147483647", VT_I4, S_OK, 2147483647},
      {"2147483648", VT_I4, DISP_E_OVERFLOW, 0},
      {"32768", VT_I2, DISP_E_OVERFLOW, 0},
      {"-32768", VT_I2, S_OK, -32768},
      {"", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"12abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"four", VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    Variant source(c.text);
    Variant target(99);
    EXPECT_EQ(VariantChangeType(target.Get(), source.Get(), c.type), c.result) << c.text;
    if (c.result == S_OK) {
      EXPECT_EQ(target.Type(), c.type) << c.text;
      EXPECT_EQ(c.type == VT_I4 ? target.Get()->lVal : target.Get()->iVal, c.number) << c.text;
    } else {
      EXPECT_EQ(target.Get()->lVal, 99) << c.text << ": unchanged on failure";
    }
  }

  Variant number(-15);
  EXPECT_EQ(VariantChangeType(number.Get(), number.Get(), VT_BSTR), S_OK);  // in place
  EXPECT_EQ(Utf8FromBstr(number.Get()->bstrVal), "-15");
  Variant empty;
  Variant text;
  EXPECT_EQ(VariantChangeType(text.Get(), empty.Get(), VT_BSTR), S_OK);
  EXPECT_EQ(Utf8FromBstr(text.Get()->bstrVal), "");
}

}  // namespace
