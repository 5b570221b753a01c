#pragma once
// Initialisation of the component layer per thread, creation of objects by class id, and the
// in-process class table.
//
// Rules reproduced:
// - A thread initialises before it creates objects (else CO_E_NOTINITIALIZED): the first call
//   answers S_OK, further ones S_FALSE, and every successful call needs its CoUninitialize. A
//   call asking for the other threading model than the thread's first is RPC_E_CHANGED_MODE.
//   OleInitialize initialises for the apartment model.
// - CoGetClassObject and CoCreateInstance look in the class table first (classes registered by
//   the running program), then under HKEY_CLASSES_ROOT\CLSID\{id}\InprocServer32, whose default
//   value names the server module. A class found in neither is REGDB_E_CLASSNOTREG.
// - The module is loaded by absolute path only: a relative path is refused with E_ACCESSDENIED
//   and nothing is loaded. A module that cannot be loaded is CO_E_DLLNOTFOUND, one without
//   DllGetClassObject CO_E_ERRORINDLL; DllGetClassObject's own failure (CLASS_E_CLASSNOTAVAILABLE
//   for a class it does not serve) is passed on. A loaded module stays loaded for the rest of the
//   process, so no code goes away under an object that still lives.
// - Only in-process servers exist: a class context without CLSCTX_INPROC_SERVER or
//   CLSCTX_INPROC_HANDLER finds nothing (REGDB_E_CLASSNOTREG).
// - An object created in process is running at once, so OleRun has nothing to do.
#include <cstdint>
#include <string_view>

#include "platform/com/Unknown.h"

namespace platform {

inline constexpr uint32_t COINIT_MULTITHREADED = 0x0;
inline constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;

inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr uint32_t CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr uint32_t CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr uint32_t CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

inline constexpr uint32_t REGCLS_SINGLEUSE = 0;
inline constexpr uint32_t REGCLS_MULTIPLEUSE = 1;

// The exports every in-process server has, under these names.
inline constexpr const char* kDllGetClassObjectName = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNowName = "DllCanUnloadNow";
inline constexpr const char* kDllRegisterServerName = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServerName = "DllUnregisterServer";
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, void** out);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();

HRESULT CoInitializeEx(void* reserved, uint32_t model);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
HRESULT OleInitialize(void* reserved);
void OleUninitialize();
// Makes every initialisation fail with hr until called again with S_OK, so that a program's
// path for a failed initialisation can be tested.
void SetComInitializeFailureForTesting(HRESULT hr);

// Makes classObject (usually a class factory) the class object of clsid for this process; it is
// held until CoRevokeClassObject with the cookie. A later registration of the same class id
// is found before an earlier one.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, uint32_t context, uint32_t flags,
                              uint32_t* cookie);
// CO_E_OBJNOTREG for a cookie not in use.
HRESULT CoRevokeClassObject(uint32_t cookie);

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void* reserved, REFIID iid, void** out);
// A new object of the class through its class factory, asked for iid.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** out);

// The class id a ProgID names: the default value of HKEY_CLASSES_ROOT\<progId>\CLSID, or, for a
// version-independent ProgID without one, that of the ProgID its CurVer names. CO_E_CLASSSTRING
// when neither gives a class id in text form; E_INVALIDARG for an empty name or no *clsid.
HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);

// S_OK for any object; E_INVALIDARG without one.
HRESULT OleRun(IUnknown* object);

}  // namespace platform
