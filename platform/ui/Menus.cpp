// Menus and their items, windows' menu bars and system menus.
#include <cstring>

#include "platform/core/HandleTable.h"
#include "platform/core/Utf8.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/MenuCalls.h"
#include "platform/ui/MenuObjects.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ThreadQueue.h"
#include "platform/ui/WindowCalls.h"

namespace platform {
namespace {

// Maps HMENU values to menu objects for the whole process. The table is never deleted, so handles
// still resolve while static objects are torn down at exit.
HandleTable<MenuObject>& Menus() {
  static auto* table = new HandleTable<MenuObject>;
  return *table;
}

HMENU NewMenu(bool popup) {
  auto menu = std::make_shared<MenuObject>();
  menu->popup = popup;
  return HandleFromValue<HMENU>(Menus().Add(std::move(menu)));
}

// What an item is. A plain string item has no bit here, as MF_STRING is zero.
constexpr UINT kKindBits = MF_POPUP | MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW;
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;

// Reads idOrPopup by MF_POPUP: a popup handle when it is set, a command id otherwise.
MenuItem MakeItem(UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  MenuItem item;
  // These two bits say how a caller addressed an item, not what the item is, so they are not
  // stored with it.
  item.flags = flags & ~(MF_BYPOSITION | MF_SYSMENU);
  if (flags & MF_POPUP)
    item.popup = reinterpret_cast<HMENU>(idOrPopup);
  else
    item.id = static_cast<UINT>(idOrPopup);
  // For bitmap and owner-drawn items callers may pass a handle or a value of their own in place of
  // text, so it must not be read as a string.
  if (text != nullptr && !(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW))) item.text = text;
  return item;
}

// Works depth first: a popup gets its own items before it is attached to its parent, and items
// keep the template's order.
void Build(HMENU menu, const std::vector<MenuTemplateItem>& items) {
  for (const MenuTemplateItem& t : items) {
    if (t.flags & MF_POPUP) {
      HMENU popup = CreatePopupMenu();
      Build(popup, t.items);
      AppendMenu(menu, t.flags, reinterpret_cast<UINT_PTR>(popup), t.text.c_str());
    } else {
      AppendMenu(menu, t.flags, t.id, t.text.c_str());
    }
  }
}

// The state of a window's menu for its frame: the window's top-level menu bar.
bool WindowMenu(HWND window, HMENU* menu) {
  // A top-level window keeps its menu handle in id, where SetMenu puts it. A child window's id is
  // its control id, so it gives null rather than a number mistaken for a handle.
  return WithWindow(window, false, [menu](Desktop&, WindowState& w) {
    *menu = w.TopLevel() && !(w.style & WS_CHILD) ? reinterpret_cast<HMENU>(w.id) : nullptr;
    // True says only that the window was reached; the menu may still be null.
    return true;
  });
}

}  // namespace

bool MenuItem::Separator() const { return (flags & MF_SEPARATOR) != 0; }
// A separator stays a separator even when MF_OWNERDRAW is set too.
bool MenuItem::OwnerDrawn() const { return (flags & MF_OWNERDRAW) != 0 && !Separator(); }

// Returned by reference so that the measuring code can set it; each thread has its own, and
// MenuBeingMeasured reads it.
HMENU& MeasuringMenu() {
  thread_local HMENU menu = nullptr;
  return menu;
}

