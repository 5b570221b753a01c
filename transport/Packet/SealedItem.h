#pragma once
// Base of the items whose body may be sealed with the stream server's public key (the login and
// the session key block). With a key the payload is
//   enciphered length E (2, big-endian), then E bytes: the key's encipherment of the seal value
//   (4, big-endian) followed by the body;
// without a key it is the body alone.
#include <cstdint>

#include "transport/Packet/FrameItem.h"
#include "transport/Packet/PublicKey.h"

namespace Transport {

class CSealedItem : public CFrameItem {
 public:
  static constexpr int kSealValueSize = 4;
  static constexpr int kLengthPrefixSize = 2;

  // key is not owned and may be null (the body then goes in plain).
  CSealedItem(int32_t type, IPublicKey* key, uint32_t value);

  // Sets the key and seal value; sessions call it as the last step before sending the connect
  // packet.
  void SetKey(IPublicKey* key, uint32_t value);

  // Without a key: BodySize(). With a key of block size B and padding overhead H:
  // 2 + the smallest multiple of B that holds 4 + BodySize() + H. Negative when the body or the
  // key gives no valid size (kKeyGivesNoSize).
  static constexpr int kKeyGivesNoSize = -1;
  int Size() const override;
  // Writes the plain body or the sealed form: kNoBuffer, or one of these.
  static constexpr int kNoRoomForSealed = -4;  // capacity below the whole size
  static constexpr int kNoMemory = -5;
  static constexpr int kBodyMiswritten = -51;  // the body writer wrote other than BodySize() bytes
  static constexpr int kKeyFailed = -6;
  int Write(uint8_t* buffer, int capacity) const override;
  // Sealed items are never unsealed here: reads nothing and returns 0.
  int Read(const uint8_t* data, int length) override;

  // The body codes the item types share: BodySize without its parts, and WriteBody's kNoBuffer or
  // one of the others.
  static constexpr int kNoBody = -1;
  static constexpr int kBodyPartMissing = -2;
  static constexpr int kBodyTooLong = -3;  // a part longer than 255 bytes
  static constexpr int kNoRoomForBody = -4;
  virtual int WriteBody(uint8_t* buffer, int capacity) const = 0;
  virtual int ReadBody(const uint8_t* data, int length) = 0;
  virtual int BodySize() const = 0;

  IPublicKey* GetKey() const { return m_key; }
  uint32_t GetSealValue() const { return m_sealValue; }

 private:
  IPublicKey* m_key;
  uint32_t m_sealValue;
};

}  // namespace Transport
