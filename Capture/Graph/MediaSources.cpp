/*
 * Lists the capture devices by name and turns a chosen entry back into a filter. The first query
 * or Init walks the video and audio categories and stores the names in one shared set of lists
 * under g_listsLock, beside a fixed clip entry that carries a class id text. Making a filter
 * starts from an index into those lists: an entry with class text is created directly, while a
 * device is searched for in a new walk of its category by the stored name. The clip path is
 * separate shared state with its own lock, read when a file source is to be loaded.
 */
#include "Capture/Graph/MediaSources.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "Capture/Graph/DeviceSettingsDialog.h"
#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "platform/core/Utf16.h"
#include "platform/media/CaptureInterfaces.h"
#include "platform/media/DeviceInterfaces.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/SourceInterfaces.h"

namespace Capture {

using namespace platform;

namespace {

// Entries of real devices hold just a name and are bound again on each request; no moniker or
// filter is kept between calls.
struct SourceLists {
  std::vector<MediaSourceEntry> video;
  std::vector<MediaSourceEntry> audio;
  std::vector<MediaSourceEntry> multi;
};

// Guards the g_lists pointer, not the use of the lists after Lists() has returned them. It is not
// recursive, so nothing called during enumeration may call Lists() or Init.
std::mutex g_listsLock;
// Held by a plain pointer, not a static object with a destructor: the library's unload calls
// Deinit after the process's exit handlers already ran the static destructors.
SourceLists* g_lists = nullptr;
// Guards g_clipPath alone; readers take a copy, so no file is opened while it is held.
std::mutex g_clipLock;
std::string g_clipPath;

// The device's friendly name, or false when it cannot be read.
bool ReadFriendlyName(IMoniker* moniker, std::string* name) {
  ComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) || !bag) return false;
  Variant value;
  // The type is checked before bstrVal is read, because the union holds a string pointer just for
  // VT_BSTR.
  if (FAILED(bag->Read(u"FriendlyName", value.Out(), nullptr)) || value.Type() != VT_BSTR) return false;
  *name = Utf8FromBstr(value.Get()->bstrVal);
  return true;
}

// The name as listed: the read name, with " (k+1)" when k earlier names begin with it.
std::string UniqueName(const std::vector<std::string>& earlier, const std::string& name) {
  // With "Cam" and "Cam (2)" already listed, a third "Cam" counts 2 and becomes "Cam (3)". The
  // match is on the leading bytes, so "Cam" listed after "Camera" also counts 1 and becomes "Cam
  // (2)".
  unsigned count = 0;
  for (const std::string& other : earlier)
    if (other.size() >= name.size() && std::memcmp(other.data(), name.data(), name.size()) == 0) ++count;
  if (count == 0) return name;
  return name + " (" + std::to_string(count + 1) + ")";
}

// Walks the category's devices, naming each as the list does; visit(name, moniker) returns true
// to stop. Devices without a readable name are visited with hasName false.
template <class Visit>
void WalkCategory(REFCLSID category, int limit, Visit visit) {
  // If the enumerator cannot be created the walk visits nothing, and a list made from it is empty
  // and stays so until Deinit.
  ComPtr<ICreateDevEnum> enumerator;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                              enumerator.OutVoid())))
    return;
  ComPtr<IEnumMoniker> devices;
  // An empty category gives S_FALSE, which is a success code with no enumerator, so the test is
  // for S_OK rather than for failure.
  if (enumerator->CreateClassEnumerator(category, devices.Out(), 0) != S_OK || !devices) return;
  std::vector<std::string> names;
  // The limit counts devices visited, including those without a readable name; 0 or less visits
  // none.
  for (int i = 0; i < limit; ++i) {
    ComPtr<IMoniker> moniker;
    ULONG fetched = 0;
    if (devices->Next(1, moniker.Out(), &fetched) != S_OK || fetched == 0 || !moniker) break;
    std::string read;
    const bool hasName = ReadFriendlyName(moniker.Get(), &read);
    // The name depends on earlier devices alone, not on the limit. A listing walk of 10 and a
    // lookup walk of 100 therefore give the same device the same name while the order is
    // unchanged.
    std::string name = hasName ? UniqueName(names, read) : std::string(CMediaSources::kUnnamed);
    if (visit(name, hasName, moniker.Get())) return;
    // The name goes in with its suffix. It still begins with the plain name, so the next duplicate
    // counts it too.
    names.push_back(name);
  }
}

// Unnamed devices are listed as well, which keeps list positions in step with the walk. classText
// stays empty, and MakeSource takes that as the sign of a real device.
std::vector<MediaSourceEntry> EnumerateCategory(REFCLSID category, int capacity) {
  std::vector<MediaSourceEntry> entries;
  WalkCategory(category, capacity, [&](const std::string& name, bool, IMoniker*) {
    entries.push_back({name, std::string()});
    return false;
  });
  return entries;
}

// Makes the lists on first use, holding the lock throughout so that two threads cannot both
// enumerate. The returned pointer is used after the lock is released and dangles once Deinit has
// run, so callers must not overlap with Deinit.
SourceLists* Lists() {
  std::lock_guard<std::mutex> hold(g_listsLock);
  if (!g_lists) {
    auto lists = std::make_unique<SourceLists>();
    lists->video = EnumerateCategory(CLSID_VideoInputDeviceCategory, CMediaSources::kDefaultCapacity);
    lists->audio = EnumerateCategory(CLSID_AudioInputDeviceCategory, CMediaSources::kDefaultCapacity);
    lists->multi.push_back({CMediaSources::kClipSourceName, CMediaSources::kClipSourceClass});
    g_lists = lists.release();
  }
  return g_lists;
}

