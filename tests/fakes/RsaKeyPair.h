#pragma once
// An RSA key pair made at run time, as a stream server holds one: it hands out its public key as
// the handshake's key blob and unseals what clients enciphered with it.
#include <cstdint>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace Fakes {

class RsaKeyPair {
 public:
  explicit RsaKeyPair(unsigned bits = 1024);
  ~RsaKeyPair();
  RsaKeyPair(const RsaKeyPair&) = delete;
  RsaKeyPair& operator=(const RsaKeyPair&) = delete;

  bool Valid() const { return m_key != nullptr; }
  // The public key as the handshake sends it: u16 n length, n in hexadecimal, u16 e length, e.
  std::vector<uint8_t> PublicBlob() const;
  // Undoes a PKCS #1 v1.5 encipherment; false when it does not decipher.
  bool Decrypt(const uint8_t* input, size_t length, std::vector<uint8_t>& plain) const;

 private:
  EVP_PKEY* m_key = nullptr;
};

// A key blob from the two hexadecimal texts, for tests that hand-craft keys.
std::vector<uint8_t> KeyBlob(const std::string& nHex, const std::string& eHex);

}  // namespace Fakes
