/*
 * Turns resource names into handles and bytes by looking them up in the ResourceSet that
 * FindResources gives for a module. Pictures are decoded from BMP bytes to a Surface, resized when
 * a size is asked for, and wrapped in a GDI handle. Shared icons and data records go through two
 * process-wide caches, each under its own lock, so asking again gives the handle made before. Data
 * calls start with FindResource, since the calls that follow look its handle up in the record
 * table.
 */
#include "platform/ui/ResourceCalls.h"

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/core/HandleTable.h"
#include "platform/core/Utf8.h"
#include "platform/gdi/BmpFile.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/Resources.h"
#include "platform/ui/SystemIcons.h"

namespace platform {
namespace {

// A surface of the picture stretched (nearest pixel) to width x height.
std::shared_ptr<Surface> Resized(const std::shared_ptr<Surface>& s, int width, int height) {
  // The same surface comes back, not a copy, when there is nothing to stretch; a zero or negative
  // size means "keep the picture's own".
  if (!s || width <= 0 || height <= 0 || (s->Width() == width && s->Height() == height)) return s;
  std::shared_ptr<Surface> out = Surface::Create(width, height, 32, true);
  if (!out) return nullptr;
  for (int y = 0; y < height; ++y) {
    // Rounding down keeps the index below the source height: from 2 rows to 4, y = 0, 1, 2, 3
    // reads rows 0, 0, 1, 1.
    const uint8_t* src = s->Row(y * s->Height() / height);
    uint8_t* dst = out->Row(y);
    for (int x = 0; x < width; ++x) std::memcpy(dst + x * 4, src + (x * s->Width() / width) * 4, 4);
  }
  return out;
}

// The image of an icon resource closest to width x height (0: the first), at that size.
std::shared_ptr<Surface> IconImage(const IconResource& icon, int width, int height) {
  std::shared_ptr<Surface> best;
  int bestDistance = 0;
  for (const std::vector<uint8_t>& bytes : icon.images) {
    std::shared_ptr<Surface> s = ReadBmp(bytes.data(), bytes.size());
    // An image that cannot be decoded is skipped, so a later one can still serve; when none
    // decodes, best stays null and so does the result.
    if (!s) continue;
    if (width == 0 || height == 0) return s;
    const int distance = std::abs(s->Width() - width) + std::abs(s->Height() - height);
    // Only a strictly smaller distance wins, so a tie keeps the earlier image: for 32x32, images
    // of 16x16 and 48x48 both score 32 and the first listed is stretched.
    if (!best || distance < bestDistance) best = s, bestDistance = distance;
  }
  return Resized(best, width, height);
}

// Icons and cursors loaded from resources are shared: one handle per module, name and size.
struct SharedIcons {
  std::mutex lock;
  // The sizes are those asked for, not those of the image chosen, and the bool tells a cursor from
  // an icon of the same name.
  std::map<std::tuple<HINSTANCE, std::string, int, int, bool>, HICON> icons;
};

SharedIcons& Shared() {
  static SharedIcons* shared = new SharedIcons;
  return *shared;
}

HICON LoadIconResource(HINSTANCE module, LPCSTR name, int width, int height, bool cursor, bool shared) {
  std::shared_ptr<const ResourceSet> set = FindResources(module);
  if (!set) return nullptr;
  const auto& table = cursor ? set->cursors : set->icons;
  const auto found = table.find(NameKey(name));
  if (found == table.end()) return nullptr;
  // found->first is the normalized name, so "app" and "APP" lead to one shared handle.
  const auto key = std::make_tuple(ResolveModule(module), found->first, width, height, cursor);
  SharedIcons& s = Shared();
  // Held while the icon is made, so two threads asking for the same shared icon cannot both miss
  // and create two handles.
  std::lock_guard<std::mutex> lock(s.lock);
  if (shared) {
    const auto it = s.icons.find(key);
    if (it != s.icons.end()) return it->second;
  }
  std::shared_ptr<Surface> pixels = IconImage(found->second, width, height);
  HICON icon = CreateIconFromSurface(pixels, found->second.hotspot, !cursor);
  if (icon == nullptr || !shared) return icon;
  FindGdiObject<IconObject>(icon, GdiKind::Icon)->stock = true;
  s.icons.emplace(key, icon);
  return icon;
}

struct ResourceRecord {
  std::shared_ptr<const ResourceSet> set;  // keeps the bytes alive
  const std::vector<uint8_t>* bytes = nullptr;
};

HandleTable<ResourceRecord>& Records() {
  static auto* table = new HandleTable<ResourceRecord>;
  return *table;
}

// One handle per resource, so that finding it again does not fill the table.
struct RecordCache {
  std::mutex lock;
  // The key is the address of the bytes inside a ResourceSet. It stays unique because the record
  // behind the handle holds that set, so the address cannot be freed and reused.
  std::map<const std::vector<uint8_t>*, HRSRC> handles;
};

RecordCache& Cache() {
  static auto* cache = new RecordCache;
  return *cache;
}

std::shared_ptr<ResourceRecord> FindRecord(const void* handle) { return Records().Find(HandleValue(handle)); }

}  // namespace

int LoadString(HINSTANCE module, UINT id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  const std::string text = LoadStringText(module, id);
  // One byte is kept for the zero: with size 4, "Hello" becomes "Hel" and the result is 3.
  const std::string cut = CutUtf8(text, static_cast<size_t>(size - 1));
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
  return static_cast<int>(cut.size());
}

std::string LoadStringText(HINSTANCE module, UINT id) {
  std::shared_ptr<const ResourceSet> set = FindResources(module);
  if (!set) return std::string();
  const auto found = set->strings.find(static_cast<int>(id));
  return found != set->strings.end() ? found->second : std::string();
}

HBITMAP LoadBitmap(HINSTANCE module, LPCSTR name) {
  std::shared_ptr<const ResourceSet> set = FindResources(module);
  if (!set) return nullptr;
  const auto found = set->bitmaps.find(NameKey(name));
  if (found == set->bitmaps.end()) return nullptr;
  return CreateBitmapFromSurface(ReadBmp(found->second.data(), found->second.size()));
}

HICON LoadIcon(HINSTANCE module, LPCSTR name) {
  if (module == nullptr && IS_INTRESOURCE(name)) {
    // A number that is no system icon falls through to the program's own resources.
    if (HICON system = SystemIcon(name)) return system;
  }
  return LoadIconResource(module, name, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), false,
                          true);
}

