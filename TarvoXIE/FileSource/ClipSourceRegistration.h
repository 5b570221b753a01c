#pragma once
// How the clip source filter is found: its factory template "RVSource" (class, creator and the
// filter description the filter list shows), and the clip type's keys below HKEY_CLASSES_ROOT
// that lead a graph from an ".rvv" file or an "rvvp:" address to the filter and a desktop to the
// clip player.
//
// A module serving the filter hands CLSID_RVSourceFilter to kClipSourceTemplate from its
// DllGetClassObject and calls RegisterClipSource from DllRegisterServer and
// DllUnregisterServer. Desktop integration (file types and handlers of the desktop itself) is the
// player's own step, never part of this.
#include <string>

#include "platform/com/HResult.h"
#include "platform/media/FactoryTemplate.h"

namespace TarvoXIE {

extern const platform::AMOVIESETUP_FILTER kClipSourceSetup;
extern const platform::CFactoryTemplate kClipSourceTemplate;

// The command the clip type's Play verb runs: the clip player beside the module's programs,
// with the clip as its one argument ("%L").
std::string ClipPlayCommand(const std::string& moduleDir);

// Writes the clip type's keys (".RVV", "rvvfile", "rvvp", the MIME entry, the media type entry
// and the ".rvv" value of "http\Extensions"): S_OK or the first registry failure.
platform::HRESULT RegisterClipType(const std::string& playCommand);
// Deletes those keys with everything below them and the ".rvv" value of "http\Extensions",
// leaving the rest of that key: S_OK or the first failure other than a missing key.
platform::HRESULT UnregisterClipType();

// Everything for the module at modulePath: the clip type, then the filter's class and filter
// entry; or the same removed (the filter entry first, then the clip type).
platform::HRESULT RegisterClipSource(const std::string& modulePath, bool doRegister);

}  // namespace TarvoXIE
