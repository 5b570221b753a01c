// What controls persist through: a memory stream behaves as the platform's (reads stop quietly
// at the end, seeks may pass it and writes there fill the gap), values written to a stream read
// back exactly and a damaged stream is refused, and a property bag answers PARAM names in any
// case and converts its text to the type the control asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/PropertyBag.h"
#include "platform/com/Stream.h"

using namespace platform;

namespace {

TEST(MemoryStream, ReadsStopAtTheEndAndWritesPastItFillWithZeros) {
  ComPtr<MemoryStream> stream = MemoryStream::Create({1, 2, 3});
  ASSERT_TRUE(stream);
  uint8_t buffer[8] = {};
  // Starts at a value no read here can give, so the checks below show that the count was really
  // written.
  uint32_t count = 99;
  ASSERT_EQ(stream->Read(buffer, 8, &count), S_OK);
  EXPECT_EQ(count, 3u);
  // At the end a read still succeeds, and only the count of 0 tells the caller to stop. A loop
  // that waits for a failure code would not end.
  ASSERT_EQ(stream->Read(buffer, 8, &count), S_OK);
  EXPECT_EQ(count, 0u);

  uint64_t position = 0;
  // 3 - 4 would be one byte before the start, which is refused; only positions past the end are
  // allowed.
  EXPECT_EQ(stream->Seek(-4, STREAM_SEEK_END, &position), STG_E_INVALIDFUNCTION);
  // 3 + 2 = 5. The two bytes in between become part of the stream only with the write that
  // follows.
  ASSERT_EQ(stream->Seek(2, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position, 5u);
  const uint8_t tail[] = {9, 8};
  ASSERT_EQ(stream->Write(tail, 2, &count), S_OK);
  EXPECT_EQ(stream->Bytes(), (std::vector<uint8_t>{1, 2, 3, 0, 0, 9, 8}));
  // The write ended at 5 + 2 = 7, so three back is 4: the second filled zero, followed by the 9.
  ASSERT_EQ(stream->Seek(-3, STREAM_SEEK_CUR, &position), S_OK);
  ASSERT_EQ(stream->Read(buffer, 2, &count), S_OK);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 9);

  ASSERT_EQ(stream->SetSize(2), S_OK);
  EXPECT_EQ(stream->Bytes(), (std::vector<uint8_t>{1, 2}));
  ComPtr<IStream> asStream;
  EXPECT_EQ(stream.As(&asStream), S_OK);
}

TEST(MemoryStream, ValuesReadBackExactlyAndADamagedStreamIsRefused) {
  ComPtr<MemoryStream> stream = MemoryStream::Create();
  // An odd number of bytes with a zero inside: it survives only if the byte length is stored,
  // since neither a terminator nor a count of 16-bit characters describes it.
  const char odd[] = {'a', 0, 'b'};
  OwnedBstr bytes(SysAllocStringByteLen(odd, 3));
  VARIANT buffer;
  VariantInit(&buffer);
  buffer.vt = VT_BSTR;
  // Borrowed from bytes, which frees it; buffer itself is never cleared.
  buffer.bstrVal = bytes.Get();
  VARIANT shortNumber;
  VariantInit(&shortNumber);
  shortNumber.vt = VT_I2;
  shortNumber.iVal = -2;
  const Variant values[] = {Variant("Opti\xC3\xB6ns \xF0\x9F\x8E\xA5"), Variant(-123456), Variant(),
                            Variant("")};
  for (const Variant& value : values) ASSERT_EQ(WriteVariantToStream(stream.Get(), *value.Get()), S_OK);
  ASSERT_EQ(WriteVariantToStream(stream.Get(), buffer), S_OK);
  ASSERT_EQ(WriteVariantToStream(stream.Get(), shortNumber), S_OK);
  // Little-endian on the medium: the text's type, byte count and first character.
  const std::vector<uint8_t> written = stream->Bytes();
  // Two bytes of type, four of length, then the text. The length counts UTF-16 bytes without a
  // terminator: eight single units up to the space and a surrogate pair for the last character
  // make 10 units, or 20 bytes.
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 8),
            (std::vector<uint8_t>{VT_BSTR, 0, 20, 0, 0, 0, 'O', 0}));

  // Values are read back in the order they were written, one straight after another, so a reader
  // that took too few or too many bytes would spoil all that follow.
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  for (const Variant& value : values) {
    Variant read;
    ASSERT_EQ(ReadVariantFromStream(stream.Get(), read.Get()), S_OK);
    ASSERT_EQ(read.Type(), value.Type());
    if (value.Type() == VT_BSTR) {
      EXPECT_EQ(Utf8FromBstr(read.Get()->bstrVal), Utf8FromBstr(value.Get()->bstrVal));
    }
    if (value.Type() == VT_I4) {
      EXPECT_EQ(read.Get()->lVal, -123456);
    }
  }
  Variant read;
  // The two values written after the list come next: first the three raw bytes, then the short.
  ASSERT_EQ(ReadVariantFromStream(stream.Get(), read.Get()), S_OK);
  ASSERT_EQ(SysStringByteLen(read.Get()->bstrVal), 3u);
  EXPECT_EQ(0, std::memcmp(read.Get()->bstrVal, odd, 3));
  ASSERT_EQ(ReadVariantFromStream(stream.Get(), read.Get()), S_OK);
  EXPECT_EQ(read.Get()->iVal, -2);

  // Cut short, an unknown type, and a length beyond any sane text.
  const std::vector<std::vector<uint8_t>> damaged = {
      {VT_BSTR, 0, 10, 0, 0, 0, 'a', 0},    {VT_I4, 0, 1, 2}, {VT_BSTR}, {0x11, 0x20},
      {VT_BSTR, 0, 0xFF, 0xFF, 0xFF, 0x7F},
  };
  // Matched to damaged by index. In order: 10 bytes promised but 2 present, half of a four-byte
  // number, half of a type field, the unknown type 0x2011, and a promised length of 0x7FFFFFFF
  // with nothing behind it.
  const HRESULT expected[] = {STG_E_READFAULT, STG_E_READFAULT, STG_E_READFAULT, DISP_E_BADVARTYPE,
                              STG_E_READFAULT};
  for (size_t i = 0; i < damaged.size(); ++i) {
    ComPtr<MemoryStream> bad = MemoryStream::Create(damaged[i]);
    Variant value(5);
    EXPECT_EQ(ReadVariantFromStream(bad.Get(), value.Get()), expected[i]) << i;
  }
}

