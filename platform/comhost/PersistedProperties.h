#pragma once
// A control's persisted properties, named in one table and kept in both forms a container uses:
// a stream (IPersistStreamInit: the values one VARIANT after another, in table order) and a
// property bag (IPersistPropertyBag: each value under its name, as a page's PARAM elements give
// them). Loading goes through the control's own puts, so their checks and clamps apply to a page's
// values as to its script's; a name the bag lacks leaves that property as it was.
//
// A control derives from PersistedProperties<Control>, gives its table from a static function
// PersistedPropertyTable() (returning std::span<const PersistedProperty<Control>>), befriends the
// base, answers IPersistStreamInit, IPersist and IPersistPropertyBag with it, and calls SetDirty()
// when a persisted property changes. Its class id comes from its GetUserClassID.
//
// ControlExtent is the size a control reports to its container, in HIMETRIC (hundredths of a
// millimetre); it is persisted first, under the names containers read ("_cx", "_cy").
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Stream.h"
#include "platform/com/Variant.h"
#include "platform/core/Utf16.h"

namespace platform {

inline constexpr int kHimetricPerInch = 2540;
// The screen's resolution, which a control's pixels are converted at.
inline constexpr int kScreenPixelsPerInch = 96;

inline constexpr int PixelsToHimetric(int pixels) { return pixels * kHimetricPerInch / kScreenPixelsPerInch; }
// Rounded to the nearest pixel, so that a size in pixels comes back as it went.
inline constexpr int HimetricToPixels(int himetric) {
  return (himetric * kScreenPixelsPerInch + kHimetricPerInch / 2) / kHimetricPerInch;
}

// Written by the thread that learns a new size, read by the container's thread.
class ControlExtent {
 public:
  ControlExtent(int widthPixels, int heightPixels)
      : m_cx(PixelsToHimetric(widthPixels)), m_cy(PixelsToHimetric(heightPixels)) {}
  void SetPixels(int width, int height) {
    m_cx = PixelsToHimetric(width);
    m_cy = PixelsToHimetric(height);
  }
  int Width() const { return m_cx; }
  int Height() const { return m_cy; }
  void SetWidth(int himetric) { m_cx = himetric; }
  void SetHeight(int himetric) { m_cy = himetric; }

 private:
  std::atomic<int> m_cx;
  std::atomic<int> m_cy;
};

template <class Control>
struct PersistedProperty {
  const char* name;
  // Gives the value to save.
  void (*get)(Control& self, VARIANT* value);
  // Takes a loaded value; a value of another type is converted first (DISP_E_TYPEMISMATCH when
  // it cannot be).
  HRESULT (*put)(Control& self, const VARIANT& value);
};

// A loaded value as a number or a text; DISP_E_TYPEMISMATCH when it cannot be converted.
inline HRESULT LoadedNumber(const VARIANT& value, int32_t* number) {
  Variant converted;
  if (FAILED(VariantChangeType(converted.Get(), &value, VT_I4))) return DISP_E_TYPEMISMATCH;
  *number = converted.Get()->lVal;
  return S_OK;
}
inline HRESULT LoadedText(const VARIANT& value, Variant* text) {
  return FAILED(VariantChangeType(text->Get(), &value, VT_BSTR)) ? DISP_E_TYPEMISMATCH : S_OK;
}

namespace persisted_detail {
// The number a get gives through its pointer: int32_t, or uint32_t for a colour.
template <class Get>
struct NumberOf;
template <class Control, class Number>
struct NumberOf<HRESULT (Control::*)(Number*)> {
  using type = Number;
};
}  // namespace persisted_detail

// A number property over the control's get and put, saved as a VT_I4; an unsigned number (a
// colour) keeps its 32 bits.
template <class Control, auto kGet, auto kPut>
constexpr PersistedProperty<Control> NumberProperty(const char* name) {
  using Number = typename persisted_detail::NumberOf<decltype(kGet)>::type;
  static_assert(sizeof(Number) == sizeof(int32_t), "a persisted number is 32 bits");
  return {name,
          [](Control& self, VARIANT* value) {
            Number number{};
            (self.*kGet)(&number);
            value->vt = VT_I4;
            value->lVal = static_cast<int32_t>(number);
          },
          [](Control& self, const VARIANT& value) {
            int32_t number = 0;
            const HRESULT hr = LoadedNumber(value, &number);
            return FAILED(hr) ? hr : (self.*kPut)(static_cast<Number>(number));
          }};
}

// A text property saved from kText (a UTF-8 std::string member, or a const member function
// giving one) and loaded through the control's put.
template <class Control, auto kText, HRESULT (Control::*kPut)(BSTR)>
constexpr PersistedProperty<Control> TextProperty(const char* name) {
  return {name, [](Control& self, VARIANT* value) { SetTextResult(value, std::invoke(kText, self)); },
          [](Control& self, const VARIANT& value) {
            Variant text;
            const HRESULT hr = LoadedText(value, &text);
            return FAILED(hr) ? hr : (self.*kPut)(text.Get()->bstrVal);
          }};
}

// One side of the extent ("_cx" for the width, "_cy" for the height); the two lead a control's
// table.
template <class Control, ControlExtent Control::*kExtent, bool kHeight>
constexpr PersistedProperty<Control> ExtentProperty() {
  return {kHeight ? "_cy" : "_cx",
          [](Control& self, VARIANT* value) {
            value->vt = VT_I4;
            value->lVal = kHeight ? (self.*kExtent).Height() : (self.*kExtent).Width();
          },
          [](Control& self, const VARIANT& value) {
            int32_t himetric = 0;
            const HRESULT hr = LoadedNumber(value, &himetric);
            if (FAILED(hr)) return hr;
            kHeight ? (self.*kExtent).SetHeight(himetric) : (self.*kExtent).SetWidth(himetric);
            return S_OK;
          }};
}

template <class Control>
class PersistedProperties : public IPersistStreamInit, public IPersistPropertyBag {
 public:
  HRESULT GetClassID(CLSID* clsid) override { return Self().GetUserClassID(clsid); }
  HRESULT IsDirty() override { return m_bDirty ? S_OK : S_FALSE; }
  HRESULT InitNew() override { return S_OK; }

