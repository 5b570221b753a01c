#pragma once
// Image lists: rows of same-sized icons that controls draw by index (a tree's state images).
// The list keeps its own copies of the icons it was given.
#include "platform/win32/TreeView.h"
#include "platform/win32/Types.h"

namespace platform {

// A list of cx x cy images; null when the size is not positive.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Appends a copy of the icon: its index, or kImageNotAdded (no such list, no icon, or the icon
// could not be copied).
inline constexpr int kImageNotAdded = -1;
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Draws image index at (x, y) at the list's size; FALSE for an index it does not hold.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);

}  // namespace platform
