#pragma once
// The session cipher: Blowfish with a random 16-byte key made afresh for every session. The key
// travels to the stream server sealed in the connect packet's key item; no stream is enciphered
// with it here.
#include <cstdint>
#include <memory>

namespace Transport {

class ISessionCipher {
 public:
  virtual ~ISessionCipher() = default;
  // Draws a fresh key and sets up the cipher with it: 0, or negative on failure.
  virtual int MakeKey() = 0;
  virtual int KeyLength() const = 0;
  // length rounded up to a multiple of the cipher's block size.
  virtual int RoundUp(int length) const = 0;
  // Copies the key out or in: the key length, or kWrongKeyLength (also without a buffer).
  static constexpr int kWrongKeyLength = -1;
  virtual int GetKey(uint8_t* output, int length) const = 0;
  virtual int SetKey(const uint8_t* input, int length) = 0;
  // Enciphers or deciphers RoundUp(length) bytes block by block; both buffers must hold that
  // many bytes. Returns RoundUp(length), or length unchanged when it is not positive.
  virtual int Encrypt(const uint8_t* input, int length, uint8_t* output) = 0;
  virtual int Decrypt(const uint8_t* input, int length, uint8_t* output) = 0;
};

class CSessionCipher : public ISessionCipher {
 public:
  static constexpr int kKeyLength = 16;
  static constexpr int kBlockSize = 8;
  // MakeKey results.
  static constexpr int kNoSeedBuffer = -1;
  static constexpr int kNoRandomBytes = -2;

  // Key and schedule start zeroed; the session calls MakeKey right after making the cipher.
  CSessionCipher();
  ~CSessionCipher() override;

  // Mixes 128 to 256 bytes of tick-seeded data into the crypto library's generator, then draws
  // the 16-byte key from it. kNoRandomBytes when the generator cannot deliver: the key is then
  // left as it was and must not be used.
  int MakeKey() override;
  int KeyLength() const override { return kKeyLength; }
  int RoundUp(int length) const override;
  int GetKey(uint8_t* output, int length) const override;
  int SetKey(const uint8_t* input, int length) override;
  int Encrypt(const uint8_t* input, int length, uint8_t* output) override;
  int Decrypt(const uint8_t* input, int length, uint8_t* output) override;

 private:
  int Process(const uint8_t* input, int length, uint8_t* output, bool encrypt);
  // Sets the Blowfish schedule up from m_key.
  void ScheduleKey();

  // The crypto library's key schedule, kept out of this header.
  struct KeySchedule;
  std::unique_ptr<KeySchedule> m_schedule;
  uint8_t m_key[kKeyLength] = {};
};

}  // namespace Transport
