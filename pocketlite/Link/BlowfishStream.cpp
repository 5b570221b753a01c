#include "pocketlite/Link/BlowfishStream.h"

// Blowfish's key schedule and block come from libcrypto's low-level calls, which OpenSSL 3 marks
// as deprecated (its provider API offers no Blowfish without the legacy provider).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace PocketLite {

struct CBlowfishStream::Schedule {
  BF_KEY key;
};

CBlowfishStream::CBlowfishStream(const LinkKey& key) : m_Key(key), m_pSchedule(std::make_unique<Schedule>()) {
  ScheduleKey();
}

CBlowfishStream::~CBlowfishStream() {
  OPENSSL_cleanse(&m_pSchedule->key, sizeof m_pSchedule->key);
  OPENSSL_cleanse(m_Key.data(), m_Key.size());
  OPENSSL_cleanse(m_Register, sizeof m_Register);
}

void CBlowfishStream::ScheduleKey() {
  // The published expansion takes the key bytes cyclically, which is what a 5-byte key needs.
  BF_set_key(&m_pSchedule->key, kBlowfishKeyBytes, m_Key.data());
  std::memcpy(m_Register, m_Key.data() + kRegisterOffset, sizeof m_Register);
}

// The first byte of the enciphered register: the mask for the next byte.
uint8_t CBlowfishStream::NextMask() {
  uint8_t block[8];
  BF_ecb_encrypt(m_Register, block, &m_pSchedule->key, BF_ENCRYPT);
  return block[0];
}

void CBlowfishStream::Encipher(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    bytes[i] ^= NextMask();
    std::memmove(m_Register, m_Register + 1, sizeof m_Register - 1);
    m_Register[7] = bytes[i];
  }
}

void CBlowfishStream::Decipher(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t enciphered = bytes[i];
    bytes[i] ^= NextMask();
    std::memmove(m_Register, m_Register + 1, sizeof m_Register - 1);
    m_Register[7] = enciphered;
  }
}

}  // namespace PocketLite
