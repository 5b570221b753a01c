// The link cipher: Blowfish as published, used in 8-bit cipher feedback with the key's five
// bytes and its eight register bytes, checked against the block cipher itself as an oracle.
#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "pocketlite/Link/ClientProfile.h"
#include "pocketlite/Link/LinkKey.h"

using namespace PocketLite;

namespace {

// CFB-8 written straight from its definition over the block cipher.
std::vector<uint8_t> OracleEncipher(const LinkKey& key, std::vector<uint8_t> bytes) {
  BF_KEY schedule;
  BF_set_key(&schedule, kBlowfishKeyBytes, key.data());
  uint8_t shift[8];
  std::memcpy(shift, key.data() + kRegisterOffset, 8);
  for (uint8_t& b : bytes) {
    uint8_t out[8];
    BF_ecb_encrypt(shift, out, &schedule, BF_ENCRYPT);
    b ^= out[0];
    std::memmove(shift, shift + 1, 7);
    shift[7] = b;
  }
  return bytes;
}

std::vector<uint8_t> Sample(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t{7});
  return bytes;
}

}  // namespace

TEST(BlowfishStream, FirstByteMatchesThePublishedVectorForAFiveByteKey) {
  // The published variable-key test: key F0E1D2C3B4 enciphers FEDCBA9876543210 to B39E44481BDB1E6E,
  // so with that block as the register the first mask byte is B3.
  LinkKey key{0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  CBlowfishStream stream(key);
  uint8_t byte = 0;
  stream.Encipher(&byte, 1);
  EXPECT_EQ(byte, 0xB3);
}

TEST(BlowfishStream, EnciphersAsCfb8AndPiecesEqualTheWhole) {
  const LinkKey key = DefaultLinkKey();
  const std::vector<uint8_t> plain = Sample(3000);
  const std::vector<uint8_t> expected = OracleEncipher(key, plain);

  std::vector<uint8_t> whole = plain;
  CBlowfishStream(key).Encipher(whole.data(), whole.size());
  EXPECT_EQ(whole, expected);

  // Pieces of every size from 1 up, as a receiver gets them.
  std::vector<uint8_t> pieces = plain;
  CBlowfishStream sender(key);
  for (size_t at = 0, step = 1; at < pieces.size(); at += step, ++step)
    sender.Encipher(pieces.data() + at, std::min(step, pieces.size() - at));
  EXPECT_EQ(pieces, expected);

  std::vector<uint8_t> back = expected;
  CBlowfishStream receiver(key);
  receiver.Decipher(back.data(), 1000);
  receiver.Decipher(back.data() + 1000, 1024);
  receiver.Decipher(back.data() + 2024, back.size() - 2024);
  EXPECT_EQ(back, plain);
}

TEST(BlowfishStream, EveryConnectionStartsFromTheSameKeyAndRegister) {
  const LinkKey key = DefaultLinkKey();
  std::vector<uint8_t> first = Sample(40);
  std::vector<uint8_t> second = Sample(40);
  CBlowfishStream stream(key);
  stream.Encipher(first.data(), first.size());
  stream.ScheduleKey();  // a new connection's thread starts its stream over
  stream.Encipher(second.data(), second.size());
  EXPECT_EQ(first, second);

  // The register bytes count: another register, other bytes; the unused bytes 5 to 7 do not.
  LinkKey otherRegister = key;
  otherRegister[15] ^= 1;
  LinkKey otherUnused = key;
  otherUnused[6] ^= 0xFF;
  std::vector<uint8_t> a = Sample(40), b = Sample(40);
  CBlowfishStream(otherRegister).Encipher(a.data(), a.size());
  CBlowfishStream(otherUnused).Encipher(b.data(), b.size());
  EXPECT_NE(a, first);
  EXPECT_EQ(b, first);
}

TEST(LinkKey, TheSettingOverridesTheDefaultOnlyWhenWellFormed) {
  EXPECT_EQ(ReadLinkKeySetting(), DefaultLinkKey());
  LinkKey parsed{};
  const std::string hex = "00112233445566778899AABBCCDDEEFF";
  ASSERT_TRUE(ParseLinkKey("00112233445566778899aabbccddeeff", parsed));
  EXPECT_EQ(LinkKeyToHex(parsed), hex);

  const platform::AppProfile profile = ClientProfile();
  ASSERT_TRUE(profile.WriteString(kSettingsSection, kLinkKeySetting, hex));
  EXPECT_EQ(ReadLinkKeySetting(), parsed);
  for (const char* bad :
       {"00112233", "00112233445566778899AABBCCDDEEFG", "00112233445566778899AABBCCDDEEFF00"}) {
    ASSERT_TRUE(profile.WriteString(kSettingsSection, kLinkKeySetting, bad));
    EXPECT_EQ(ReadLinkKeySetting(), DefaultLinkKey()) << bad;
  }
}