// The caller owns the one reference returned; text that is no class id and a class that cannot be
// created both give null.
IBaseFilter* CreateFromClassText(const std::string& text) {
  CLSID clsid{};
  if (FAILED(CLSIDFromString(text, &clsid))) return nullptr;
  IBaseFilter* filter = nullptr;
  if (FAILED(
          CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
    return nullptr;
  return filter;
}

// Returns a filter whose reference belongs to the caller. The index refers to the stored list, but
// the device is matched by name, so one that has moved in the system's order is still found if its
// listed name is unchanged.
IBaseFilter* MakeSource(const std::vector<MediaSourceEntry>& list, REFCLSID category, int index) {
  if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
  const MediaSourceEntry& entry = list[static_cast<size_t>(index)];
  if (!entry.classText.empty()) return CreateFromClassText(entry.classText);
  IBaseFilter* found = nullptr;
  WalkCategory(
      category, CMediaSources::kMaxLookup, [&](const std::string& name, bool hasName, IMoniker* moniker) {
        // A device without a readable name is skipped, so an "<Unnamed>" entry can be listed but
        // gives no filter.
        if (!hasName || name != entry.name) return false;
        ComPtr<IUnknown> object;
        // The object's own reference ends with this lambda; the one QueryInterface adds through
        // found is what the caller receives.
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IUnknown, object.OutVoid())) && object)
          object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&found));
        // The search ends at the matching name even if binding failed, and found is then still
        // null.
        return true;
      });
  return found;
}

// The device's settings dialog, named by its list entry; 1 when the device could be made. A
// device that could not be made is said to be unavailable.
int ShowProperties(IBaseFilter* filter, const std::string& name, HWND owner) {
  // The call is made for a null filter too, since the dialog code reports the unavailable device.
  // Ownership of the filter stays here, and it is released after the call.
  ShowDeviceSettings(filter, name, owner);
  if (filter == nullptr) return 0;
  filter->Release();
  return 1;
}

// An index out of range gives an empty name, just as MakeSource gives null for it.
std::string EntryName(const std::vector<MediaSourceEntry>& list, int index) {
  return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<size_t>(index)].name : std::string();
}

}  // namespace

// The capacity takes effect only when this call makes the lists. If a query came first, they
// already exist with kDefaultCapacity and are kept unchanged.
int CMediaSources::Init(int capacity) {
  std::lock_guard<std::mutex> hold(g_listsLock);
  if (g_lists) return kListsKept;
  auto lists = std::make_unique<SourceLists>();
  lists->video = EnumerateCategory(CLSID_VideoInputDeviceCategory, capacity);
  lists->audio = EnumerateCategory(CLSID_AudioInputDeviceCategory, capacity);
  lists->multi.push_back({kClipSourceName, kClipSourceClass});
  g_lists = lists.release();
  return kListsMade;
}

// Every list pointer handed out earlier becomes invalid here. The next query enumerates again,
// which is how newly attached devices get listed.
void CMediaSources::Deinit() {
  std::lock_guard<std::mutex> hold(g_listsLock);
  delete g_lists;
  g_lists = nullptr;
}

// With no devices *entries is left untouched, so callers should go by the returned count or set
// the pointer to null beforehand.
int CMediaSources::GetVideoDevices(const std::vector<MediaSourceEntry>** entries) {
  SourceLists* lists = Lists();
  if (entries != nullptr && !lists->video.empty()) *entries = &lists->video;
  return static_cast<int>(lists->video.size());
}

int CMediaSources::GetAudioDevices(const std::vector<MediaSourceEntry>** entries) {
  SourceLists* lists = Lists();
  if (entries != nullptr && !lists->audio.empty()) *entries = &lists->audio;
  return static_cast<int>(lists->audio.size());
}

IBaseFilter* CMediaSources::GetMediaSourceVideo(int index) {
  return MakeSource(Lists()->video, CLSID_VideoInputDeviceCategory, index);
}

IBaseFilter* CMediaSources::GetMediaSourceAudio(int index) {
  return MakeSource(Lists()->audio, CLSID_AudioInputDeviceCategory, index);
}

// The clip entry has class text, so MakeSource returns before it would walk a category and
// GUID_NULL is not used.
IBaseFilter* CMediaSources::GetMediaSourceMulti(int index) {
  return MakeSource(Lists()->multi, GUID_NULL, index);
}

void SetClipPath(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_clipLock);
  g_clipPath = path;
}

std::string GetClipPath() {
  std::lock_guard<std::mutex> hold(g_clipLock);
  return g_clipPath;
}

// Works on a copy of the path, so a SetClipPath during the load affects the next load only.
int LoadClipIntoSource(IBaseFilter* filter) {
  const std::string path = GetClipPath();
  if (filter == nullptr || path.empty()) return 0;
  ComPtr<IFileSourceFilter> source;
  if (FAILED(filter->QueryInterface(IID_IFileSourceFilter, source.OutVoid())) || !source) return 0;
  const std::u16string wide = Utf8ToUtf16(path);
  return SUCCEEDED(source->Load(wide.c_str(), nullptr)) ? 1 : 0;
}

// Filter and name are both looked up from the same index, so the dialog's title matches the device
// menu, suffix included.
int ShowVideoDeviceProperties(int index, HWND owner) {
  return ShowProperties(CMediaSources::GetMediaSourceVideo(index), EntryName(Lists()->video, index), owner);
}

int ShowAudioDeviceProperties(int index, HWND owner) {
  return ShowProperties(CMediaSources::GetMediaSourceAudio(index), EntryName(Lists()->audio, index), owner);
}

}  // namespace Capture
