/*
 * Registers and removes a media source filter together with the file type, URL protocol and MIME
 * keys that point to it. One table of keys serves both directions, so a key added there takes part
 * in registration and removal alike. RegisterClipSource drives both: it derives the play command
 * from the module's path, writes the keys and then registers the filter.
 */
#include "TarvoXIE/FileSource/ClipSourceRegistration.h"

#include <vector>

#include "TarvoXIE/FileSource/RVSourceFilter.h"
#include "platform/com/Guid.h"
#include "platform/com/Registration.h"
#include "platform/media/MediaGuids.h"
#include "platform/registry/Registry.h"

namespace TarvoXIE {

using namespace platform;

namespace {

// GUID_NULL as the subtype leaves the exact format open; only the major type is declared.
const AMOVIESETUP_MEDIATYPE kVideoType = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
// The flags mark each pin as not rendered, an output, allowed to be absent and not allowed in
// several instances.
const AMOVIESETUP_PIN kPins[] = {
    {u"VideoOutput", FALSE, TRUE, TRUE, FALSE, &CLSID_NULL, nullptr, 1, &kVideoType},
    {u"AudioOutput", FALSE, TRUE, TRUE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
};

constexpr char kHttpExtensions[] = "http\\Extensions";
constexpr char kClipExtension[] = ".rvv";

// The command goes only into values, not into key names, so UnregisterClipType can ask for the
// same keys without knowing it. Parent keys are listed before their subkeys.
std::vector<RegistryScriptKey> ClipTypeKeys(const std::string& playCommand) {
  const std::string id = GuidToString(CLSID_RVSourceFilter);
  return {
      {".RVV", KeyRemoval::ForceRemove, {{"", "rvvfile"}, {"Content Type", "video/x-rvv"}}},
      {"rvvfile", KeyRemoval::ForceRemove, {}},
      {"rvvfile\\shell", KeyRemoval::Remove, {{"", "&Play"}}},
      {"rvvfile\\shell\\&Play\\command", KeyRemoval::Remove, {{"", playCommand}}},
      {"rvvp",
       KeyRemoval::ForceRemove,
       {{"", "URL:TarvoX Video Protocol"}, {"Source Filter", id}, {"URL Protocol", ""}}},
      {"rvvp\\Extensions", KeyRemoval::Remove, {{kClipExtension, id}}},
      {"rvvp\\shell", KeyRemoval::Remove, {{"", "&Play"}}},
      {"rvvp\\shell\\&Play\\command", KeyRemoval::Remove, {{"", playCommand}}},
      // Shared with other types: only the ".rvv" value is ours (see UnregisterClipType).
      {kHttpExtensions, KeyRemoval::NoRemove, {{kClipExtension, id}}},
      {"MIME\\Database\\Content Type\\video/x-rvv", KeyRemoval::ForceRemove, {{"Extension", kClipExtension}}},
      {"Media Type\\Extensions\\.rvv", KeyRemoval::ForceRemove, {{"Source Filter", id}}},
  };
}

}  // namespace

// The pin count of 2 must match the entries of kPins.
const AMOVIESETUP_FILTER kClipSourceSetup = {&CLSID_RVSourceFilter, u"TarvoX File Source", MERIT_NORMAL, 2,
                                             kPins};
const CFactoryTemplate kClipSourceTemplate = {u"RVSource", &CLSID_RVSourceFilter,
                                              &CRVSourceFilter::CreateInstance, &kClipSourceSetup};

// The folder "/opt/x/lib" gives "/opt/x/lib/../bin/rvvplay" "%L". The quotes keep paths with
// spaces in one piece, and %L stands for the clip's path.
std::string ClipPlayCommand(const std::string& moduleDir) {
  // Modules lie in lib/, programs in bin/ beside it.
  return "\"" + moduleDir + "/../bin/rvvplay\" \"%L\"";
}

HRESULT RegisterClipType(const std::string& playCommand) {
  const std::vector<RegistryScriptKey> keys = ClipTypeKeys(playCommand);
  return RegisterScript(HKEY_CLASSES_ROOT, keys);
}

// Removes the listed keys first, then the one value under the shared http key, which has to stay
// for the other types.
HRESULT UnregisterClipType() {
  const std::vector<RegistryScriptKey> keys = ClipTypeKeys("");
  HRESULT hr = UnregisterScript(HKEY_CLASSES_ROOT, keys);
  ScopedKey shared;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, kHttpExtensions, KEY_ALL_ACCESS, shared.Out()) == ERROR_SUCCESS) {
    const LONG deleted = RegDeleteValue(shared.Get(), kClipExtension);
    // A value already gone counts as removed, and an earlier failure is kept rather than
    // overwritten by this one.
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND && SUCCEEDED(hr))
      hr = HRESULT_FROM_WIN32(deleted);
  }
  return hr;
}

HRESULT RegisterClipSource(const std::string& modulePath, bool doRegister) {
  const CFactoryTemplate templates[] = {kClipSourceTemplate};
  if (!doRegister) {
    // Both removals run even if the first fails, so that as much as possible is cleaned up; the
    // filter's error is reported first.
    const HRESULT filters = RegisterFilterTemplates(templates, modulePath, false);
    const HRESULT type = UnregisterClipType();
    return FAILED(filters) ? filters : type;
  }
  // Cuts off the file name: "/opt/x/lib/clip.so" gives "/opt/x/lib".
  const std::string dir = modulePath.substr(0, modulePath.find_last_of('/'));
  const HRESULT type = RegisterClipType(ClipPlayCommand(dir));
  // If the type's keys cannot be written, the filter is not registered either.
  if (FAILED(type)) return type;
  return RegisterFilterTemplates(templates, modulePath, true);
}

}  // namespace TarvoXIE