HMENU MenuBeingMeasured() { return MeasuringMenu(); }
bool MenuItem::Popup() const { return (flags & MF_POPUP) != 0; }
// Either bit alone disables an item, and a separator never counts as enabled.
bool MenuItem::Enabled() const { return !Separator() && !(flags & (MF_GRAYED | MF_DISABLED)); }
// "&Close\tAlt+F4" gives "&Close" here and "Alt+F4" from Shortcut. Without a tab, find gives npos
// and the whole text is the label. The mnemonic's ampersand stays in.
std::string MenuItem::Label() const { return text.substr(0, text.find('\t')); }
std::string MenuItem::Shortcut() const {
  const size_t tab = text.find('\t');
  return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// The shared pointer keeps the object alive for its holder even if DestroyMenu drops the handle
// meanwhile. It is empty for an unknown handle.
std::shared_ptr<MenuObject> FindMenu(HMENU menu) { return Menus().Find(HandleValue(menu)); }

// Finds an item by position or by command. The owner returned is the menu that really holds the
// item, which for a command may be a popup further down. On failure owner and index are left
// unset, so callers must check the result first.
bool LocateMenuItem(HMENU menu, UINT item, UINT flags, std::shared_ptr<MenuObject>* owner, size_t* index) {
  std::shared_ptr<MenuObject> m = FindMenu(menu);
  if (!m) return false;
  if (flags & MF_BYPOSITION) {
    // A position counts only within this menu; popups are not searched.
    if (item >= m->items.size()) return false;
    *owner = m;
    *index = item;
    return true;
  }
  // This menu's own commands come first, so an id that also occurs in a popup resolves here.
  // Separators are passed over, since they often carry id 0 and would otherwise answer for command
  // 0.
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (!it.Popup() && !it.Separator() && it.id == item) {
      *owner = m;
      *index = i;
      return true;
    }
  }
  for (const MenuItem& it : m->items)
    if (it.Popup() && LocateMenuItem(it.popup, item, flags, owner, index)) return true;
  // A popup named by its handle, as the platform allows.
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].Popup() && reinterpret_cast<UINT_PTR>(m->items[i].popup) == item) {
      *owner = m;
      *index = i;
      return true;
    }
  return false;
}

// Both fonts are made once and shared by all callers, who must not delete them.
HFONT MenuFont(bool bold) {
  static HFONT normal = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  static HFONT strong = [] {
    LOGFONT lf;
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    // Only the weight changes, so bold items keep the face and height of the others.
    lf.lfWeight = FW_BOLD;
    return CreateFontIndirect(&lf);
  }();
  return bold ? strong : normal;
}

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

// Destroys the popups below as well. The handle leaves the table before the recursion, so a popup
// that led back to this menu would find nothing and stop there.
BOOL DestroyMenu(HMENU menu) {
  std::shared_ptr<MenuObject> m = Menus().Remove(HandleValue(menu));
  if (!m) return FALSE;
  for (const MenuItem& item : m->items)
    if (item.Popup()) DestroyMenu(item.popup);
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return FindMenu(menu) ? TRUE : FALSE; }

// Each successful call builds a new menu from the template, so changes to one copy do not show in
// another.
HMENU LoadMenu(HINSTANCE module, LPCSTR name) {
  std::shared_ptr<const ResourceSet> set = FindResources(module);
  if (!set) return nullptr;
  const auto found = set->menus.find(NameKey(name));
  if (found == set->menus.end()) return nullptr;
  return LoadMenuIndirect(&found->second);
}

HMENU LoadMenuIndirect(const MenuTemplate* menuTemplate) {
  if (menuTemplate == nullptr) return nullptr;
  HMENU menu = CreateMenu();
  Build(menu, menuTemplate->items);
  return menu;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  std::shared_ptr<MenuObject> m = FindMenu(menu);
  if (!m) return FALSE;
  m->items.push_back(MakeItem(flags, idOrPopup, text));
  return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  std::shared_ptr<MenuObject> owner;
  size_t index;
  // A position past the end, or a command that is not there, appends.
  if (!LocateMenuItem(menu, position, flags & MF_BYPOSITION, &owner, &index))
    return AppendMenu(menu, flags, idOrPopup, text);
  // The new item goes in front of the located one, in the menu that holds it. Position 1 in a menu
  // of File and Edit puts it between them; a command id found in a popup puts it in that popup.
  owner->items.insert(owner->items.begin() + static_cast<ptrdiff_t>(index), MakeItem(flags, idOrPopup, text));
  return TRUE;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  std::shared_ptr<MenuObject> owner;
  size_t index;
  if (!LocateMenuItem(menu, position, flags & MF_BYPOSITION, &owner, &index)) return FALSE;
  MenuItem& item = owner->items[index];
  // The replaced item's popup goes with it, unless the new item carries the same handle, which
  // must then stay valid.
  if (item.Popup() && (!(flags & MF_POPUP) || reinterpret_cast<HMENU>(idOrPopup) != item.popup))
    DestroyMenu(item.popup);
  item = MakeItem(flags, idOrPopup, text);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  std::shared_ptr<MenuObject> owner;
  size_t index;
  if (!LocateMenuItem(menu, position, flags, &owner, &index)) return FALSE;
  // A copy, because the popup handle is needed after erase has ended the original.
  const MenuItem item = owner->items[index];
  owner->items.erase(owner->items.begin() + static_cast<ptrdiff_t>(index));
  if (item.Popup()) DestroyMenu(item.popup);
  return TRUE;
}

