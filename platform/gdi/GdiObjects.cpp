/*
 * Builds brushes, pens, fonts and the default bitmap, gives them handles and answers queries about
 * them. The small Make helpers normalise their input and return an object that has no handle yet;
 * AddGdiObject then puts it in the shared table, which is what the Create functions return. Stock
 * objects take the same path through AddStock, which marks them first. They are built together on
 * the first call that needs one of them, be it a stock lookup, a system colour brush or the
 * default bitmap.
 */
#include "platform/gdi/GdiObjects.h"

#include <array>
#include <cstring>
#include <mutex>

#include "platform/gdi/Gdi.h"

namespace platform {
namespace {

// Sizes the stock array so that DEFAULT_GUI_FONT is its last valid index; a stock object with a
// higher index needs a larger count here.
constexpr int kStockCount = DEFAULT_GUI_FONT + 1;

std::shared_ptr<BrushObject> MakeBrush(COLORREF color, bool hollow = false, int sysColor = -1) {
  auto b = std::make_shared<BrushObject>();
  // Keeps only the three colour bytes, so 0x02FF8000 is stored as 0xFF8000.
  b->color = color & 0xFFFFFF;
  b->hollow = hollow;
  b->sysColor = sysColor;
  return b;
}

std::shared_ptr<PenObject> MakePen(int style, int width, COLORREF color) {
  auto p = std::make_shared<PenObject>();
  p->style = style;
  // Widths of zero or less become one pixel, so drawing code can rely on a width of at least 1.
  p->width = width < 1 ? 1 : width;
  p->color = color & 0xFFFFFF;
  return p;
}

std::shared_ptr<FontObject> MakeFont(const LOGFONT& request) {
  auto f = std::make_shared<FontObject>();
  f->request = request;
  // Ends the name by force before FindFont reads it. The callers that fill a LOGFONT with strncpy
  // copy at most LF_FACESIZE - 1 characters and leave the terminator to this line.
  f->request.lfFaceName[LF_FACESIZE - 1] = '\0';
  f->instance = FindFont(f->request);
  return f;
}

LOGFONT GuiFont(const char* face, int weight) {
  LOGFONT lf;
  lf.lfHeight = -kDefaultFontPixels;
  lf.lfWeight = weight;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

HGDIOBJ AddStock(std::shared_ptr<GdiObject> object) {
  if (!object) return nullptr;
  // Must be set before the object goes into the table, since DeleteObject decides by this flag
  // whether the handle may be removed.
  object->stock = true;
  return AddGdiObject(std::move(object));
}

struct StockObjects {
  std::array<HGDIOBJ, kStockCount> objects{};
  std::array<HBRUSH, kSysColorCount> sysBrushes{};
  HBITMAP defaultBitmap = nullptr;
};

const StockObjects& Stock() {
  // Made once and never destroyed: stock handles stay valid for the process.
  static const StockObjects* stock = [] {
    // The static initialiser runs once, and other threads that arrive meanwhile wait for it.
    // Nothing called from here may call Stock() itself, as that would enter the same initialiser
    // again. Slots that are not assigned stay null, and GetStockObject returns that null.
    auto* s = new StockObjects;
    s->objects[WHITE_BRUSH] = AddStock(MakeBrush(RGB(255, 255, 255)));
    s->objects[LTGRAY_BRUSH] = AddStock(MakeBrush(RGB(192, 192, 192)));
    s->objects[GRAY_BRUSH] = AddStock(MakeBrush(RGB(128, 128, 128)));
    s->objects[DKGRAY_BRUSH] = AddStock(MakeBrush(RGB(64, 64, 64)));
    s->objects[BLACK_BRUSH] = AddStock(MakeBrush(RGB(0, 0, 0)));
    s->objects[NULL_BRUSH] = AddStock(MakeBrush(0, true));
    s->objects[WHITE_PEN] = AddStock(MakePen(PS_SOLID, 1, RGB(255, 255, 255)));
    s->objects[BLACK_PEN] = AddStock(MakePen(PS_SOLID, 1, RGB(0, 0, 0)));
    s->objects[NULL_PEN] = AddStock(MakePen(PS_NULL, 1, 0));
    const LOGFONT gui = GuiFont("MS Shell Dlg", FW_NORMAL);
    const LOGFONT fixed = GuiFont("Courier", FW_NORMAL);
    s->objects[OEM_FIXED_FONT] = AddStock(MakeFont(fixed));
    s->objects[ANSI_FIXED_FONT] = AddStock(MakeFont(fixed));
    s->objects[SYSTEM_FIXED_FONT] = AddStock(MakeFont(fixed));
    s->objects[ANSI_VAR_FONT] = AddStock(MakeFont(gui));
    s->objects[SYSTEM_FONT] = AddStock(MakeFont(gui));
    s->objects[DEVICE_DEFAULT_FONT] = AddStock(MakeFont(gui));
    s->objects[DEFAULT_GUI_FONT] = AddStock(MakeFont(gui));
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->surface = Surface::Create(1, 1, 32, true);
    s->defaultBitmap = static_cast<HBITMAP>(AddStock(bitmap));
    // The position in the array equals the system colour index; FindBrush and GetSysColorBrush
    // depend on that. The colour itself is left at 0 because Color() ignores it for these brushes.
    for (int i = 0; i < kSysColorCount; ++i)
      s->sysBrushes[static_cast<size_t>(i)] = static_cast<HBRUSH>(AddStock(MakeBrush(0, false, i)));
    return s;
  }();
  return *stock;
}

}  // namespace

// The system colour is looked up at each call and not stored, so a brush made for one shows its
// current value.
COLORREF BrushObject::Color() const { return sysColor >= 0 ? GetSysColor(sysColor) : color; }

HandleTable<GdiObject>& GdiTable() {
  // Allocated and never freed, so handles can still be looked up while other static objects are
  // being destroyed at exit.
  static HandleTable<GdiObject>* table = new HandleTable<GdiObject>;
  return *table;
}

HGDIOBJ AddGdiObject(std::shared_ptr<GdiObject> object) {
  return HandleFromValue<HGDIOBJ>(GdiTable().Add(std::move(object)));
}

std::shared_ptr<BrushObject> FindBrush(HBRUSH brush) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(brush);
  // Small values are taken as a system colour index plus one and never reach the handle table.
  // COLOR_WINDOW is 5, so a window class passing COLOR_WINDOW + 1 = 6 gets sysBrushes[5]. Zero is
  // outside the range and goes to the ordinary lookup.
  if (value >= 1 && value <= static_cast<uintptr_t>(kSysColorCount))
    return FindGdiObject<BrushObject>(Stock().sysBrushes[value - 1], GdiKind::Brush);
  return FindGdiObject<BrushObject>(brush, GdiKind::Brush);
}

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index >= kStockCount) return nullptr;
  return Stock().objects[static_cast<size_t>(index)];
}

