/*
 * Fills the process's class table with the media classes and the device enumerator's providers.
 * RegisterMediaClasses runs from a static initialiser at load and may also be called directly; a
 * once flag makes the work happen a single time. Register wraps a creator function in a class
 * factory and yields a cookie, which ScopedClassRegistration keeps in order to undo its own entry.
 */
#include "platform/media/MediaClasses.h"

#include <atomic>
#include <mutex>

#include "platform/com/Runtime.h"
#include "platform/media/AlsaSound.h"
#include "platform/media/AviSplitter.h"
#include "platform/media/CaptureGraphBuilder.h"
#include "platform/media/DeviceEnumerator.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/ReferenceClock.h"
#include "platform/media/SyntheticDevices.h"
#include "platform/media/V4l2Camera.h"
#include "platform/media/VideoRenderer.h"

namespace platform {
namespace {

std::atomic<bool> g_builder2Hidden{false};

HRESULT CreateBuilder2(IUnknown* outer, REFIID iid, void** out) {
  // Tested at each creation rather than at registration, so hiding and restoring take effect at
  // once while the factory stays in the table.
  if (g_builder2Hidden) {
    if (out != nullptr) *out = nullptr;
    return REGDB_E_CLASSNOTREG;
  }
  return CCaptureGraphBuilder2::Create(outer, iid, out);
}

// Both failures answer cookie 0, the value that Registered() and the destructor below take to mean
// "not registered".
uint32_t Register(REFCLSID clsid, ObjectCreator creator) {
  ComPtr<IUnknown> factory;
  if (FAILED(ClassFactory::Create(creator, nullptr, IID_IUnknown, factory.OutVoid()))) return 0;
  uint32_t cookie = 0;
  if (FAILED(CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
    return 0;
  return cookie;
}

// Loading the library makes its classes creatable.
[[maybe_unused]] const bool g_registeredAtLoad = (RegisterMediaClasses(), true);

}  // namespace

void RegisterMediaClasses() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished. The cookies are dropped, so one
  // failed registration neither stops the others nor is reported.
  std::call_once(once, [] {
    Register(CLSID_FilterGraph, &CFilterGraph::Create);
    Register(CLSID_SystemClock, &CSystemClock::Create);
    Register(CLSID_CaptureGraphBuilder2, &CreateBuilder2);
    Register(CLSID_CaptureGraphBuilder, &CCaptureGraphBuilder::Create);
    Register(CLSID_SystemDeviceEnum, &CSystemDeviceEnum::Create);
    Register(CLSID_VideoRenderer, &CVideoRenderer::Create);
    Register(CLSID_DSoundRender, &CAlsaSoundRenderer::Create);
    Register(CLSID_AsyncReader, &CAsyncFileSource::Create);
    Register(CLSID_AviSplitter, &CAviSplitter::Create);
    AddVideoNodeProvider(SystemVideoDeviceOps());
    AddSoundCaptureProvider();
    AddSyntheticDeviceProviders();
  });
}

void HideCaptureGraphBuilder2ForTesting(bool hidden) { g_builder2Hidden = hidden; }

ScopedClassRegistration::ScopedClassRegistration(REFCLSID clsid, ObjectCreator creator)
    : m_cookie(Register(clsid, creator)) {}

ScopedClassRegistration::~ScopedClassRegistration() {
  // After a failed registration there is nothing to revoke.
  if (m_cookie != 0) CoRevokeClassObject(m_cookie);
}

}  // namespace platform
