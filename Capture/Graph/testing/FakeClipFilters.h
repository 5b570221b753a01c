#pragma once
// Stand-ins for the clip file source and the AVI splitter, which the capture graph creates by
// their class ids when it captures from a clip: the source loads any file that exists; the
// splitter takes the source's byte stream and plays a scripted clip on a "Video" pin (RGB24) and,
// when the clip has sound, an "Audio" pin (8 kHz mono PCM), each seekable and ending its stream
// at the clip's end. Registering them puts both under the platform's class ids.
#include <optional>
#include <vector>

#include "platform/media/MediaClasses.h"
#include "platform/media/testing/ScriptedSource.h"

namespace Capture {

struct FakeClip {
  int width = 160;
  int height = 120;
  int pictures = 10;
  int frameIntervalMs = 100;
  bool sound = true;
  // Sound comes in blocks of this length.
  int soundBlockMs = 250;
};

// The clip every splitter made from now on plays.
void SetFakeClip(const FakeClip& clip);

// Registers the source and the splitter for the life of the object.
class ScopedFakeClipFilters {
 public:
  explicit ScopedFakeClipFilters(const FakeClip& clip = {});
  ~ScopedFakeClipFilters();

 private:
  platform::ScopedClassRegistration m_source;
  platform::ScopedClassRegistration m_splitter;
};

}  // namespace Capture
