/*
 * Forwards the capture side's writer installation and JPEG writes to the Transport slot and keeps
 * no state here.
 */
#include "Capture/Interfaces/FrameJpegWriter.h"

namespace Capture {

void SetFrameJpegWriter(FrameJpegWriterFn writer) { Transport::SetPictureJpegWriter(writer); }

int SaveFrameAsJpeg(const char* targetPath, const uint8_t* rgb24, int width, int height, int label) {
  return Transport::WritePictureJpeg(targetPath, rgb24, width, height, label);
}

}  // namespace Capture
