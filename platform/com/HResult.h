#pragma once
// Result codes of the component layer, with their platform values, so that callers compare and
// log results exactly as the programs do. Failure codes have the top bit set.
#include <cstdint>

#include "platform/core/Win32Errors.h"

namespace platform {

using HRESULT = int32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT MakeFailure(uint32_t value) { return static_cast<HRESULT>(value); }

// A Win32 error code in its HRESULT form (facility 7); ERROR_SUCCESS stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(LONG error) {
  return error <= 0 ? error : MakeFailure((static_cast<uint32_t>(error) & 0xFFFF) | 0x80070000u);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = MakeFailure(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeFailure(0x80004002);
inline constexpr HRESULT E_POINTER = MakeFailure(0x80004003);
inline constexpr HRESULT E_ABORT = MakeFailure(0x80004004);
inline constexpr HRESULT E_FAIL = MakeFailure(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeFailure(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeFailure(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = MakeFailure(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeFailure(0x80070057);

// Class objects and creation.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeFailure(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeFailure(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeFailure(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeFailure(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeFailure(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeFailure(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeFailure(0x800401F9);
inline constexpr HRESULT CO_E_OBJNOTREG = MakeFailure(0x800401FC);
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeFailure(0x80010106);
// A call into an apartment-threaded object from a thread other than its own.
inline constexpr HRESULT RPC_E_WRONG_THREAD = MakeFailure(0x8001010E);

// Registration of an in-process server.
inline constexpr HRESULT SELFREG_E_CLASS = MakeFailure(0x80040201);

// Dispatch calls.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeFailure(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeFailure(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeFailure(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeFailure(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeFailure(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeFailure(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeFailure(0x80020008);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeFailure(0x8002000A);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeFailure(0x8002000E);

// Connection points.
inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeFailure(0x80040200);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeFailure(0x80040202);

// Streams.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeFailure(0x80030001);
inline constexpr HRESULT STG_E_INVALIDPOINTER = MakeFailure(0x80030009);
inline constexpr HRESULT STG_E_WRITEFAULT = MakeFailure(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = MakeFailure(0x8003001E);
inline constexpr HRESULT STG_E_MEDIUMFULL = MakeFailure(0x80030070);

}  // namespace platform
