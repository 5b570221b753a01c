// The stream server's public key and the session cipher: which key blobs are taken, what an
// encipherment looks like to the holder of the private key, and the Blowfish schedule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/RsaKeyPair.h"
#include "transport/Packet/ByteOrder.h"
#include "transport/Packet/TextPairItem.h"
#include "transport/Sessions/Handshake/RsaPublicKey.h"
#include "transport/Sessions/Handshake/SessionCipher.h"

using namespace Transport;
using Bytes = std::vector<uint8_t>;

namespace {

// An odd 1024-bit modulus (SetKey checks size and form, not primality).
const std::string kModulus1024 = "C" + std::string(254, '1') + "3";
// 128 digits of 4 bits each give 512 bits; the leading C has its top bit set, so none are lost.
const std::string kModulus512 = "C" + std::string(126, '1') + "3";

// The pair is made at the first call and kept, so the blob a test loads and the private key it
// deciphers with belong together.
const Fakes::RsaKeyPair& SharedKeys() {
  static const Fakes::RsaKeyPair keys(1024);
  return keys;
}

}  // namespace

TEST(RsaPublicKey, TakesOnlySoundKeysFromWellFormedBlobs) {
  const Bytes good = Fakes::KeyBlob(kModulus1024, "10001");
  // An empty exponent leaves its two length bytes at the end of the blob. With 256 modulus digits
  // SetKey wants at least 260 bytes, and after the pop it gets 259.
  Bytes shortForE = Fakes::KeyBlob(kModulus1024, "");
  shortForE.pop_back();  // one byte of the e length left
  // The exponent length still says 5 but only 4 digits follow, so 6 bytes remain where 7 are
  // needed.
  Bytes shortE = Fakes::KeyBlob(kModulus1024, "10001");
  shortE.pop_back();

  // The refusals are spread over the stages of SetKey: lengths, digits, modulus size, exponent.
  // Each bad blob is sound in the stages before the one it is meant to fail, so the code returned
  // shows which check caught it.
  struct Case {
    const char* what;
    Bytes blob;
    int result;
  } cases[] = {
      {"1024-bit modulus, exponent 65537", good, 0},
      {"exponent 3", Fakes::KeyBlob(kModulus1024, "3"), 0},
      {"lower-case digits", Fakes::KeyBlob("c" + std::string(255, 'f'), "10001"), 0},
      {"512-bit modulus", Fakes::KeyBlob(kModulus512, "10001"), CRsaPublicKey::kModulusTooSmall},
      {"even exponent", Fakes::KeyBlob(kModulus1024, "10000"), CRsaPublicKey::kBadExponent},
      {"exponent 1", Fakes::KeyBlob(kModulus1024, "1"), CRsaPublicKey::kBadExponent},
      {"modulus not hexadecimal", Fakes::KeyBlob("G" + kModulus1024.substr(1), "10001"),
       CRsaPublicKey::kModulusNotHex},
      {"empty modulus", Fakes::KeyBlob("", "10001"), CRsaPublicKey::kModulusNotHex},
      {"signed exponent", Fakes::KeyBlob(kModulus1024, "-3"), CRsaPublicKey::kExponentNotHex},
      {"exponent with a blank", Fakes::KeyBlob(kModulus1024, "100 1"), CRsaPublicKey::kExponentNotHex},
      {"n length beyond the blob", {0x01, 0x00, 'A', 'B'}, CRsaPublicKey::kShortForModulus},
      {"no room for the e length", shortForE, CRsaPublicKey::kShortForModulus},
      {"e shorter than its length", shortE, CRsaPublicKey::kShortForExponent},
  };
  for (const Case& c : cases) {
    CRsaPublicKey key;
    EXPECT_EQ(key.SetKey(c.blob.data(), static_cast<int>(c.blob.size())), c.result) << c.what;
    // 1024 bits are 128 bytes. A refused blob must leave no key behind, which Size reports as -1.
    EXPECT_EQ(key.Size(), c.result == 0 ? 128 : -1) << c.what;
  }
}

TEST(RsaPublicKey, FailedLoadDropsTheEarlierKey) {
  CRsaPublicKey key;
  const Bytes good = Fakes::KeyBlob(kModulus1024, "10001");
  ASSERT_EQ(key.SetKey(good.data(), static_cast<int>(good.size())), 0);
  // This blob is well formed and fails only on the modulus size, late in SetKey, when the earlier
  // key is already gone.
  const Bytes weak = Fakes::KeyBlob(kModulus512, "10001");
  EXPECT_NE(key.SetKey(weak.data(), static_cast<int>(weak.size())), 0);
  uint8_t out[256];
  const uint8_t in[4] = {1, 2, 3, 4};
  // The -1 is kNoKey: had the earlier key survived, the call would have returned 128.
  EXPECT_EQ(key.Encrypt(in, 4, out, sizeof out), -1);
}

