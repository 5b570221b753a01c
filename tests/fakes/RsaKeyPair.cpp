/*
 * Generates an RSA key with OpenSSL, hands out its public half as text and deciphers with the
 * private half. PublicBlob reads modulus and exponent through HexParam and frames them with
 * KeyBlob, so real and hand-made keys share one layout.
 */
#include "tests/fakes/RsaKeyPair.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

namespace Fakes {
namespace {

// A parameter that cannot be read gives empty text, which the blob then carries as length 0.
std::string HexParam(EVP_PKEY* key, const char* name) {
  BIGNUM* n = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &n) != 1) return "";
  char* hex = BN_bn2hex(n);
  std::string text = hex != nullptr ? hex : "";
  OPENSSL_free(hex);
  BN_free(n);
  return text;
}

void AppendText(std::vector<uint8_t>& blob, const std::string& text) {
  // High byte first: the 256 digits of a 1024-bit modulus give 01 00. Two bytes hold at most
  // 65535.
  blob.push_back(static_cast<uint8_t>(text.size() >> 8));
  blob.push_back(static_cast<uint8_t>(text.size()));
  blob.insert(blob.end(), text.begin(), text.end());
}

}  // namespace

// On failure the key stays null, which Valid reports.
RsaKeyPair::RsaKeyPair(unsigned bits) { m_key = EVP_RSA_gen(bits); }

RsaKeyPair::~RsaKeyPair() { EVP_PKEY_free(m_key); }

std::vector<uint8_t> RsaKeyPair::PublicBlob() const {
  return KeyBlob(HexParam(m_key, OSSL_PKEY_PARAM_RSA_N), HexParam(m_key, OSSL_PKEY_PARAM_RSA_E));
}

bool RsaKeyPair::Decrypt(const uint8_t* input, size_t length, std::vector<uint8_t>& plain) const {
  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new(m_key, nullptr),
                                                             EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
    return false;
  size_t size = 0;
  // Without an output buffer this call only yields an upper bound; the second call sets the true
  // size, to which plain is then cut.
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, input, length) <= 0) return false;
  plain.resize(size);
  if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &size, input, length) <= 0) return false;
  plain.resize(size);
  return true;
}

std::vector<uint8_t> KeyBlob(const std::string& nHex, const std::string& eHex) {
  std::vector<uint8_t> blob;
  AppendText(blob, nHex);
  AppendText(blob, eHex);
  return blob;
}

}  // namespace Fakes
