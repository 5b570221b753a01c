// The browser library libtarvoxie.so: one in-process server for the library's controls. Loading
// it starts its logging, loads the DirectDraw library, the presets
// storage's resources and the capture devices' lists; unloading frees them in reverse. Its four
// exports answer for the classes of the object map below.
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>

#include "Capture/Control/PgCapture.h"
#include "Capture/Graph/MediaRenderer.h"
#include "Capture/Presets/PresetsStorage.h"
#include "TarvoXIE/FileSource/ClipSourceRegistration.h"
#include "TarvoXIE/FileSource/RVSourceFilter.h"
#include "TarvoXIE/FullScreen/DDrawWindow.h"
#include "TarvoXIE/Module/Registration.h"
#include "TarvoXIE/Player/TarvoXCtrl.h"
#include "TarvoXIE/Recorder/RVRecord.h"
#include "TarvoXIE/Sound/DSWaveOut.h"
#include "TarvoXIE/Sound/SoundPlayer.h"
#include "kernel/base/Log.h"
#include "platform/com/Runtime.h"
#include "platform/core/Paths.h"
#include "platform/media/FactoryTemplate.h"
#include "platform/ui/Ui.h"
#include "shared/LogHook.h"

namespace TarvoXIE {

using Shared::LogLine;
using Shared::LogScope;
namespace {

using namespace platform;

constexpr const char* kSourceFile = "tarvoxIE";
constexpr const char* kProgramName = "TarvoXCtrl";
constexpr const char* kLibraryScope = "DLL_PROCESS_ATTACH";
constexpr int kControlToolboxBitmap = 101;

// {ABAB0595-3DC7-4446-BD55-91FC4944DCC6}

// The library's state is constant-initialised: loading runs before, or in any order with, the
// dynamic initialisation of the module's translation units.
ModuleLockCount g_locks;

HRESULT CreatePgCapture(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  return MakeComObject<Capture::CPgCapture>(iid, out, outer, &g_locks);
}

HRESULT CreateTarvoXCtrlObject(IUnknown* outer, REFIID iid, void** out) {
  return CreateTarvoXCtrl(&g_locks, outer, iid, out);
}

HRESULT CreateRVRecordObject(IUnknown* outer, REFIID iid, void** out) {
  return CreateRVRecord(&g_locks, outer, iid, out);
}

HRESULT CreatePgSoundPlayer(IUnknown* outer, REFIID iid, void** out) {
  return CPgSoundPlayer::CreateInstance(&g_locks, outer, iid, out);
}

// The object map: the classes the module serves and what each registers.
struct MappedClass {
  ServedClass served;
  ClassRegistration registration;
};
const MappedClass kObjectMap[] = {
    {{&CLSID_TarvoXCtrl, CreateTarvoXCtrlObject},
     {&CLSID_TarvoXCtrl, kTarvoXCtrlProgId, kTarvoXCtrlIndependentProgId, kTarvoXCtrlDescription,
      kControlToolboxBitmap, true}},
    {{&Capture::CLSID_PgCapture, CreatePgCapture},
     {&Capture::CLSID_PgCapture, Capture::kPgCaptureProgId, Capture::kPgCaptureIndependentProgId,
      Capture::kPgCaptureDescription, kControlToolboxBitmap, true}},
    {{&CLSID_PgSoundPlayer, CreatePgSoundPlayer},
     {&CLSID_PgSoundPlayer, CPgSoundPlayer::kProgId, CPgSoundPlayer::kIndependentProgId,
      CPgSoundPlayer::kDescription}},
    {{&CLSID_RVRecord, CreateRVRecordObject},
     {&CLSID_RVRecord, kRVRecordProgId, kRVRecordIndependentProgId, kRVRecordDescription,
      kRVRecordToolboxBitmap}},
};
const ServedClass kServed[] = {kObjectMap[0].served, kObjectMap[1].served, kObjectMap[2].served,
                               kObjectMap[3].served};

// The clip source filter's template.
std::span<const CFactoryTemplate> ClipSourceTemplates() { return {&kClipSourceTemplate, 1}; }

std::string ModulePath() { return ModulePathOf(reinterpret_cast<const void*>(&g_locks)); }

void Trace(const char* text) { LogLine("(%s:%i) %s\n", kSourceFile, __LINE__, text); }

__attribute__((constructor)) void OnLibraryLoaded() {
  // The process-wide window messages the library's windows and threads use.
  RegisterWindowMessage("CRVRecord::s_uiInitControls");
  RegisterWindowMessage("CRVRecord::s_uiDone");
  Capture::MediaEventMessage();
  Capture::UploadedMessage();

  // The library carries its own copy of the kernel's logging: its bridge loads the plug-in beside
  // the library and writes under the library's program name.
  ZPRKernel::InitLogBridge(
      kProgramName, ModuleDirOf(reinterpret_cast<const void*>(&g_locks)) + "/" + ZPRKernel::kLogLibraryName);
  LogScope(kLibraryScope);
  Trace("attempt to LoadDDrawLibrary...");
  // A missing library only disables full screen.
  CDDrawWindow::LoadDDrawLibrary();
  Trace("attempt to CPresetsStorage::Init...");
  Capture::CPresetsStorage::Init();
  Trace("attempt to CPgCapture::Init...");
  Capture::CPgCapture::Init();
  // Every player the library makes plays its sound through the library's own output.
  InstallDSWaveOutMaker();
  Trace("done.");
}

// Runs at process exit (a loaded module stays loaded), before the module's static objects go.
void OnLibraryUnloaded() {
  LogScope(kLibraryScope);
  Trace("attempt to CPgCapture::Free...");
  Capture::CPgCapture::Free();
  Trace("attempt to CPresetsStorage::Free...");
  Capture::CPresetsStorage::Free();
  Trace("attempt to CDDrawWindow::FreeDDrawLibrary...");
  CDDrawWindow::FreeDDrawLibrary();
  ZPRKernel::FreeLogBridge();
}

// The exit handler is registered on the first call of an export: by then the module's static
// initialisation is complete, so the handler runs before any of its static objects is destroyed.
void ArrangeUnload() {
  static std::once_flag arranged;
  std::call_once(arranged, [] { std::atexit(OnLibraryUnloaded); });
}

HRESULT RegisterClasses() {
  const std::string path = ModulePath();
  for (const MappedClass& entry : kObjectMap) {
    const HRESULT hr = RegisterScript(HKEY_CLASSES_ROOT, ClassScript(entry.registration, path));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT UnregisterClasses() {
  const std::string path = ModulePath();
  for (const MappedClass& entry : kObjectMap) {
    const HRESULT hr = UnregisterScript(HKEY_CLASSES_ROOT, ClassScript(entry.registration, path));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace
}  // namespace TarvoXIE

extern "C" {

platform::HRESULT DllCanUnloadNow() {
  TarvoXIE::ArrangeUnload();
  return TarvoXIE::g_locks.CanUnloadNow();
}

platform::HRESULT DllGetClassObject(platform::REFCLSID clsid, platform::REFIID iid, void** out) {
  using namespace platform;
  TarvoXIE::ArrangeUnload();
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (clsid == TarvoXIE::CLSID_RVSourceFilter) {
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    return GetTemplateClassObject(TarvoXIE::ClipSourceTemplates(), &TarvoXIE::g_locks, clsid, iid, out);
  }
  return GetServedClassObject(TarvoXIE::kServed, &TarvoXIE::g_locks, clsid, iid, out);
}

platform::HRESULT DllRegisterServer() {
  using namespace platform;
  TarvoXIE::ArrangeUnload();
  // The clip type, protocol and filter come first; a failure there does not keep the controls
  // from being registered, so its result is not looked at.
  (void)TarvoXIE::RegisterClipSource(TarvoXIE::ModulePath(), true);
  const HRESULT app = RegisterScript(HKEY_CLASSES_ROOT, TarvoXIE::AppIdScript());
  if (FAILED(app)) return app;
  return TarvoXIE::RegisterClasses();
}

platform::HRESULT DllUnregisterServer() {
  using namespace platform;
  TarvoXIE::ArrangeUnload();
  // As in registration, the clip entries go first and their removal does not stop the rest.
  (void)TarvoXIE::RegisterClipSource(TarvoXIE::ModulePath(), false);
  const HRESULT classes = TarvoXIE::UnregisterClasses();
  if (FAILED(classes)) return classes;
  return UnregisterScript(HKEY_CLASSES_ROOT, TarvoXIE::AppIdScript());
}

}  // extern "C"