// A sealed login item, as the session sends it, opens with the server's private key to the seal
// value and the plain body.
TEST(RsaPublicKey, SealedItemOpensWithThePrivateKey) {
  CRsaPublicKey key;
  const Bytes blob = SharedKeys().PublicBlob();
  ASSERT_EQ(key.SetKey(blob.data(), static_cast<int>(blob.size())), 0);
  EXPECT_EQ(key.Size(), 128);
  EXPECT_EQ(key.Overhead(), 11);

  CTextPairItem login("alice", "s3cret", &key, 0xA1B2C3D4);
  // Two length bytes come before the one 128-byte block that the 1024-bit key produces.
  ASSERT_EQ(login.Size(), 2 + 128);
  Bytes payload(static_cast<size_t>(login.Size()));
  ASSERT_EQ(login.Write(payload.data(), static_cast<int>(payload.size())), 130);
  EXPECT_EQ(LoadBE16(payload.data()), 128);

  Bytes plain;
  // The block starts after the two length bytes. Padding differs from run to run, so the sealed
  // bytes can't be compared directly and the test compares what they decipher to.
  ASSERT_TRUE(SharedKeys().Decrypt(payload.data() + 2, 128, plain));
  // The seal value comes first, high byte first, then each text behind a one-byte length: 5 for
  // "alice" and 6 for "s3cret". That makes 17 bytes, well within the 117 one block can hold.
  const Bytes expected = {0xA1, 0xB2, 0xC3, 0xD4, 5,   'a', 'l', 'i', 'c',
                          'e',  6,    's',  '3',  'c', 'r', 'e', 't'};
  EXPECT_EQ(plain, expected);
}

TEST(RsaPublicKey, EncryptRefusesWhatDoesNotFit) {
  CRsaPublicKey key;
  const Bytes blob = SharedKeys().PublicBlob();
  ASSERT_EQ(key.SetKey(blob.data(), static_cast<int>(blob.size())), 0);
  // 117 bytes is the longest input for this key: 128 less the 11 bytes of padding.
  Bytes in(128 - 11), out(128);
  // Output room is checked before anything is enciphered, so 127 bytes give kOutputTooSmall
  // although the input would fit.
  EXPECT_EQ(key.Encrypt(in.data(), static_cast<int>(in.size()), out.data(), 127), -3);
  EXPECT_EQ(key.Encrypt(in.data(), static_cast<int>(in.size()), out.data(), 128), 128);
  in.push_back(0);  // one byte more than one padded block holds
  EXPECT_EQ(key.Encrypt(in.data(), static_cast<int>(in.size()), out.data(), 128), -2);
}

TEST(SessionCipher, KeysAreFreshAndTheScheduleIsBlowfish) {
  CSessionCipher a, b;
  ASSERT_EQ(a.MakeKey(), 0);
  ASSERT_EQ(b.MakeKey(), 0);
  uint8_t keyA[16], keyB[16];
  ASSERT_EQ(a.GetKey(keyA, 16), 16);
  ASSERT_EQ(b.GetKey(keyB, 16), 16);
  // Two separately drawn 16-byte keys match only by a negligible chance. The next check rules out
  // the zeroed key a cipher starts with.
  EXPECT_NE(Bytes(keyA, keyA + 16), Bytes(keyB, keyB + 16));
  EXPECT_NE(Bytes(keyA, keyA + 16), Bytes(16, 0));

  // Published variable-key-length vector: 16-byte key, one block.
  const uint8_t key[16] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                           0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};
  const uint8_t plain[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  const Bytes expected = {0x93, 0x14, 0x28, 0x87, 0xEE, 0x3B, 0xE1, 0x5C};
  // SetKey replaces the random key and sets the schedule up again, so the known result below
  // depends on both steps.
  ASSERT_EQ(a.SetKey(key, 16), 16);
  uint8_t out[8], back[8];
  EXPECT_EQ(a.Encrypt(plain, 8, out), 8);
  EXPECT_EQ(Bytes(out, out + 8), expected);
  EXPECT_EQ(a.Decrypt(out, 8, back), 8);
  EXPECT_EQ(Bytes(back, back + 8), Bytes(plain, plain + 8));
}

TEST(SessionCipher, LengthsRoundUpToBlocks) {
  CSessionCipher cipher;
  // Rounding adds 7 and cuts down to a multiple of 8: 9 becomes 16, while 8 stays 8. Zero and
  // negative lengths come back unchanged.
  struct {
    int length, rounded;
  } cases[] = {{1, 8}, {8, 8}, {9, 16}, {16, 16}, {0, 0}, {-5, -5}};
  for (auto c : cases) EXPECT_EQ(cipher.RoundUp(c.length), c.rounded) << c.length;

  ASSERT_EQ(cipher.MakeKey(), 0);
  uint8_t in[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, out[16], back[16];
  // A length of 9 enciphers two whole blocks, so all 16 input bytes are read and 16 are written.
  // That is why the buffers hold 16 and the last check compares the full array, not just 9 bytes.
  EXPECT_EQ(cipher.Encrypt(in, 9, out), 16);
  EXPECT_EQ(cipher.Decrypt(out, 16, back), 16);
  EXPECT_EQ(Bytes(back, back + 16), Bytes(in, in + 16));

  // Left unset on purpose: both calls refuse the length before they touch the buffer.
  uint8_t key[17];
  EXPECT_EQ(cipher.GetKey(key, 15), -1);
  EXPECT_EQ(cipher.SetKey(key, 17), -1);
}