HBITMAP DefaultDCBitmap() { return Stock().defaultBitmap; }

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= kSysColorCount) return nullptr;
  return Stock().sysBrushes[static_cast<size_t>(index)];
}

BOOL DeleteObject(HGDIOBJ handle) {
  std::shared_ptr<GdiObject> object = GdiTable().Find(HandleValue(handle));
  // Device contexts and icons share the table but are refused here, so their handles stay in it.
  if (!object || object->kind == GdiKind::DeviceContext || object->kind == GdiKind::Icon) return FALSE;
  // Removing the entry drops only the table's reference; code that still holds a shared_ptr to the
  // object keeps it alive. A stock object stays, yet the call reports success.
  if (!object->stock) GdiTable().Remove(HandleValue(handle));
  return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color) { return static_cast<HBRUSH>(AddGdiObject(MakeBrush(color))); }

HPEN CreatePen(int style, int width, COLORREF color) {
  // The accepted styles are the whole range from PS_SOLID to PS_INSIDEFRAME, PS_NULL among them.
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
  return static_cast<HPEN>(AddGdiObject(MakePen(style, width, color)));
}

HFONT CreateFontIndirect(const LOGFONT* font) {
  if (font == nullptr) return nullptr;
  return static_cast<HFONT>(AddGdiObject(MakeFont(*font)));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, const char* face) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // A null face leaves the name as LOGFONT initialises it. Longer names are cut, and MakeFont sets
  // the last character to zero.
  if (face != nullptr) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

int GetObject(HGDIOBJ handle, int size, void* out) {
  std::shared_ptr<GdiObject> object = GdiTable().Find(HandleValue(handle));
  if (!object) return 0;
  if (object->kind == GdiKind::Bitmap) {
    auto bitmap = std::static_pointer_cast<BitmapObject>(object);
    // A null buffer asks for the size needed; a buffer that is too small gets nothing and the
    // result is 0. Fonts follow the same rule below, and other kinds report 0.
    if (out == nullptr) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    const Surface& s = *bitmap->surface;
    BITMAP bm;
    bm.bmWidth = s.Width();
    bm.bmHeight = s.Height();
    bm.bmWidthBytes = static_cast<LONG>(s.Stride());
    bm.bmBitsPixel = static_cast<WORD>(s.BitsPerPixel());
    // Only DIB sections reveal their pixel memory; for other bitmaps the pointer is null.
    bm.bmBits = bitmap->dibSection ? bitmap->surface->Bits() : nullptr;
    std::memcpy(out, &bm, sizeof bm);
    return sizeof bm;
  }
  if (object->kind == GdiKind::Font) {
    if (out == nullptr) return sizeof(LOGFONT);
    if (size < static_cast<int>(sizeof(LOGFONT))) return 0;
    std::memcpy(out, &std::static_pointer_cast<FontObject>(object)->request, sizeof(LOGFONT));
    return sizeof(LOGFONT);
  }
  return 0;
}

}  // namespace platform