HANDLE LoadImage(HINSTANCE module, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  const bool cursor = type == IMAGE_CURSOR;
  if ((flags & LR_DEFAULTSIZE) && cx == 0) cx = GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
  if ((flags & LR_DEFAULTSIZE) && cy == 0) cy = GetSystemMetrics(cursor ? SM_CYCURSOR : SM_CYICON);
  if (flags & LR_LOADFROMFILE) {
    // A numeric name is not a pointer to text and must not reach the file reader as a path.
    if (name == nullptr || IS_INTRESOURCE(name)) return nullptr;
    std::shared_ptr<Surface> pixels = ReadBmpFile(name);
    if (!pixels) return nullptr;
    if (type == IMAGE_BITMAP)
      return CreateBitmapFromSurface(cx > 0 && cy > 0 ? Resized(pixels, cx, cy) : pixels);
    // The opacity is set before the resize, so the stretched copy carries it too.
    for (int y = 0; y < pixels->Height(); ++y)  // a plain BMP file is an opaque icon
      for (int x = 0; x < pixels->Width(); ++x) pixels->Row(y)[x * 4 + 3] = 0xFF;
    return CreateIconFromSurface(Resized(pixels, cx, cy), POINT{}, !cursor);
  }
  if (type == IMAGE_BITMAP) {
    HBITMAP bitmap = LoadBitmap(module, name);
    if (bitmap == nullptr || cx <= 0 || cy <= 0) return bitmap;
    auto object = FindGdiObject<BitmapObject>(bitmap, GdiKind::Bitmap);
    HBITMAP sized = CreateBitmapFromSurface(Resized(object->surface, cx, cy));
    // Only the resized bitmap is handed out, so the first one is released here; if the size
    // already matched, both used one surface, which the new bitmap still holds.
    DeleteObject(bitmap);
    return sized;
  }
  if (module == nullptr && IS_INTRESOURCE(name)) {
    if (type == IMAGE_ICON) {
      if (HICON system = SystemIcon(name)) return system;
    } else if (type == IMAGE_CURSOR) {
      return LoadCursor(nullptr, name);
    }
  }
  // Without LR_SHARED each call makes a new icon that is not put in the cache.
  return LoadIconResource(module, name, cx, cy, cursor, (flags & LR_SHARED) != 0);
}

HRSRC FindResource(HINSTANCE module, LPCSTR name, LPCSTR type) {
  std::shared_ptr<const ResourceSet> set = FindResources(module);
  if (!set) return nullptr;
  const auto found = set->data.find({NameKey(type), NameKey(name)});
  if (found == set->data.end()) return nullptr;
  RecordCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.lock);
  const auto known = cache.handles.find(&found->second);
  if (known != cache.handles.end()) return known->second;
  auto record = std::make_shared<ResourceRecord>();
  record->set = set;
  record->bytes = &found->second;
  HRSRC handle = HandleFromValue<HRSRC>(Records().Add(std::move(record)));
  // A failed add is not remembered, so a later call tries again.
  if (handle != nullptr) cache.handles.emplace(&found->second, handle);
  return handle;
}

HGLOBAL LoadResource(HINSTANCE, HRSRC resource) {
  // The same handle serves as HRSRC and HGLOBAL; this step only checks that it is known.
  return FindRecord(resource) ? static_cast<HGLOBAL>(resource) : nullptr;
}

const void* LockResource(HGLOBAL data) {
  std::shared_ptr<ResourceRecord> record = FindRecord(data);
  // The pointer outlives the local record because the table keeps its own reference to it, and
  // through it the set.
  return record ? record->bytes->data() : nullptr;
}

DWORD SizeofResource(HINSTANCE, HRSRC resource) {
  std::shared_ptr<ResourceRecord> record = FindRecord(resource);
  return record ? static_cast<DWORD>(record->bytes->size()) : 0;
}

}  // namespace platform
