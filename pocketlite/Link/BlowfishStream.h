#pragma once
// The link cipher: Blowfish in 8-bit cipher feedback (CFB-8). Every byte a link sends is
// enciphered by its sender's stream and every byte it receives deciphered by its receiver's
// stream; both ends start from the same key material, so a stream must start fresh for each
// connection.
//
// The cipher hides the traffic from a casual look but gives no secrecy: the key is shared by
// every installation (it is a setting, see LinkKey.h), and a login password crosses under it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace PocketLite {

// Bytes 0-4 are the Blowfish key, bytes 8-15 the shift register's first value; 5-7 are unused.
inline constexpr size_t kKeyMaterialBytes = 16;
inline constexpr size_t kBlowfishKeyBytes = 5;
inline constexpr size_t kRegisterOffset = 8;
using LinkKey = std::array<uint8_t, kKeyMaterialBytes>;

class CBlowfishStream {
 public:
  // A stream ready to use, as after ScheduleKey.
  explicit CBlowfishStream(const LinkKey& key);
  virtual ~CBlowfishStream();
  CBlowfishStream(const CBlowfishStream&) = delete;
  CBlowfishStream& operator=(const CBlowfishStream&) = delete;

  // Starts the stream over: the key schedule from the key bytes and the register from its bytes.
  void ScheduleKey();
  // Work in place and keep the register between calls, so pieces of any size give the same
  // bytes as one call over the whole.
  void Encipher(uint8_t* bytes, size_t length);
  void Decipher(uint8_t* bytes, size_t length);

 private:
  uint8_t NextMask();

  struct Schedule;
  LinkKey m_Key;
  std::unique_ptr<Schedule> m_pSchedule;
  uint8_t m_Register[8] = {};
};

}  // namespace PocketLite
