/*
 * Runs xvidcore's global setup once and hands out one mutex per direction.
 */
#include "codecs/Video/Wrappers/Mpeg4Library.h"

#include <xvid.h>

namespace Codecs {

void InitMpeg4Library() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Zeroed cpu_flags leave processor detection to the library.
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
  });
}

std::mutex& Mpeg4EncoderLock() {
  // Built on first call, even when threads race.
  static std::mutex lock;
  return lock;
}

std::mutex& Mpeg4DecoderLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace Codecs
