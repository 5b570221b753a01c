#pragma once
// The text object calls of the rich-text services: the document (asked of the services with
// QueryInterface), ranges of it and their fonts.
//
// Rules reproduced:
// - Range(start, end) clamps both ends to the story (its length counts the final paragraph
//   mark). A range is short-lived: it does not follow changes made elsewhere.
// - SetText replaces the range's text and the range then spans the new text; text set at or
//   after the final paragraph mark goes before it, and the mark itself is never replaced. Text
//   that would pass the host's maximum length is cut to the room left.
// - A range's font (GetFont) reads the format of the range's first character and writes to the
//   whole range; a duplicate (GetDuplicate) is a detached copy whose changed properties SetFont
//   applies to a range. SetFont on an empty range sets the format the next text there takes.
// - Boolean properties take tomTrue or tomFalse; sizes are points; colours COLORREF values.
// - Freeze and Unfreeze nest; changes while frozen are drawn and notified once all are undone.
#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

namespace platform {

inline constexpr LONG tomTrue = -1;
inline constexpr LONG tomFalse = 0;
inline constexpr LONG tomUndefined = -9999999;
inline constexpr LONG tomAutoColor = -9999997;
// Collapse arguments.
inline constexpr LONG tomEnd = 0;
inline constexpr LONG tomStart = 32;

inline constexpr IID IID_ITextDocument = {
    0x8CC497C0, 0xA1DF, 0x11CE, {0x80, 0x98, 0x00, 0xAA, 0x00, 0x47, 0xBE, 0x5D}};
inline constexpr IID IID_ITextRange = {
    0x8CC497C2, 0xA1DF, 0x11CE, {0x80, 0x98, 0x00, 0xAA, 0x00, 0x47, 0xBE, 0x5D}};
inline constexpr IID IID_ITextFont = {
    0x8CC497C3, 0xA1DF, 0x11CE, {0x80, 0x98, 0x00, 0xAA, 0x00, 0x47, 0xBE, 0x5D}};

class ITextFont : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_ITextFont;
  virtual HRESULT GetDuplicate(ITextFont** font) = 0;
  virtual HRESULT GetForeColor(LONG* color) = 0;
  virtual HRESULT SetForeColor(LONG color) = 0;
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT SetName(BSTR name) = 0;
  virtual HRESULT GetBold(LONG* value) = 0;
  virtual HRESULT SetBold(LONG value) = 0;
  virtual HRESULT GetItalic(LONG* value) = 0;
  virtual HRESULT SetItalic(LONG value) = 0;
  virtual HRESULT GetSize(float* points) = 0;
  virtual HRESULT SetSize(float points) = 0;

 protected:
  ~ITextFont() = default;
};

class ITextRange : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_ITextRange;
  virtual HRESULT GetText(BSTR* text) = 0;
  virtual HRESULT SetText(BSTR text) = 0;
  virtual HRESULT GetStart(LONG* start) = 0;
  virtual HRESULT GetEnd(LONG* end) = 0;
  virtual HRESULT Collapse(LONG start) = 0;
  virtual HRESULT GetFont(ITextFont** font) = 0;
  virtual HRESULT SetFont(ITextFont* font) = 0;

 protected:
  ~ITextRange() = default;
};

class ITextDocument : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_ITextDocument;
  virtual HRESULT Freeze(LONG* count) = 0;
  virtual HRESULT Unfreeze(LONG* count) = 0;
  virtual HRESULT Range(LONG start, LONG end, ITextRange** range) = 0;
  virtual HRESULT GetStoryLength(LONG* length) = 0;

 protected:
  ~ITextDocument() = default;
};

}  // namespace platform
