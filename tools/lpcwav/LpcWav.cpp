// Codes sound through one of the speech codecs, as the capture side and the player do.
//
//   lpcwav A|B [--raw] INPUT OUTPUT.wav [STREAM]     encode and decode
//   lpcwav encode A|B [--raw] INPUT STREAM            encode only
//   lpcwav decode STREAM OUTPUT.wav                   decode only
//
// INPUT is a WAV file, or with --raw bare 16-bit little-endian samples; either way mono at 8000
// samples per second. The encoder gets 20 ms blocks; each output it delivers is one coded block of
// the stream (see SpeechCoding.h); silence that variant B leaves out is decoded as silence in its
// place, so the decoded sound keeps the input's time line. Prints the bit rate and the codec's
// time as a fraction of real time.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"
#include "tools/lpcwav/SpeechCoding.h"

using namespace LpcWav;

namespace {

constexpr char kUsageText[] =
    "usage: lpcwav A|B [--raw] INPUT OUTPUT.wav [STREAM]\n"
    "       lpcwav encode A|B [--raw] INPUT STREAM\n"
    "       lpcwav decode STREAM OUTPUT.wav\n"
    "INPUT: WAV, or with --raw 16-bit little-endian samples; mono, 8000 samples per second\n";

int Usage() {
  std::fputs(kUsageText, stderr);
  return 2;
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "lpcwav: %s\n", error.c_str());
  return 1;
}

bool IsVariant(const std::string& v) { return v == "A" || v == "B"; }

void Report(char variant, size_t samples, size_t bytes, double encodeSeconds, double decodeSeconds) {
  const double seconds = samples / 8000.0;
  std::printf(
      "variant %c: %.2f s of sound, %zu bytes, %.0f bit/s, encode %.6f x real time, decode %.6f x real "
      "time\n",
      variant, seconds, bytes, seconds > 0 ? double(bytes) * 8 / seconds : 0.0,
      seconds > 0 ? encodeSeconds / seconds : 0.0, seconds > 0 ? decodeSeconds / seconds : 0.0);
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::TakeFileSizeLimitAsError();
  std::string error;
  if (!args.empty() && args[0] == "decode") {
    if (args.size() != 3) return Usage();
    CodedSpeech coded;
    if (!ReadCodedSpeech(args[1], coded, error)) return Fail(error);
    double decodeSeconds = 0;
    PcmSound out;
    out.samples = DecodeSpeech(coded, decodeSeconds);
    if (!WriteWav(args[2], out, error)) return Fail(error);
    Report(coded.variant, out.samples.size(), coded.Bytes(), 0, decodeSeconds);
    return platform::StandardOutputWritten("lpcwav") ? 0 : 1;
  }
  const bool encodeOnly = !args.empty() && args[0] == "encode";
  if (encodeOnly) args.erase(args.begin());
  if (args.empty() || !IsVariant(args[0])) return Usage();
  const char variant = args[0][0];
  args.erase(args.begin());
  const bool raw = !args.empty() && args[0] == "--raw";
  if (raw) args.erase(args.begin());
  if (encodeOnly ? args.size() != 2 : (args.size() != 2 && args.size() != 3)) return Usage();

  PcmSound in;
  if (!ReadSpeechInput(args[0], raw, in, error)) return Fail(error);
  double encodeSeconds = 0, decodeSeconds = 0;
  const CodedSpeech coded = EncodeSpeech(variant, in.samples, encodeSeconds);
  const std::string streamPath = encodeOnly ? args[1] : (args.size() == 3 ? args[2] : "");
  if (!streamPath.empty() && !WriteCodedSpeech(streamPath, coded, error)) return Fail(error);
  if (!encodeOnly) {
    PcmSound out;
    out.samples = DecodeSpeech(coded, decodeSeconds);
    if (!WriteWav(args[1], out, error)) return Fail(error);
  }
  // Its figures are what the speech benchmarks read: lost, the run did not give them.
  Report(variant, in.samples.size(), coded.Bytes(), encodeSeconds, decodeSeconds);
  return platform::StandardOutputWritten("lpcwav") ? 0 : 1;
} catch (...) {
  return platform::EndOnEscapedException("lpcwav", 1);
}
