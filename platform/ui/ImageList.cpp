/*
 * Keeps lists of icon copies behind handles that are really pointers to heap structures. A set of
 * the living lists backs each handle: creation enters the pointer, destruction removes it, and the
 * other calls look it up before following it, so an unknown handle fails quietly.
 */
#include "platform/ui/ImageList.h"

#include <mutex>
#include <set>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace platform {
namespace {

struct ImageListData {
  int cx = 0;
  int cy = 0;
  std::vector<HICON> icons;
};

// The lists alive, so that a stale or made-up handle is refused instead of followed.
std::mutex listsLock;
std::set<ImageListData*>& Lists() {
  static std::set<ImageListData*> lists;
  return lists;
}

ImageListData* Find(HIMAGELIST list) {
  auto* d = reinterpret_cast<ImageListData*>(list);
  std::lock_guard<std::mutex> lock(listsLock);
  // Compares only the pointer's value and does not read through it, so a stale handle can be
  // tested.
  return Lists().count(d) != 0 ? d : nullptr;
}

HICON CopyOf(HICON icon) {
  ICONINFO info;
  if (!GetIconInfo(icon, &info)) return nullptr;
  HICON copy = CreateIconIndirect(&info);
  // GetIconInfo hands over new bitmaps and CreateIconIndirect copies them, so both must be deleted
  // here even if the copy failed.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return copy;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  auto* d = new ImageListData{cx, cy, {}};
  std::lock_guard<std::mutex> lock(listsLock);
  Lists().insert(d);
  return reinterpret_cast<HIMAGELIST>(d);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  ImageListData* d = Find(list);
  if (d == nullptr) return FALSE;
  {
    std::lock_guard<std::mutex> lock(listsLock);
    // Removed before the icons are destroyed, so later lookups already refuse the handle.
    Lists().erase(d);
  }
  for (HICON icon : d->icons) DestroyIcon(icon);
  delete d;
  return TRUE;
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
  ImageListData* d = Find(list);
  if (d == nullptr || icon == nullptr) return kImageNotAdded;
  HICON copy = CopyOf(icon);
  if (copy == nullptr) return kImageNotAdded;
  d->icons.push_back(copy);
  return static_cast<int>(d->icons.size()) - 1;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  ImageListData* d = Find(list);
  return d != nullptr ? static_cast<int>(d->icons.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  ImageListData* d = Find(list);
  if (d == nullptr) return FALSE;
  *cx = d->cx;
  *cy = d->cy;
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
  ImageListData* d = Find(list);
  // The negative test must come first, as the cast would turn -1 into a huge number.
  if (d == nullptr || index < 0 || static_cast<size_t>(index) >= d->icons.size()) return FALSE;
  return DrawIconEx(dc, x, y, d->icons[static_cast<size_t>(index)], d->cx, d->cy, 0, nullptr, DI_NORMAL);
}

}  // namespace platform