// Unlike DeleteMenu, this leaves an item's popup alive, so the caller can attach it elsewhere or
// must destroy it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  std::shared_ptr<MenuObject> owner;
  size_t index;
  if (!LocateMenuItem(menu, position, flags, &owner, &index)) return FALSE;
  owner->items.erase(owner->items.begin() + static_cast<ptrdiff_t>(index));
  return TRUE;
}

BOOL InsertMenuItem(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info) {
  if (info == nullptr) return FALSE;
  // Fields count only when their mask bit is set; without a type the item is a string.
  UINT flags = (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) ? info->fType : MF_STRING;
  if (info->fMask & MIIM_STATE) flags |= info->fState;
  UINT_PTR idOrPopup = (info->fMask & MIIM_ID) ? info->wID : 0;
  // An item holds either a popup or a command id, so a submenu replaces the id taken above.
  if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu != nullptr) {
    flags |= MF_POPUP;
    idOrPopup = reinterpret_cast<UINT_PTR>(info->hSubMenu);
  }
  const char* text = (info->fMask & (MIIM_STRING | MIIM_TYPE)) ? info->dwTypeData : nullptr;
  if (!InsertMenu(menu, item, flags | (byPosition ? MF_BYPOSITION : MF_BYCOMMAND), idOrPopup, text))
    return FALSE;
  // InsertMenu takes no item data, so the item is looked up again. By command, the new item's own
  // id is used when given, since the item argument names the neighbour it was put in front of.
  if (info->fMask & MIIM_DATA) {
    std::shared_ptr<MenuObject> owner;
    size_t index;
    const UINT at = byPosition ? item : (info->fMask & MIIM_ID ? info->wID : item);
    if (LocateMenuItem(menu, at, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &owner, &index))
      owner->items[index].data = info->dwItemData;
  }
  return TRUE;
}

BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info) {
  std::shared_ptr<MenuObject> owner;
  size_t index;
  if (info == nullptr ||
      !LocateMenuItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &owner, &index))
    return FALSE;
  const MenuItem& it = owner->items[index];
  // MF_POPUP is kept out of the type; hSubMenu reports the popup instead.
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE))
    info->fType = it.flags & (kKindBits | MFT_RADIOCHECK) & ~MF_POPUP;
  if (info->fMask & MIIM_STATE) info->fState = it.flags & kStateBits;
  if (info->fMask & MIIM_ID)
    info->wID = it.Popup() ? static_cast<UINT>(reinterpret_cast<UINT_PTR>(it.popup)) : it.id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it.popup;
  if (info->fMask & MIIM_DATA) info->dwItemData = it.data;
  if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
    if (info->dwTypeData != nullptr && info->cch > 0) {
      // cch counts the terminator: with cch 5, at most 4 bytes of text are kept and the null is
      // the fifth.
      const std::string cut = CutUtf8(it.text, info->cch - 1);
      std::memcpy(info->dwTypeData, cut.c_str(), cut.size() + 1);
    }
    // The full length, even when the copy was cut. A caller can pass a null buffer to learn it,
    // then add one for the terminator.
    info->cch = static_cast<UINT>(it.text.size());
  }
  return TRUE;
}

BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info) {
  std::shared_ptr<MenuObject> owner;
  size_t index;
  if (info == nullptr ||
      !LocateMenuItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &owner, &index))
    return FALSE;
  MenuItem& it = owner->items[index];
  // MF_POPUP survives a change of type, as only MIIM_SUBMENU may alter it.
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE))
    it.flags = (it.flags & ~(kKindBits & ~MF_POPUP) & ~MFT_RADIOCHECK) | info->fType;
  if (info->fMask & MIIM_STATE) it.flags = (it.flags & ~kStateBits) | info->fState;
  if (info->fMask & MIIM_ID) it.id = info->wID;
  // Handle and flag change together, so that Popup() agrees with the handle stored.
  if (info->fMask & MIIM_SUBMENU) {
    it.popup = info->hSubMenu;
    it.flags = info->hSubMenu != nullptr ? (it.flags | MF_POPUP) : (it.flags & ~MF_POPUP);
  }
  if (info->fMask & MIIM_DATA) it.data = info->dwItemData;
  if ((info->fMask & (MIIM_STRING | MIIM_TYPE)) && info->dwTypeData != nullptr) it.text = info->dwTypeData;
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  std::shared_ptr<MenuObject> m = FindMenu(menu);
  return m ? static_cast<int>(m->items.size()) : kNotAMenu;
}