  // The stream: every property in order. A damaged or short stream stops the load with its
  // error; a value a put refuses does not stop it, and the first refusal is the result.
  HRESULT Load(IStream* stream) override {
    if (stream == nullptr) return E_POINTER;
    HRESULT first = S_OK;
    for (const PersistedProperty<Control>& property : Control::PersistedPropertyTable()) {
      Variant value;
      const HRESULT hr = ReadVariantFromStream(stream, value.Get());
      if (FAILED(hr)) return hr;
      const HRESULT put = property.put(Self(), *value.Get());
      if (FAILED(put) && SUCCEEDED(first)) first = put;
    }
    m_bDirty = false;
    return first;
  }
  HRESULT Save(IStream* stream, bool clearDirty) override {
    if (stream == nullptr) return E_POINTER;
    for (const PersistedProperty<Control>& property : Control::PersistedPropertyTable()) {
      Variant value;
      property.get(Self(), value.Get());
      const HRESULT hr = WriteVariantToStream(stream, *value.Get());
      if (FAILED(hr)) return hr;
    }
    if (clearDirty) m_bDirty = false;
    return S_OK;
  }
  // The bytes Save writes now.
  HRESULT GetSizeMax(uint64_t* size) override {
    if (size == nullptr) return E_POINTER;
    *size = 0;
    ComPtr<MemoryStream> measure = MemoryStream::Create();
    if (!measure) return E_OUTOFMEMORY;
    // Save without clearing leaves the dirty mark alone (another thread may set it meanwhile).
    const HRESULT hr = Save(measure.Get(), false);
    if (FAILED(hr)) return hr;
    *size = measure->Bytes().size();
    return S_OK;
  }

  HRESULT Load(IPropertyBag* bag, IErrorLog* log) override {
    if (bag == nullptr) return E_POINTER;
    HRESULT first = S_OK;
    for (const PersistedProperty<Control>& property : Control::PersistedPropertyTable()) {
      const std::u16string name = Utf8ToUtf16(property.name);
      Variant value;
      if (FAILED(bag->Read(name.c_str(), value.Get(), log))) continue;
      const HRESULT put = property.put(Self(), *value.Get());
      if (FAILED(put) && SUCCEEDED(first)) first = put;
    }
    m_bDirty = false;
    return first;
  }
  HRESULT Save(IPropertyBag* bag, bool clearDirty, bool) override {
    if (bag == nullptr) return E_POINTER;
    for (const PersistedProperty<Control>& property : Control::PersistedPropertyTable()) {
      const std::u16string name = Utf8ToUtf16(property.name);
      Variant value;
      property.get(Self(), value.Get());
      const HRESULT hr = bag->Write(name.c_str(), value.Get());
      if (FAILED(hr)) return hr;
    }
    if (clearDirty) m_bDirty = false;
    return S_OK;
  }

 protected:
  ~PersistedProperties() = default;
  void SetDirty() { m_bDirty = true; }

 private:
  Control& Self() { return static_cast<Control&>(*this); }

  std::atomic<bool> m_bDirty{false};
};

}  // namespace platform