TEST(PropertyBag, NamesInAnyCaseAndTextConvertedToTheTypeAsked) {
  ComPtr<MemoryPropertyBag> bag = MemoryPropertyBag::Create();
  ASSERT_TRUE(bag);
  ASSERT_EQ(bag->SetText("BufferTime", "2500"), S_OK);
  ASSERT_EQ(bag->SetText("src", "rvvp://host/clip"), S_OK);
  ASSERT_EQ(bag->SetText("buffertime", "3000"), S_OK);  // the same name: replaced, keeps its place
  ASSERT_EQ(bag->SetText("mode", "fast"), S_OK);
  EXPECT_EQ(bag->Names(), (std::vector<std::string>{"BufferTime", "src", "mode"}));

  VARIANT number;
  VariantInit(&number);
  // The type set before the call is the type asked for, so the stored text "3000" comes back as a
  // number.
  number.vt = VT_I4;
  ASSERT_EQ(bag->Read(u"BUFFERTIME", &number, nullptr), S_OK);
  EXPECT_EQ(number.lVal, 3000);
  Variant asStored;
  // An empty variant asks for no particular type and gets the text as it was stored.
  ASSERT_EQ(bag->Read(u"SRC", asStored.Get(), nullptr), S_OK);
  EXPECT_EQ(Utf8FromBstr(asStored.Get()->bstrVal), "rvvp://host/clip");

  VARIANT wrong;
  VariantInit(&wrong);
  wrong.vt = VT_I4;
  // "fast" is not a number. This code differs from the one for an absent name, so a control can
  // tell a bad value from a parameter that was not given.
  EXPECT_EQ(bag->Read(u"mode", &wrong, nullptr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(bag->Read(u"Channel", &wrong, nullptr), E_INVALIDARG);

  Variant written(42);
  ASSERT_EQ(bag->Write(u"Bandwidth", written.Get()), S_OK);
  Variant text;
  text.Get()->vt = VT_BSTR;
  // Only the type matters as input. The null string makes the variant valid before the call, with
  // nothing in it to free.
  text.Get()->bstrVal = nullptr;
  ASSERT_EQ(bag->Read(u"bandwidth", text.Get(), nullptr), S_OK);
  // The bag was given a number under "Bandwidth" and is asked for text under "bandwidth": both the
  // name and the type are matched on reading.
  EXPECT_EQ(Utf8FromBstr(text.Get()->bstrVal), "42");
}

}  // namespace
