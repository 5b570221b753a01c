#pragma once
// Event codes that filters report to their graph and the graph hands to the program
// (IMediaEventSink::Notify, IMediaEvent::GetEvent), with their platform values.
#include "platform/win32/Types.h"

namespace platform {

// All renderers reached the end of their streams (the graph reports it once per run).
inline constexpr LONG EC_COMPLETE = 0x01;
inline constexpr LONG EC_USERABORT = 0x02;
// A filter's stream ended on an error; parameter 1 is the HRESULT.
inline constexpr LONG EC_ERRORABORT = 0x03;
inline constexpr LONG EC_PAUSED = 0x0E;
// A device filter lost its device (unplugged); parameter 1 is the filter's IUnknown.
inline constexpr LONG EC_DEVICE_LOST = 0x1F;

}  // namespace platform
