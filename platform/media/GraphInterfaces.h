#pragma once
// The interfaces a program drives a filter graph with: building (IGraphBuilder), state
// (IMediaControl), events (IMediaEvent, IMediaEventEx), position (IMediaSeeking, which filters
// and pins offer too) and volume (IBasicAudio), with their platform ids and values.
#include "platform/media/FilterInterfaces.h"

namespace platform {

inline constexpr IID IID_IGraphBuilder = {
    0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl = {
    0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaPosition = {
    0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicAudio = {
    0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent = {
    0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventEx = {
    0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSeeking = {
    0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};

class IGraphBuilder : public IFilterGraph {
 public:
  static constexpr const IID& kIid = IID_IGraphBuilder;
  // Connects an output pin to an input pin directly; no converting filter is ever put between.
  virtual HRESULT Connect(IPin* out, IPin* in) = 0;
  // Adds the renderer the output pin's media calls for (PCM sound, 24-bit pictures) and connects
  // it; VFW_E_CANNOT_RENDER when no renderer takes the pin's types.
  virtual HRESULT Render(IPin* out) = 0;
  // Adds the source filter registered for the file or address (its "scheme:" under
  // HKEY_CLASSES_ROOT\<scheme>, else its extension under "Media Type\Extensions\<ext>", value
  // "Source Filter" holding the class id), named filterName (null: the file name), and has it
  // load the file. VFW_E_UNKNOWN_FILE_TYPE when nothing is registered; the class's or Load's
  // failure otherwise (the filter then leaves the graph).
  virtual HRESULT AddSourceFilter(const OLECHAR* fileName, const OLECHAR* filterName,
                                  IBaseFilter** filter) = 0;
  // Adds the file's source filter and renders each of its output pins: S_OK when every pin was
  // rendered, VFW_S_PARTIAL_RENDER when some were, VFW_E_CANNOT_RENDER when none. playList is
  // unused (null).
  virtual HRESULT RenderFile(const OLECHAR* fileName, const OLECHAR* playList) = 0;

 protected:
  ~IGraphBuilder() = default;
};

using OAFilterState = LONG;
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;

class IMediaControl : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IMediaControl;
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;

 protected:
  ~IMediaControl() = default;
};

class IMediaEvent : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IMediaEvent;
  // An event that is set while events wait in the queue (an Event*).
  virtual HRESULT GetEventHandle(OAEVENT* event) = 0;
  // The oldest waiting event; E_ABORT when none comes within timeoutMs (0: do not wait).
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
  // The program takes over an event the graph otherwise handles itself (EC_COMPLETE), or gives
  // it back.
  virtual HRESULT CancelDefaultHandling(LONG code) = 0;
  virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

 protected:
  ~IMediaEvent() = default;
};

class IMediaEventEx : public IMediaEvent {
 public:
  static constexpr const IID& kIid = IID_IMediaEventEx;
  // Posts message (wParam 0, lParam instanceData) to window for every event queued from now on;
  // window 0 stops it.
  virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) = 0;

 protected:
  ~IMediaEventEx() = default;
};

// Capabilities.
inline constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
inline constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
inline constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
inline constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
inline constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
inline constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
// Positioning flags of SetPositions.
inline constexpr DWORD AM_SEEKING_NoPositioning = 0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 1;
inline constexpr DWORD AM_SEEKING_RelativePositioning = 2;
inline constexpr DWORD AM_SEEKING_IncrementalPositioning = 3;
inline constexpr DWORD AM_SEEKING_PositioningBitsMask = 3;

class IMediaSeeking : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IMediaSeeking;
  virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT CheckCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
  virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                    const GUID* sourceFormat) = 0;
  virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
  virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double* rate) = 0;
  virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;

 protected:
  ~IMediaSeeking() = default;
};

// Volume in hundredths of a decibel: 0 is full volume, -10000 silence.
inline constexpr LONG kVolumeSilence = -10000;
inline constexpr LONG kVolumeFull = 0;

class IBasicAudio : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IBasicAudio;
  virtual HRESULT put_Volume(LONG volume) = 0;
  virtual HRESULT get_Volume(LONG* volume) = 0;

 protected:
  ~IBasicAudio() = default;
};

}  // namespace platform
