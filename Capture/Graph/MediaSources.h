#pragma once
// One catalogue per process of everything that can be captured from: cameras, sound inputs, and a
// pseudo device reading a clip file. The capture window lists the
// names in its device menus and options; the capture graph asks for the filter of an entry.
//
// The lists are made on first use (or by Init) and live until Deinit. A device is found again by
// its name: names are made unique by a " (k)" suffix, so the same device order gives the same
// names from one enumeration to the next.
#include <string>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/media/FilterInterfaces.h"
#include "platform/win32/Types.h"

namespace Capture {

struct MediaSourceEntry {
  std::string name;       // "<Unnamed>" when the device's name cannot be read
  std::string classText;  // class id text of a pseudo device; empty for real devices
};

class CMediaSources {
 public:
  // Entries kept per device list (devices beyond are not listed).
  static constexpr int kDefaultCapacity = 10;
  // Devices examined when one is looked up again by name.
  static constexpr int kMaxLookup = 100;
  static constexpr const char* kUnnamed = "<Unnamed>";
  static constexpr const char* kClipSourceName = "Capture from AVI File";
  static constexpr const char* kClipSourceClass = "{e436ebb5-524f-11ce-9f53-0020af0ba770}";

  // Init results.
  static constexpr int kListsKept = 0;  // the lists existed already
  static constexpr int kListsMade = 1;
  // Enumerates both categories and makes the clip list, unless the lists exist already.
  static int Init(int capacity);
  static void Deinit();

  // The number of entries (enumerating on first use); *entries receives the list when not null.
  static int GetVideoDevices(const std::vector<MediaSourceEntry>** entries = nullptr);
  static int GetAudioDevices(const std::vector<MediaSourceEntry>** entries = nullptr);

  // A new filter of the entry with one reference, or null (index out of range, no device of that
  // name any more, or binding failed).
  static platform::IBaseFilter* GetMediaSourceVideo(int index);
  static platform::IBaseFilter* GetMediaSourceAudio(int index);
  // A new clip file source (index 0), or null.
  static platform::IBaseFilter* GetMediaSourceMulti(int index);
};

// The clip that the file source loads: set by the capture window, cleared when it goes.
void SetClipPath(const std::string& path);
std::string GetClipPath();
// 1 when a clip path is set and the filter's IFileSourceFilter::Load accepts it; else 0.
int LoadClipIntoSource(platform::IBaseFilter* filter);

// The device's settings dialog (DeviceSettingsDialog.h), modal and owned by owner: 1 when the
// device could be made (shown, or nothing to show for a device without settings), else 0.
int ShowVideoDeviceProperties(int index, platform::HWND owner);
int ShowAudioDeviceProperties(int index, platform::HWND owner);

}  // namespace Capture
