#pragma once
// The capture side's JPEG writer, which the picture item uses to turn a captured frame into a
// JPEG file. The capture control installs its writer when it is loaded; until then writing fails.
// The picture item owns the slot (Transport::SetPictureJpegWriter); these are the capture side's
// names for it.
#include <cstdint>

#include "transport/Packet/PictureItem.h"

namespace Capture {

// Writes an RGB24 frame as a JPEG file at targetPath (stamping the snapshot label first when
// label is set): 1 once the frame could be handed to the compressor, 0 when it could not.
using FrameJpegWriterFn = Transport::PictureJpegWriter;

// Installs the writer (nullptr removes it).
void SetFrameJpegWriter(FrameJpegWriterFn writer);

// Calls the installed writer; 0 when none is installed.
int SaveFrameAsJpeg(const char* targetPath, const uint8_t* rgb24, int width, int height, int label);

}  // namespace Capture