// A popup gives the same answer as a bad position; GetSubMenu tells them apart.
UINT GetMenuItemID(HMENU menu, int position) {
  std::shared_ptr<MenuObject> m = FindMenu(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return kNoMenuItemId;
  const MenuItem& item = m->items[static_cast<size_t>(position)];
  return item.Popup() ? kNoMenuItemId : item.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::shared_ptr<MenuObject> m = FindMenu(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  return m->items[static_cast<size_t>(position)].popup;
}

int GetMenuString(HMENU menu, UINT item, char* buffer, int size, UINT flags) {
  std::shared_ptr<MenuObject> owner;
  size_t index;
  if (!LocateMenuItem(menu, item, flags, &owner, &index)) return 0;
  const std::string& text = owner->items[index].text;
  // Without a buffer the answer is the full length, with one the number of bytes copied; neither
  // counts the terminator.
  if (buffer == nullptr) return static_cast<int>(text.size());
  if (size <= 0) return 0;
  const std::string cut = CutUtf8(text, static_cast<size_t>(size - 1));
  std::memcpy(buffer, cut.c_str(), cut.size() + 1);
  return static_cast<int>(cut.size());
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::shared_ptr<MenuObject> owner;
  size_t index;
  if (!LocateMenuItem(menu, item, flags, &owner, &index)) return kNoSuchMenuItem;
  const MenuItem& it = owner->items[index];
  // A popup's item count sits above the low byte: a grayed popup of 3 items gives 0x300 | MF_POPUP
  // | MF_GRAYED, which is 0x311.
  if (it.Popup())
    return (it.flags & (kStateBits | MF_POPUP)) | (static_cast<UINT>(GetMenuItemCount(it.popup)) << 8);
  return it.flags & (kStateBits | MF_SEPARATOR | MFT_RADIOCHECK);
}

// The check argument carries both the way to find the item and its new state. The result is the
// earlier MF_CHECKED bit.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  std::shared_ptr<MenuObject> owner;
  size_t index;
  if (!LocateMenuItem(menu, item, check, &owner, &index)) return kNoSuchMenuItem;
  UINT& flags = owner->items[index].flags;
  const DWORD previous = flags & MF_CHECKED;
  flags = (check & MF_CHECKED) ? (flags | MF_CHECKED) : (flags & ~MF_CHECKED);
  return previous;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  bool found = false;
  if (flags & MF_BYPOSITION) {
    std::shared_ptr<MenuObject> m = FindMenu(menu);
    if (!m) return FALSE;
    // A range that runs past the last item is cut off there.
    for (UINT i = first; i <= last && i < m->items.size(); ++i) {
      MenuItem& it = m->items[i];
      // The others lose their mark but keep MFT_RADIOCHECK if they had it.
      it.flags = i == check ? (it.flags | MF_CHECKED | MFT_RADIOCHECK) : (it.flags & ~MF_CHECKED);
      found = found || i == check;
    }
    return found ? TRUE : FALSE;
  }
  // Ids that are not in the menu are skipped, and those found may lie in different popups. With 10
  // to 12 and check 11, item 11 is marked and 10 and 12 are cleared.
  for (UINT id = first; id <= last; ++id) {
    std::shared_ptr<MenuObject> owner;
    size_t index;
    if (!LocateMenuItem(menu, id, MF_BYCOMMAND, &owner, &index)) continue;
    MenuItem& it = owner->items[index];
    it.flags = id == check ? (it.flags | MF_CHECKED | MFT_RADIOCHECK) : (it.flags & ~MF_CHECKED);
    found = found || id == check;
  }
  return found ? TRUE : FALSE;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  std::shared_ptr<MenuObject> owner;
  size_t index;
  if (!LocateMenuItem(menu, item, enable, &owner, &index)) return static_cast<BOOL>(kNoSuchMenuItem);
  UINT& flags = owner->items[index].flags;
  const BOOL previous = static_cast<BOOL>(flags & (MF_GRAYED | MF_DISABLED));
  // MF_ENABLED is zero, so passing it clears both bits.
  flags = (flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

// A null menu takes the bar away. The former menu is not destroyed and remains the caller's to
// deal with.
BOOL SetMenu(HWND window, HMENU menu) {
  if (menu != nullptr && !IsMenu(menu)) return FALSE;
  // A child window's id field is its control id, which a menu handle would overwrite.
  if (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) return FALSE;
  RECT before;
  // Measured before the change, because the bar takes its height from the client area.
  if (!GetClientRect(window, &before)) return FALSE;
  WithWindow(window, 0, [menu](Desktop&, WindowState& w) {
    w.id = reinterpret_cast<LONG_PTR>(menu);
    return 0;
  });
  // Nothing moves or changes size outside; SWP_FRAMECHANGED alone has the frame worked out again
  // with the new bar.
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  RECT after;
  GetClientRect(window, &after);
  // The window hears of a new size only if its client area really changed, as when a bar appears
  // or goes.
  if (after.right != before.right || after.bottom != before.bottom)
    SendMessage(window, WM_SIZE, SIZE_RESTORED,
                MAKELPARAM(static_cast<WORD>(after.right), static_cast<WORD>(after.bottom)));
  return TRUE;
}

HMENU GetMenu(HWND window) {
  HMENU menu = nullptr;
  return WindowMenu(window, &menu) ? menu : nullptr;
}

// Draws nothing itself: it marks the frame dirty and wakes the window's queue.
BOOL DrawMenuBar(HWND window) {
  if (!IsWindow(window)) return FALSE;
  return WithWindow(window, FALSE, [](Desktop&, WindowState& w) {
    w.frameDirty = true;
    w.queue->Wake();
    return TRUE;
  });
}

// The menu is built on the first request and kept with the window, so later changes to it last
// until a revert.
HMENU GetSystemMenu(HWND window, BOOL revert) {
  HMENU existing = nullptr;
  DWORD style = 0;
  bool noClose = false;
  if (!WithWindow(window, false, [&](Desktop&, WindowState& w) {
        existing = w.systemMenu;
        style = w.style;
        noClose = (w.cls->wc.style & CS_NOCLOSE) != 0;
        return true;
      }))
    return nullptr;
  // Reverting only discards the menu and returns null; the next call without revert builds the
  // standard one.
  if (revert) {
    if (existing != nullptr) DestroyMenu(existing);
    WithWindow(window, 0, [](Desktop&, WindowState& w) {
      w.systemMenu = nullptr;
      return 0;
    });
    return nullptr;
  }
  // The stored handle may have been destroyed elsewhere, in which case a new menu is built.
  if (existing != nullptr && IsMenu(existing)) return existing;
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING, SC_MOVE, "&Move");
  if (style & WS_MINIMIZEBOX) AppendMenu(menu, MF_STRING, SC_MINIMIZE, "Mi&nimize");
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  // Close is the default item, and is grayed when the window's class has CS_NOCLOSE.
  AppendMenu(menu, MF_STRING | MF_DEFAULT | (noClose ? MF_GRAYED : 0), SC_CLOSE, "&Close\tAlt+F4");
  WithWindow(window, 0, [menu](Desktop&, WindowState& w) {
    w.systemMenu = menu;
    return 0;
  });
  return menu;
}

}  // namespace platform
