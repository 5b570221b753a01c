#pragma once
// Sealed items of the connect packet. Type 3 carries two short texts (user name and password):
//   body: length (1) + first text, length (1) + second text, each at most 255 bytes.
// Type 8 carries a key block that the session fills before it connects:
//   body: kind (1), data length (1), data (at most 255 bytes).
#include <cstdint>

#include "shared/Memory.h"
#include "transport/Packet/SealedItem.h"

namespace Transport {

class CTextPairItem : public CSealedItem {
 public:
  static constexpr int kMaxTextLength = 255;

  CTextPairItem();
  // Copies both texts (a null text stays missing).
  CTextPairItem(const char* first, const char* second, IPublicKey* key, uint32_t value);

  // kNoBody when a text is missing; else both lengths + 2.
  int BodySize() const override;
  // kNoBuffer, kBodyPartMissing (a text), kBodyTooLong, kNoRoomForBody.
  int WriteBody(uint8_t* buffer, int capacity) const override;
  // Parses a body directly: both lengths + 2, or kTextsAlreadySet, kPayloadTooShort (2 bytes or
  // less, or shorter than its length bytes announce), kNoMemoryForFirst or kNoMemoryForSecond.
  static constexpr int kTextsAlreadySet = -1;
  static constexpr int kNoMemoryForFirst = -3;
  static constexpr int kNoMemoryForSecond = -4;
  int ReadBody(const uint8_t* data, int length) override;

  const char* GetFirst() const { return m_first.get(); }
  const char* GetSecond() const { return m_second.get(); }

 private:
  Shared::MemPtr<char> m_first;
  Shared::MemPtr<char> m_second;
};

class CBufferItem : public CSealedItem {
 public:
  static constexpr int kMaxDataLength = 255;

  // Copies data when it is given with a positive length.
  CBufferItem(uint8_t kind, const uint8_t* data, int length, IPublicKey* key, uint32_t value);

  // Replaces the data: 0; kBadData (null, or a negative length); kNoMemoryForCopy.
  static constexpr int kBadData = -1;
  static constexpr int kNoMemoryForCopy = -2;
  int SetData(const uint8_t* data, int length);

  // kNoBody without data; else data length + 2.
  int BodySize() const override;
  // kNoBuffer, kBodyPartMissing (no data), kBodyTooLong, kNoRoomForBody.
  int WriteBody(uint8_t* buffer, int capacity) const override;
  // The key block is never parsed here: returns 0.
  int ReadBody(const uint8_t* data, int length) override;

  uint8_t GetKind() const { return m_kind; }
  const uint8_t* GetData() const { return m_data.get(); }
  int GetLength() const { return m_length; }

 private:
  uint8_t m_kind;
  Shared::MemPtr<uint8_t> m_data;
  int m_length = 0;
};

}  // namespace Transport
