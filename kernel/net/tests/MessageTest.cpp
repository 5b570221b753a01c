// Message bodies byte for byte: each class's fields in order, lengths big-endian, and the
// reader's refusals of short bodies.
#include <gtest/gtest.h>

#include <string>

#include "kernel/net/Message.h"

using namespace ZPRKernel;

namespace {
std::string Bytes(const Buffer& b) {
  // Built with an explicit length, because bodies hold NUL bytes that would end a C string.
  return std::string(reinterpret_cast<const char*>(b.GetBytes()), b.GetLength());
}
std::string Encode(const Message& m) { return Bytes(*Message::WriteBody(m)); }
Buffer BufferOf(const std::string& bytes) {
  Buffer b;
  b.Append(static_cast<uint32_t>(bytes.size()), bytes.data());
  return b;
}
const std::string kNul(1, '\0');
}  // namespace

// A string field is a 4-byte length, high byte first, then the text without a terminator: "a" and
// "" take 4 + 1 + 4 = 9 bytes. The expected literals state their sizes because they contain NULs,
// and "\x01" stands apart from "a" because the escape would otherwise take in the a as a hex
// digit.
TEST(Message, GoldenBodies) {
  EXPECT_EQ(Encode(PropertyMessage("a", "")), std::string("\0\0\0\x01"
                                                          "a"
                                                          "\0\0\0\0",
                                                          9));
  Buffer data = BufferOf("xyz");
  // The code is a single byte ahead of the counted data: 1 + 4 + 3 = 8.
  EXPECT_EQ(Encode(AsyncMessage(0, data)), std::string("\0\0\0\0\x03xyz", 8));
  // The result code is written as attribute text; retval="0" with its closing space is 11 bytes,
  // hence 0x0b.
  EXPECT_EQ(Encode(AttributesMessage(0)), std::string("\0\0\0\x0b"
                                                      "retval=\"0\" ",
                                                      15));
  EXPECT_EQ(Encode(CallMessage("Login", "u=\"a\" ")), std::string("\0\0\0\x05Login\0\0\0\x06u=\"a\" ", 19));
  EXPECT_EQ(Message::WriteBody(AttributesMessage())->GetCapacity(), 256u);

  // An IntField writes its value low byte first, unlike the lengths in front of strings and data.
  IntField little;
  little.m_Value = 0x01020304;
  Buffer out;
  little.Write(out);
  EXPECT_EQ(Bytes(out), "\x04\x03\x02\x01");
}

TEST(Message, BodiesReadBackIntoTheirClass) {
  CallMessage call("GetViewer", "ch=\"x\" ");
  CallMessage readCall;
  ASSERT_EQ(Message::ReadBody(readCall, *Message::WriteBody(call)), 0);
  EXPECT_STREQ(readCall.GetMethod().GetBuffer(), "GetViewer");
  EXPECT_STREQ(readCall.GetArguments().GetBuffer(), "ch=\"x\" ");

  AttributesMessage attributes(-5);
  // Set after construction, so the body must be written from the current attributes and not just
  // from the code given to the constructor.
  attributes.GetAttributes().Set("LoginID", "17");
  AttributesMessage readAttributes;
  ASSERT_EQ(Message::ReadBody(readAttributes, *Message::WriteBody(attributes)), 0);
  EXPECT_EQ(readAttributes.GetAttributes().GetInt("retval", 0), -5);
  EXPECT_STREQ(readAttributes.GetAttributes().Get("LoginID", "").GetBuffer(), "17");

  AsyncMessage async;
  // One code byte, a length of 2 and the two data bytes, 7 in all.
  ASSERT_EQ(Message::ReadBody(async, BufferOf(std::string("\xfe\0\0\0\x02hi", 7))), 0);
  EXPECT_EQ(async.GetCode(), kAsyncConnected);
  EXPECT_EQ(Bytes(async.GetData()), "hi");

  AttributesMessage copy;
  copy.CopyFrom(attributes);
  // The copy has both the text and the parsed attributes, with retval ahead of the pair added
  // later and a space after each pair.
  EXPECT_STREQ(copy.GetText().GetBuffer(), "retval=\"-5\" LoginID=\"17\" ");
  EXPECT_EQ(copy.GetAttributes().GetCount(), 2u);
  PropertyMessage property("objectid", "ZPRChannel");
  PropertyMessage propertyCopy;
  propertyCopy.CopyFrom(property);
  EXPECT_STREQ(propertyCopy.GetValue().GetBuffer(), "ZPRChannel");
}

