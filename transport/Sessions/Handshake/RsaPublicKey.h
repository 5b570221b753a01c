#pragma once
// The stream server's RSA public key, sent during the connection handshake as two hexadecimal
// numbers. It seals the login and key items of a connect packet with PKCS #1 v1.5 padding.
//
// Key blob (big-endian lengths, texts without terminator):
//   n length (2), n as hexadecimal text, e length (2), e as hexadecimal text
#include <cstdint>

#include "transport/Packet/PublicKey.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace Transport {

class CRsaPublicKey : public IPublicKey {
 public:
  // PKCS #1 v1.5 padding adds at least this many bytes to every block.
  static constexpr int kPaddingOverhead = 11;
  // Weaker keys are refused: a modulus below this many bits, an exponent that is even or below 3.
  static constexpr int kMinModulusBits = 1024;

  // SetKey results.
  static constexpr int kNoKeyObject = -1;
  static constexpr int kModulusNotHex = -2;
  static constexpr int kExponentNotHex = -3;
  static constexpr int kModulusTooSmall = -4;
  static constexpr int kBadExponent = -5;
  static constexpr int kShortForModulus = -11;  // too short for n and the e length
  static constexpr int kShortForExponent = -13;

  CRsaPublicKey() = default;
  ~CRsaPublicKey() override;
  CRsaPublicKey(const CRsaPublicKey&) = delete;
  CRsaPublicKey& operator=(const CRsaPublicKey&) = delete;

  // Loads the key from its blob, replacing any earlier key: 0, or one of the codes above (the
  // earlier key is dropped on failure too).
  int SetKey(const uint8_t* blob, int length) override;
  // Enciphers input as one PKCS #1 v1.5 block: the bytes written (Size()), or one of these.
  static constexpr int kNoKey = -1;
  static constexpr int kNotEnciphered = -2;  // also for input longer than Size() - 11
  static constexpr int kOutputTooSmall = -3;
  int Encrypt(const uint8_t* input, int inputLength, uint8_t* output, int outputCapacity) override;
  // The modulus size in bytes; -1 without a key.
  int Size() const override;
  int Overhead() const override { return kPaddingOverhead; }

 private:
  void Clear();

  EVP_PKEY* m_key = nullptr;
};

}  // namespace Transport
