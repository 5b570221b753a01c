#pragma once
// The interfaces of capture graphs: the capture graph builders, a capture pin's stream format and
// buffer suggestions, pin categories through a property set, crossbars of analogue inputs, the DV
// decoder's display size, the overlay mixer's drawing surfaces and property pages, with their
// platform ids and values.
#include "platform/media/GraphInterfaces.h"

namespace platform {

class IDirectDraw;
class IDirectDrawSurface;

inline constexpr IID IID_ICaptureGraphBuilder = {
    0xBF87B6E0, 0x8C27, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr IID IID_ICaptureGraphBuilder2 = {
    0x93E5A4E0, 0x2D50, 0x11D2, {0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D}};
inline constexpr IID IID_IAMStreamConfig = {
    0xC6E13340, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_IAMBufferNegotiation = {
    0x56ED71A0, 0xAF5F, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr IID IID_IKsPropertySet = {
    0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
inline constexpr IID IID_IAMCrossbar = {
    0xC6E13380, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_IIPDVDec = {
    0xB8E8BD60, 0x0BFE, 0x11D0, {0xAF, 0x91, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};
inline constexpr IID IID_IDDrawExclModeVideo = {
    0x153ACC21, 0xD83B, 0x11D1, {0x82, 0xBF, 0x00, 0xA0, 0xC9, 0x69, 0x6C, 0x8F}};
inline constexpr IID IID_ISpecifyPropertyPages = {
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// The capture graph builder. The filters it is given must be in its graph. category names a pin
// category (PIN_CATEGORY_CAPTURE...), LOOK_UPSTREAM_ONLY or LOOK_DOWNSTREAM_ONLY, or is null;
// type names a major type the pin must offer, or is null.
class ICaptureGraphBuilder2 : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_ICaptureGraphBuilder2;
  // E_UNEXPECTED when a graph was already given.
  virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
  virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
  // With a pin category: the interface on the filter's matching output pin, else on a filter
  // downstream of it. Without one: on the filter, then downstream, then upstream.
  // E_NOINTERFACE when nothing answers.
  virtual HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                                void** out) = 0;
  // Connects the source's first unconnected output pin of the category and type (or the source
  // pin itself) to intermediate, if given, and then to sink (or renders it when sink is null).
  virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                               IBaseFilter* intermediate, IBaseFilter* sink) = 0;
  // The index-th pin of the source (a filter, or a pin itself) with that direction, category and
  // type, and unconnected when asked; E_FAIL when there is none.
  virtual HRESULT FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category, const GUID* type,
                          BOOL unconnected, int index, IPin** pin) = 0;

 protected:
  ~ICaptureGraphBuilder2() = default;
};

// The older builder, without media types.
class ICaptureGraphBuilder : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_ICaptureGraphBuilder;
  virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
  virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
  virtual HRESULT FindInterface(const GUID* category, IBaseFilter* filter, REFIID iid, void** out) = 0;
  virtual HRESULT RenderStream(const GUID* category, IUnknown* source, IBaseFilter* intermediate,
                               IBaseFilter* sink) = 0;

 protected:
  ~ICaptureGraphBuilder() = default;
};

// A capture pin's output format.
class IAMStreamConfig : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IAMStreamConfig;
  // The format the pin connects with next (or is connected with).
  virtual HRESULT SetFormat(const AM_MEDIA_TYPE* type) = 0;
  // A copy the caller frees with DeleteMediaType.
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;

 protected:
  ~IAMStreamConfig() = default;
};

class IAMBufferNegotiation : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IAMBufferNegotiation;
  // Buffers the pin asks for when it connects next; a field of 0 or less leaves the pin's choice.
  virtual HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) = 0;

 protected:
  ~IAMBufferNegotiation() = default;
};

inline constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
inline constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;