TEST(Message, ShortLongAndOddBodies) {
  struct Case {
    const char* what;
    std::string body;
    int result;
  };
  // Two whole fields, 4 + 1 and 4 + 2 bytes; the cases below cut or extend this body.
  const std::string full(
      "\0\0\0\x01"
      "a"
      "\0\0\0\x02"
      "bc",
      11);
  // A body is refused with -2 when any field is incomplete, while bytes after the last field are
  // ignored. The huge length guards the bounds check against wrapping: in 32 bits 4 + 0xffffffff
  // is 3, which would seem to fit this 5-byte body.
  const Case cases[] = {
      {"complete", full, 0},
      {"one byte short", full.substr(0, 10), -2},
      {"extra bytes", full + "zz", 0},
      {"empty", "", -2},
      {"length only", std::string("\0\0\0\x01", 4), -2},
      {"huge length", std::string("\xff\xff\xff\xff", 4) + "a", -2},
  };
  for (const Case& c : cases) {
    PropertyMessage m;
    EXPECT_EQ(Message::ReadBody(m, BufferOf(c.body)), c.result) << c.what;
  }
  // A NUL inside a string keeps the text before it; the next field starts after all L bytes.
  PropertyMessage m;
  ASSERT_EQ(Message::ReadBody(m, BufferOf(std::string("\0\0\0\x03"
                                                      "a\0b"
                                                      "\0\0\0\x01"
                                                      "c",
                                                      12))),
            0);
  EXPECT_STREQ(m.GetName().GetBuffer(), "a");
  EXPECT_STREQ(m.GetValue().GetBuffer(), "c");
  // A malformed attribute text keeps the pairs before the fault.
  AttributesMessage a;
  // The length of 10 matches the text, so the body itself is complete and reads as 0. Only the
  // second pair lacks its closing quote, which leaves a="1" as the one attribute.
  ASSERT_EQ(Message::ReadBody(a, BufferOf(std::string("\0\0\0\x0a"
                                                      "a=\"1\" b=\"2",
                                                      14))),
            0);
  EXPECT_EQ(a.GetAttributes().GetCount(), 1u);
}

TEST(Message, TypeTableNamesTheClass) {
  // Runs past both ends of the valid range 1 to 14, so that -1, 0, 15 and 16 show that an unknown
  // type gives null.
  for (int type = -1; type <= 16; ++type) {
    std::unique_ptr<Message> m = CreateMessageForType(type);
    if (type < 1 || type > 14) {
      EXPECT_EQ(m, nullptr) << type;
      continue;
    }
    ASSERT_NE(m, nullptr) << type;
    // The three conditions here and below leave each valid type with exactly one class: seven with
    // attributes, four with a property, one call and two async. Testing every cast for every type
    // also shows that none of these classes passes for another.
    const bool attributes =
        type == 1 || type == 2 || type == 8 || type == 9 || type == 11 || type == 13 || type == 14;
    const bool property = type >= 3 && type <= 6;
    EXPECT_EQ(dynamic_cast<AttributesMessage*>(m.get()) != nullptr, attributes) << type;
    EXPECT_EQ(dynamic_cast<PropertyMessage*>(m.get()) != nullptr, property) << type;
    EXPECT_EQ(dynamic_cast<CallMessage*>(m.get()) != nullptr, type == 7) << type;
    EXPECT_EQ(dynamic_cast<AsyncMessage*>(m.get()) != nullptr, type == 10 || type == 12) << type;
  }
}
