#pragma once
// Interfaces of source filters that open a file or URL: loading a name, the progress of opening
// it, the clip's descriptive texts, and saving a filter's settings into a stream.
#include "platform/com/Dispatch.h"
#include "platform/media/FilterInterfaces.h"

namespace platform {

inline constexpr IID IID_IFileSourceFilter = {
    0x56A868A6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IAMOpenProgress = {
    0x8E1C39A1, 0xDE53, 0x11CF, {0xAA, 0x63, 0x00, 0x80, 0xC7, 0x44, 0x52, 0x8D}};
inline constexpr IID IID_IAMMediaContent = {
    0xFA2AA8F4, 0x8B62, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr IID IID_IAsyncReader = {
    0x56A868AA, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IFileSourceFilter : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IFileSourceFilter;
  // type may be null: the filter finds the type itself.
  virtual HRESULT Load(const OLECHAR* fileName, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetCurFile(OLECHAR** fileName, AM_MEDIA_TYPE* type) = 0;

 protected:
  ~IFileSourceFilter() = default;
};

// Reading a byte stream from an output pin of a file source (pull connection). The splitter here
// reads synchronously; the queued requests answer E_NOTIMPL.
class IAsyncReader : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IAsyncReader;
  virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                   IMemAllocator** actual) = 0;
  virtual HRESULT Request(IMediaSample* sample, DWORD_PTR user) = 0;
  virtual HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) = 0;
  virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
  // Reads length bytes at position: S_OK, S_FALSE when the file ended first (the rest is left
  // as it was), or a failure.
  virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
  virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;

 protected:
  ~IAsyncReader() = default;
};

class IAMOpenProgress : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IAMOpenProgress;
  virtual HRESULT QueryProgress(LONGLONG* total, LONGLONG* current) = 0;
  virtual HRESULT AbortOperation() = 0;

 protected:
  ~IAMOpenProgress() = default;
};

// Descriptive texts of a clip; each getter hands out a new BSTR.
class IAMMediaContent : public IDispatch {
 public:
  static constexpr const IID& kIid = IID_IAMMediaContent;
  virtual HRESULT get_AuthorName(BSTR* text) = 0;
  virtual HRESULT get_Title(BSTR* text) = 0;
  virtual HRESULT get_Rating(BSTR* text) = 0;
  virtual HRESULT get_Description(BSTR* text) = 0;
  virtual HRESULT get_Copyright(BSTR* text) = 0;
  virtual HRESULT get_BaseURL(BSTR* text) = 0;
  virtual HRESULT get_LogoURL(BSTR* text) = 0;
  virtual HRESULT get_LogoIconURL(BSTR* text) = 0;
  virtual HRESULT get_WatermarkURL(BSTR* text) = 0;
  virtual HRESULT get_MoreInfoURL(BSTR* text) = 0;
  virtual HRESULT get_MoreInfoBannerImage(BSTR* text) = 0;
  virtual HRESULT get_MoreInfoBannerURL(BSTR* text) = 0;
  virtual HRESULT get_MoreInfoText(BSTR* text) = 0;

 protected:
  ~IAMMediaContent() = default;
};

class IPersistStream : public IPersist {
 public:
  static constexpr const IID& kIid = IID_IPersistStream;
  // S_OK when the object changed since it was last saved, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(uint64_t* size) = 0;

 protected:
  ~IPersistStream() = default;
};

}  // namespace platform
