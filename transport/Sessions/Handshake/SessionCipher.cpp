#include "transport/Sessions/Handshake/SessionCipher.h"

// The session key schedule goes through the low-level Blowfish calls, which OpenSSL 3 marks as
// deprecated; only this file uses them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <random>

#include "platform/core/Clock.h"
#include "shared/Memory.h"

namespace Transport {
namespace {

constexpr int kMinSeedBytes = 128;
constexpr int kSeedSpread = 129;  // seed length is 128 + (draw mod 129), so 128 to 256 bytes

}  // namespace

struct CSessionCipher::KeySchedule {
  BF_KEY key;
};

CSessionCipher::CSessionCipher() : m_schedule(std::make_unique<KeySchedule>()) {
  OPENSSL_cleanse(&m_schedule->key, sizeof m_schedule->key);
}

CSessionCipher::~CSessionCipher() {
  OPENSSL_cleanse(m_key, sizeof m_key);
  OPENSSL_cleanse(&m_schedule->key, sizeof m_schedule->key);
}

int CSessionCipher::MakeKey() {
  // The tick-seeded bytes only stir the generator, which seeds itself from the system; a local
  // engine keeps the C library's shared rand() state untouched.
  std::minstd_rand weak(platform::GetTickCount());
  const size_t seedLength = kMinSeedBytes + weak() % kSeedSpread;
  Shared::MemPtr<uint8_t> seed(static_cast<uint8_t*>(Shared::MemAlloc(seedLength, false)));
  if (!seed) return kNoSeedBuffer;
  for (size_t i = 0; i < seedLength; ++i) seed.get()[i] = static_cast<uint8_t>(weak());
  RAND_seed(seed.get(), static_cast<int>(seedLength));

  uint8_t fresh[kKeyLength];
  if (RAND_bytes(fresh, kKeyLength) != 1) return kNoRandomBytes;
  std::copy(fresh, fresh + kKeyLength, m_key);
  OPENSSL_cleanse(fresh, sizeof fresh);
  ScheduleKey();
  return 0;
}

void CSessionCipher::ScheduleKey() { BF_set_key(&m_schedule->key, kKeyLength, m_key); }

int CSessionCipher::RoundUp(int length) const {
  if (length <= 0) return length;
  return (length + kBlockSize - 1) / kBlockSize * kBlockSize;
}

int CSessionCipher::GetKey(uint8_t* output, int length) const {
  if (output == nullptr || length != kKeyLength) return kWrongKeyLength;
  std::copy(m_key, m_key + kKeyLength, output);
  return kKeyLength;
}

int CSessionCipher::SetKey(const uint8_t* input, int length) {
  if (input == nullptr || length != kKeyLength) return kWrongKeyLength;
  std::copy(input, input + kKeyLength, m_key);
  ScheduleKey();
  return kKeyLength;
}

int CSessionCipher::Encrypt(const uint8_t* input, int length, uint8_t* output) {
  return Process(input, length, output, true);
}

int CSessionCipher::Decrypt(const uint8_t* input, int length, uint8_t* output) {
  return Process(input, length, output, false);
}

int CSessionCipher::Process(const uint8_t* input, int length, uint8_t* output, bool encrypt) {
  const int rounded = RoundUp(length);
  if (rounded <= 0 || input == nullptr || output == nullptr) return rounded;
  for (int at = 0; at < rounded; at += kBlockSize)
    BF_ecb_encrypt(input + at, output + at, &m_schedule->key, encrypt ? BF_ENCRYPT : BF_DECRYPT);
  return rounded;
}

}  // namespace Transport
