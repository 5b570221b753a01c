/*
 * Turns a blob of two length-prefixed hexadecimal texts into an OpenSSL public key and enciphers
 * single blocks with it. SetKey checks the lengths, then the digits, then the strength of the
 * numbers, and only then builds the key object. That object is the one piece of state: Encrypt and
 * Size work from it and report an error code while it is null.
 */
#include "transport/Sessions/Handshake/RsaPublicKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cctype>
#include <memory>
#include <string>

#include "transport/Packet/ByteOrder.h"

namespace Transport {
namespace {

struct BnFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// Parses the whole text as a non-negative hexadecimal number; null when any character is not a
// hexadecimal digit or the text is empty.
BnPtr ParseHex(const std::string& text) {
  if (text.empty()) return nullptr;
  // BN_hex2bn would take a leading minus sign and stop quietly at the first other character, so
  // the digits are checked beforehand. The cast is needed because isxdigit is undefined for
  // negative char values.
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return nullptr;
  BIGNUM* n = nullptr;
  if (BN_hex2bn(&n, text.c_str()) != static_cast<int>(text.size())) {
    BN_free(n);
    return nullptr;
  }
  return BnPtr(n);
}

// The caller owns the returned key and must release it with EVP_PKEY_free. The builder may refer
// to n and e until the parameters are made, so both must outlive that step.
EVP_PKEY* MakeRsaKey(const BIGNUM* n, const BIGNUM* e) {
  std::unique_ptr<OSSL_PARAM_BLD, BldFree> build(OSSL_PARAM_BLD_new());
  if (!build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e))
    return nullptr;
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
  CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return nullptr;
  return key;
}

}  // namespace

CRsaPublicKey::~CRsaPublicKey() { Clear(); }

void CRsaPublicKey::Clear() {
  EVP_PKEY_free(m_key);
  // Without the null, a later Clear, from SetKey or the destructor, would free the same key twice.
  m_key = nullptr;
}

int CRsaPublicKey::SetKey(const uint8_t* blob, int length) {
  Clear();
  if (blob == nullptr || length < 2) return kShortForModulus;
  const int nLength = LoadBE16(blob);
  // The 4 covers both length fields. A blob of 01 00 41 42 claims 256 digits and so needs 260
  // bytes, but has 4.
  if (length < nLength + 4) return kShortForModulus;
  std::string nText(reinterpret_cast<const char*>(blob + 2), static_cast<size_t>(nLength));
  const uint8_t* rest = blob + 2 + nLength;
  const int restLength = length - 2 - nLength;
  const int eLength = LoadBE16(rest);
  // Only a shortage is refused; bytes after the exponent are ignored.
  if (restLength < eLength + 2) return kShortForExponent;
  std::string eText(reinterpret_cast<const char*>(rest + 2), static_cast<size_t>(eLength));

  BnPtr n = ParseHex(nText);
  if (!n) return kModulusNotHex;
  BnPtr e = ParseHex(eText);
  if (!e) return kExponentNotHex;
  if (BN_num_bits(n.get()) < kMinModulusBits) return kModulusTooSmall;
  // Zero counts as even, so this leaves odd exponents from 3 up.
  if (!BN_is_odd(e.get()) || BN_is_one(e.get())) return kBadExponent;

  m_key = MakeRsaKey(n.get(), e.get());
  return m_key != nullptr ? 0 : kNoKeyObject;
}

int CRsaPublicKey::Encrypt(const uint8_t* input, int inputLength, uint8_t* output, int outputCapacity) {
  if (m_key == nullptr) return kNoKey;
  const int size = Size();
  if (output == nullptr || outputCapacity < size) return kOutputTooSmall;
  if (input == nullptr || inputLength < 0) return kNotEnciphered;
  CtxPtr ctx(EVP_PKEY_CTX_new(m_key, nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
    return kNotEnciphered;
  // Goes in as the room in output and comes back as the number of bytes written.
  size_t written = static_cast<size_t>(outputCapacity);
  if (EVP_PKEY_encrypt(ctx.get(), output, &written, input, static_cast<size_t>(inputLength)) <= 0)
    return kNotEnciphered;
  return static_cast<int>(written);
}

int CRsaPublicKey::Size() const { return m_key != nullptr ? EVP_PKEY_get_size(m_key) : -1; }

}  // namespace Transport
