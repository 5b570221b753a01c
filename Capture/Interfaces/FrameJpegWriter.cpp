#include "Capture/Interfaces/FrameJpegWriter.h"

#include <atomic>

namespace Capture {
namespace {

std::atomic<FrameJpegWriterFn> g_writer{nullptr};

}  // namespace

void SetFrameJpegWriter(FrameJpegWriterFn writer) { g_writer.store(writer); }

int SaveFrameAsJpeg(const char* targetPath, const uint8_t* rgb24, int width, int height, int label) {
  FrameJpegWriterFn writer = g_writer.load();
  return writer == nullptr ? 0 : writer(targetPath, rgb24, width, height, label);
}

}  // namespace Capture
