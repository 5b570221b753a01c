/*
 * Defines the success and failure codes that the pins, samples and sources return. Success codes
 * are plain positive numbers, while failure codes have the top bit set and go through MakeFailure.
 * Callers therefore have to separate two questions: SUCCEEDED tells whether a call worked, and
 * only comparison with a particular code tells how.
 */
#pragma once
// Result codes of the media graph, with their platform values, so that filters and the programs
// compare and log results by the names and values callers test for.
#include "platform/com/HResult.h"

namespace platform {

// These pass SUCCEEDED, so a loop over media types that tests only for failure would run past the
// end of the list; CLiveSourceStream::GetMediaType answers this code there.
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = 0x0004022D;
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;
// The state returned with it is still valid: CLiveSource::GetState fills it in as paused.
inline constexpr HRESULT VFW_S_CANT_CUE = 0x00040268;
// Comes from CMediaSample::GetTime with both times filled in, the stop being a placeholder one
// unit after the start.
inline constexpr HRESULT VFW_S_NO_STOP_TIME = 0x00040270;
inline constexpr HRESULT VFW_S_PARTIAL_RENDER = 0x00040242;

// As hexadecimal literals these exceed the range of a signed 32-bit integer, so a new failure code
// needs the same MakeFailure wrapper.
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeFailure(0x80040200);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeFailure(0x80040204);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeFailure(0x80040207);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeFailure(0x80040208);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = MakeFailure(0x80040209);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeFailure(0x8004020A);
inline constexpr HRESULT VFW_E_RUNTIME_ERROR = MakeFailure(0x8004020B);
inline constexpr HRESULT VFW_E_BUFFER_NOTSET = MakeFailure(0x8004020C);
// CMediaSample::SetActualDataLength uses it for negative lengths too, not just for those beyond
// the buffer.
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MakeFailure(0x8004020D);
inline constexpr HRESULT VFW_E_BADALIGN = MakeFailure(0x8004020E);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = MakeFailure(0x8004020F);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MakeFailure(0x80040210);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = MakeFailure(0x80040211);
inline constexpr HRESULT VFW_E_SIZENOTSET = MakeFailure(0x80040212);
inline constexpr HRESULT VFW_E_NO_CLOCK = MakeFailure(0x80040213);
inline constexpr HRESULT VFW_E_NOT_FOUND = MakeFailure(0x80040216);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeFailure(0x80040217);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = MakeFailure(0x80040218);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = MakeFailure(0x80040240);
inline constexpr HRESULT VFW_E_NOT_STOPPED = MakeFailure(0x80040224);
inline constexpr HRESULT VFW_E_WRONG_STATE = MakeFailure(0x80040227);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeFailure(0x8004022A);
inline constexpr HRESULT VFW_E_TIMEOUT = MakeFailure(0x8004022E);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeFailure(0x80040249);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = MakeFailure(0x80040251);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = MakeFailure(0x8004025F);
inline constexpr HRESULT VFW_E_NO_TRANSPORT = MakeFailure(0x80040266);

// Property sets (IKsPropertySet).
inline constexpr HRESULT E_PROP_SET_UNSUPPORTED = MakeFailure(0x80070492);
// Both property set codes carry facility 7 where the VFW codes carry 4, so a test on the facility
// would not group them together.
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = MakeFailure(0x80070490);

}  // namespace platform
