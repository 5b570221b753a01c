/*
 * Makes test data for the engine's tests and watches what the engine does with it. Some helpers
 * build coded pictures, sound payloads and wire frames, others load stored frames or recorded
 * sound and measure a tone. RecordingObserver gathers the engine's reports under one mutex: the
 * callbacks store them, and the waits sleep on m_changed until enough has come. The loaders return
 * an empty result for a missing file instead of failing.
 */
#include "deskviewer/Engine/tests/EngineTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "deskviewer/Engine/tests/TestPictures.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"

using namespace Transport::Testing;

namespace DeskViewer::Testing {

namespace {

// The bytes 00 00 04 D2 give 1234. Each is widened to uint32_t before its shift, as a byte of 0x80
// or more shifted by 24 would not fit an int.
uint32_t LoadBigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void AppendBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

std::vector<CodedFrame> WaveletFrames(int width, int height, int count, bool colour, int64_t budget) {
  TestPictureCoder coder(width, height, colour);
  std::vector<CodedFrame> frames;
  // A coder that is not ready ends the loop, so fewer than count frames, or none, may come back.
  for (int i = 0; i < count && coder.IsReady(); ++i) {
    frames.push_back(CodedFrame{coder.KeyFrame(static_cast<uint32_t>(i), budget), true});
  }
  return frames;
}

std::vector<OggTestFrame> LoadOggTestFrames() {
  std::ifstream file(OGG_TEST_FRAMES_FILE, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<OggTestFrame> frames;
  if (data.size() < 8 || std::string(data.begin(), data.begin() + 4) != "OGT1") return frames;
  const uint32_t count = LoadBigEndian(&data[4]);
  size_t at = 8;
  for (uint32_t i = 0; i < count; ++i) {
    OggTestFrame frame;
    // Each part has its 4-byte length before it: from offset 8, parts of 3 and 5 bytes move the
    // position to 12, 15, 19 and 24. A part that runs past the end drops all the frames, not just
    // the last.
    for (std::vector<uint8_t>* part : {&frame.frame, &frame.reference}) {
      if (at + 4 > data.size()) return {};
      const uint32_t length = LoadBigEndian(&data[at]);
      at += 4;
      if (at + length > data.size()) return {};
      part->assign(data.begin() + at, data.begin() + at + length);
      at += length;
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// A payload of 3 bytes gives 11 in all: the length field holds 7, as it counts the stamp but not
// itself.
std::string WireFrame(uint32_t stamp, const std::vector<uint8_t>& payload) {
  std::string out;
  AppendBigEndian(out, static_cast<uint32_t>(payload.size() + 4));
  AppendBigEndian(out, stamp);
  out.append(payload.begin(), payload.end());
  return out;
}

std::vector<uint8_t> SoundPayload(const std::vector<uint8_t>& coded, bool key) {
  // The coded bytes 04 04 02 as a key frame give A0 00 00 00 04 04 02; without key the first byte
  // is 20.
  std::vector<uint8_t> payload(4 + coded.size(), 0);
  payload[0] = static_cast<uint8_t>(0x20 | (key ? 0x80 : 0));
  std::copy(coded.begin(), coded.end(), payload.begin() + 4);
  return payload;
}

// Correlates the sound with a cosine and a sine of the frequency. For a tone of amplitude 1 over n
// samples, energy is about n / 2 and the squares of re and im add up to about n squared / 4, which
// the last line scales to 1.
double ToneShare(const std::vector<uint8_t>& pcm, double frequency) {
  const size_t n = pcm.size() / 2;
  if (n == 0) return 0;
  double energy = 0, re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    energy += s * s;
    const double phase = 2.0 * M_PI * frequency * static_cast<double>(i) / 8000.0;
    re += s * std::cos(phase);
    im += s * std::sin(phase);
  }
  if (energy == 0) return 0;
  // Normalised so that a pure tone of that frequency gives about 1 and silence or noise near 0.
  return (re * re + im * im) * 2.0 / (static_cast<double>(n) * energy);
}

Deadline::Deadline(uint32_t ms)
    : m_thread([this, ms] {
        if (!m_done.Wait(ms)) m_expired.Set();
      }) {}

Deadline::~Deadline() {
  // Ends the thread's wait early, so that join does not sit out the rest of the time.
  m_done.Set();
  m_thread.join();
}

void RecordingObserver::OnDisconnected(uint32_t generation) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_disconnected.push_back(generation);
  m_changed.notify_all();
}

int RecordingObserver::DrawPicture(CMediaSample* sample) {
  auto* video = dynamic_cast<CVideoSample*>(sample);
  // Anything but a 24-bit picture with data is passed over and does not count towards
  // WaitForPictures.
  if (video == nullptr || sample->subtype != kSubtypePicture24 || sample->data == nullptr) return 0;
  Picture picture;
  picture.width = std::abs(video->width);
  picture.height = std::abs(video->height);
  picture.bytes.assign(sample->data, sample->data + sample->length);
  picture.number = Transport::Testing::SyntheticPictureSource::ReadNumber(sample->data, picture.width, picture.height,
                                                                 picture.width * 3, true);
  std::lock_guard<std::mutex> hold(m_lock);
  m_pictures.push_back(std::move(picture));
  m_changed.notify_all();
  return 0;
}

void RecordingObserver::OnSoundQueued() {
  std::lock_guard<std::mutex> hold(m_lock);
  ++m_sounds;
}

void RecordingObserver::CountBytes(int bytes) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_bytes += bytes;
}

void RecordingObserver::OnCannotConnect(int result, uint32_t) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_cannotConnect.push_back(result);
  m_changed.notify_all();
}

bool RecordingObserver::WaitForPictures(size_t count, uint32_t ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  // The count is checked under the lock before sleeping, so pictures that came earlier are enough
  // for an immediate return; false means the time ran out first.
  return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_pictures.size() >= count; });
}

bool RecordingObserver::WaitForSignal(uint32_t ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(ms),
                            [&] { return !m_cannotConnect.empty() || !m_disconnected.empty(); });
}

std::vector<RecordingObserver::Picture> RecordingObserver::Pictures() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_pictures;
}

std::vector<int> RecordingObserver::CannotConnectResults() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_cannotConnect;
}

std::vector<uint32_t> RecordingObserver::DisconnectedGenerations() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_disconnected;
}

int64_t RecordingObserver::BytesCounted() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_bytes;
}

int RecordingObserver::SoundsQueued() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_sounds;
}

std::vector<uint8_t> ReadWavPcm(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string text(bytes.begin(), bytes.end());
  const size_t data = text.find("data");
  if (data == std::string::npos || data + 8 > bytes.size()) return {};
  // Skips the four letters and the 4-byte size after them, so a mark at offset 36 gives sound from
  // 44. The size is not read: the rest of the file is taken.
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(data + 8), bytes.end());
}

}  // namespace DeskViewer::Testing