class IKsPropertySet : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IKsPropertySet;
  virtual HRESULT Set(REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data,
                      DWORD dataLength) = 0;
  virtual HRESULT Get(REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data,
                      DWORD dataLength, DWORD* returned) = 0;
  virtual HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) = 0;

 protected:
  ~IKsPropertySet() = default;
};

// Physical connectors of a crossbar's pins; video types are those below 4096.
enum PhysicalConnectorType : LONG {
  PhysConn_Video_Tuner = 1,
  PhysConn_Video_Composite = 2,
  PhysConn_Video_SVideo = 3,
  PhysConn_Video_RGB = 4,
  PhysConn_Video_YRYBY = 5,
  PhysConn_Video_SerialDigital = 6,
  PhysConn_Video_ParallelDigital = 7,
  PhysConn_Video_SCSI = 8,
  PhysConn_Video_AUX = 9,
  PhysConn_Video_1394 = 10,
  PhysConn_Video_USB = 11,
  PhysConn_Video_VideoDecoder = 12,
  PhysConn_Video_VideoEncoder = 13,
  PhysConn_Audio_Tuner = 4096,
  PhysConn_Audio_Line = 4097,
  PhysConn_Audio_Mic = 4098,
  PhysConn_Audio_AESDigital = 4099,
  PhysConn_Audio_SPDIFDigital = 4100,
  PhysConn_Audio_SCSI = 4101,
  PhysConn_Audio_AUX = 4102,
  PhysConn_Audio_1394 = 4103,
  PhysConn_Audio_USB = 4104,
  PhysConn_Audio_AudioDecoder = 4105,
};

// A crossbar routes its input pins to its output pins. Indexes count inputs and outputs apart;
// the crossbar filter enumerates its input pins first, then its output pins.
class IAMCrossbar : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IAMCrossbar;
  virtual HRESULT get_PinCounts(LONG* outputs, LONG* inputs) = 0;
  // S_OK when the input can be routed to the output, S_FALSE when not, E_INVALIDARG for an index
  // out of range.
  virtual HRESULT CanRoute(LONG output, LONG input) = 0;
  virtual HRESULT Route(LONG output, LONG input) = 0;
  // The input routed to the output, -1 when none.
  virtual HRESULT get_IsRoutedTo(LONG output, LONG* input) = 0;
  // related: the index (same direction) of the pin that carries the other medium of the same
  // connector, -1 when none.
  virtual HRESULT get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* related, LONG* physicalType) = 0;

 protected:
  ~IAMCrossbar() = default;
};

inline constexpr int DVDECODERRESOLUTION_720x480 = 1000;
inline constexpr int DVDECODERRESOLUTION_360x240 = 1001;
inline constexpr int DVDECODERRESOLUTION_180x120 = 1002;
inline constexpr int DVDECODERRESOLUTION_88x60 = 1003;

// The DV decoder's output size.
class IIPDVDec : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IIPDVDec;
  virtual HRESULT get_IPDisplay(int* resolution) = 0;
  virtual HRESULT put_IPDisplay(int resolution) = 0;

 protected:
  ~IIPDVDec() = default;
};

// The overlay mixer's use of a DirectDraw object and surface that the program supplies.
class IDDrawExclModeVideo : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IDDrawExclModeVideo;
  virtual HRESULT SetDDrawObject(IDirectDraw* directDraw) = 0;
  virtual HRESULT GetDDrawObject(IDirectDraw** directDraw, BOOL* external) = 0;
  virtual HRESULT SetDDrawSurface(IDirectDrawSurface* surface) = 0;
  virtual HRESULT GetDDrawSurface(IDirectDrawSurface** surface, BOOL* external) = 0;
  virtual HRESULT SetDrawParameters(const RECT* source, const RECT* target) = 0;

 protected:
  ~IDDrawExclModeVideo() = default;
};

// A counted array of GUIDs; pElems comes from the task allocator and the caller frees it.
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

class ISpecifyPropertyPages : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_ISpecifyPropertyPages;
  virtual HRESULT GetPages(CAUUID* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

}  // namespace platform
