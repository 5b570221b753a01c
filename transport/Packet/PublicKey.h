#pragma once
// The sealing key of sealed items: the stream server's public key from the connection handshake.
#include <cstdint>

namespace Transport {

class IPublicKey {
 public:
  virtual ~IPublicKey() = default;
  // Loads the key from its blob: 0 on success, a negative code otherwise.
  virtual int SetKey(const uint8_t* blob, int length) = 0;
  // Enciphers input into output as one block; the bytes written or a negative code (output
  // smaller than Size() is refused).
  virtual int Encrypt(const uint8_t* input, int inputLength, uint8_t* output, int outputCapacity) = 0;
  // The key size in bytes: the length of one enciphered block.
  virtual int Size() const = 0;
  // The bytes that padding adds per block.
  virtual int Overhead() const = 0;
};

}  // namespace Transport
