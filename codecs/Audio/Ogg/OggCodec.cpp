/*
 * Wraps the Ogg layer as a codec object that holds either an encoder state or a decoder state,
 * chosen by the constructor's first argument, and logs its steps. Encode passes PCM to
 * encode_frame and keeps a pointer to the pages inside the encoder state, while Decode has
 * decode_frame write into the inherited PCM buffer. A failed set-up leaves the state pointer null,
 * so IsReady is false and later calls fail.
 */
#include "codecs/Audio/Ogg/OggCodec.h"

#include "kernel/base/Log.h"

namespace Codecs {
namespace {

// The source name and line numbers the codec's lines have always carried; log readers search for
// them.
constexpr char kLogSourceName[] = ".\\Audio\\OggCodec.cpp";

void LogStep(ZPRKernel::LogScope& log, int line, const char* text) { log.Step(kLogSourceName, line, text); }
void LogFailure(ZPRKernel::LogScope& log, int line, const char* text) {
  log.Failure(kLogSourceName, line, text);
}

// "done." when a set-up step made its state, else the step's failure line.
void LogSetupOutcome(ZPRKernel::LogScope& log, bool made, int doneLine, int failureLine,
                     const char* failureText) {
  if (made) {
    LogStep(log, doneLine, "done.");
  } else {
    LogFailure(log, failureLine, failureText);
  }
}

}  // namespace

COggCodec::COggCodec(int encoder, int channels, int rate, int pageSamples, int managed, int minimum,
                     int nominal, int maximum, float quality)
    : COggCodec(encoder,
                OggSettings{channels, rate, pageSamples, managed, minimum, nominal, maximum, quality}) {}

// Two bytes per 16-bit sample: 8000 samples per second in mono give 16000 bytes per second, the
// divisor for the delay in Encode.
COggCodec::COggCodec(int encoder, const OggSettings& settings)
    : CAudioDecoder(encoder == 0), m_nBytesPerSecond(settings.channels * settings.rate * 2) {
  if (encoder != 0) {
    ZPRKernel::LogScope log("COggCodec::COggCodec::EncodeInit");
    LogStep(log, 32, "attempt to encode_initialise...");
    m_lpCoder = encode_initialise(settings);
    LogSetupOutcome(log, m_lpCoder != nullptr, 43, 39, "NULL == m_lpCoder. done.");
    return;
  }
  ZPRKernel::LogScope log("COggCodec::COggCodec::Decode");
  if (GetPcmBuffer() == nullptr) {
    LogFailure(log, 56, "NULL == m_lpBuffer. done.");
    return;
  }
  LogStep(log, 60, "attempt to decode_init...");
  m_lpDecoder = decode_init(settings);
  LogSetupOutcome(log, m_lpDecoder != nullptr, 71, 67, "NULL == m_lpDecoder. done.");
}

COggCodec::~COggCodec() {
  // A role that was not chosen or whose set-up failed has a null pointer and logs nothing here.
  // Clearing the encoder also frees the pages m_pOutput points to.
  if (m_lpCoder != nullptr) {
    ZPRKernel::LogScope log("COggCodec::~COggCodec::Encode");
    LogStep(log, 81, "attempt to encode_clear...");
    encode_clear(m_lpCoder);
    LogStep(log, 83, "done.");
  }
  if (m_lpDecoder != nullptr) {
    ZPRKernel::LogScope log("COggCodec::~COggCodec::Decode");
    LogStep(log, 89, "attempt to decode_clear...");
    decode_clear(m_lpDecoder);
    LogStep(log, 91, "done.");
  }
}

// Encoding and decoding log once per block of sound, so their scopes are per-frame; a failure
// still reaches the log at the default level.
bool COggCodec::Encode(const uint8_t* pcm, int length) {
  // Returning ahead of the reset below also keeps the previous block's output and the delay as
  // they were.
  if (length > kMaxEncodeBytes) return false;  // refused before anything is logged
  ZPRKernel::LogScope log("COggCodec::Encode", ZPRKernel::kLogLevelFrame);
  // The next encode_frame reuses the buffer behind the old pointer, so the output is dropped
  // first; a call that yields no pages then reports length 0.
  m_pOutput = nullptr;
  outputLength_ = 0;
  if (!m_lpCoder || !pcm || length < 0) {
    LogFailure(log, 145, "NULL == m_lpCoder || NULL == lpBufferIn. done.");
    return false;
  }
  LogStep(log, 149, "attempt to encode_frame...");
  const int r = encode_frame(m_lpCoder, pcm, length, &m_pOutput);
  log.Printf("audio length: %i, encoded: %i.\n", length, r);
  if (r < 0) {
    m_pOutput = nullptr;
    LogFailure(log, 156, "0 >= iRet. done.");
    return false;
  }
  if (r > 0) {
    m_bWaitingForFirstOutput = 0;
    keyFlag_ = 1;
    outputLength_ = r;
    LogStep(log, 177, "done.");
    return true;
  }
  // Whole milliseconds are added per block: 1000 bytes at 16000 bytes per second count as 62, not
  // 62.5. Once the first pages have come out, silent calls add nothing.
  if (m_bWaitingForFirstOutput && m_nBytesPerSecond > 0)
    m_nDelay += int64_t{length} * 1000 / m_nBytesPerSecond;
  return false;
}

int COggCodec::Decode(const uint8_t* data, int length) {
  ZPRKernel::LogScope log("COggCodec::Decode", ZPRKernel::kLogLevelFrame);
  if (!m_lpDecoder || !data || length <= 0 || !GetPcmBuffer()) {
    LogFailure(log, 113, "invalid args. done.");
    return kInvalidInput;
  }
  // A result of 0 is passed on as no sound; it also covers a frame above kOggFrameBytes and sound
  // that exceeds the buffer's capacity.
  const int r = decode_frame(m_lpDecoder, data, length, GetPcmBuffer(), GetPcmCapacity());
  if (r < 0) {
    LogFailure(log, 122, "0 > decode_frame. done.");
    return kDecodeFailed;
  }
  LogStep(log, 126, "done.");
  return r;
}

}  // namespace Codecs
