// Accelerator tables: keys that send commands.
#include <vector>

#include "platform/core/HandleTable.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MenuCalls.h"
#include "platform/ui/MenuObjects.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WindowCalls.h"

namespace platform {
namespace {

// Keeps lists of key-to-command entries behind HACCEL handles and turns matching key messages into
// commands. Creating a table, directly or from a module's resources, copies the entries into one
// shared handle table. Translation looks the handle up, tries the entries in order and sends the
// first match's command before returning, so a later duplicate key has no effect.
struct AcceleratorTable {
  std::vector<ACCEL> entries;
};

HandleTable<AcceleratorTable>& Tables() {
  static auto* tables = new HandleTable<AcceleratorTable>;
  return *tables;
}

// The high bit is the down state; masking drops the toggle bit, so a lock key's toggle does not
// count as held.
bool Held(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// Whether the entry matches the key message: the same key, and exactly the modifiers it names
// held (a character entry ignores Shift, which is part of its character).
bool Matches(const ACCEL& a, const MSG& msg) {
  const bool keyDown = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  const bool character = msg.message == WM_CHAR || msg.message == WM_SYSCHAR;
  if (a.fVirt & FVIRTKEY) {
    if (!keyDown || msg.wParam != a.key) return false;
    // An entry with FCONTROL alone matches Ctrl+S but not Ctrl+Shift+S, since Shift is held
    // without FSHIFT.
    return Held(VK_SHIFT) == ((a.fVirt & FSHIFT) != 0) && Held(VK_CONTROL) == ((a.fVirt & FCONTROL) != 0) &&
           Held(VK_MENU) == ((a.fVirt & FALT) != 0);
  }
  // The character code is compared as is, so an entry for 'a' does not match 'A'.
  return character && msg.wParam == a.key && Held(VK_MENU) == ((a.fVirt & FALT) != 0);
}

}  // namespace

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
  if (entries == nullptr || count <= 0) return nullptr;
  auto table = std::make_shared<AcceleratorTable>();
  table->entries.assign(entries, entries + count);
  return HandleFromValue<HACCEL>(Tables().Add(std::move(table)));
}

HACCEL LoadAccelerators(HINSTANCE module, LPCSTR name) {
  std::shared_ptr<const ResourceSet> set = FindResources(module);
  if (!set) return nullptr;
  const auto found = set->accelerators.find(NameKey(name));
  if (found == set->accelerators.end()) return nullptr;
  // An empty resource table yields null, because creation refuses a count of 0.
  return CreateAcceleratorTable(found->second.data(), static_cast<int>(found->second.size()));
}

BOOL DestroyAcceleratorTable(HACCEL table) { return Tables().Remove(HandleValue(table)) ? TRUE : FALSE; }

int CopyAcceleratorTable(HACCEL table, ACCEL* entries, int count) {
  std::shared_ptr<AcceleratorTable> t = Tables().Find(HandleValue(table));
  if (!t) return 0;
  // A null buffer asks for the table's size, whatever count is.
  if (entries == nullptr) return static_cast<int>(t->entries.size());
  int n = 0;
  // With 5 entries and a count of 3, copies and returns 3.
  for (; n < count && static_cast<size_t>(n) < t->entries.size(); ++n)
    entries[n] = t->entries[static_cast<size_t>(n)];
  return n;
}

int TranslateAccelerator(HWND window, HACCEL table, MSG* msg) {
  // The shared pointer keeps the entries alive if a handler destroys the table during the send.
  std::shared_ptr<AcceleratorTable> t = Tables().Find(HandleValue(table));
  if (!t || msg == nullptr || !IsWindow(window)) return 0;
  for (const ACCEL& a : t->entries) {
    if (!Matches(a, *msg)) continue;
    // A grayed item of the window's menu takes the key without sending its command.
    HMENU menu = GetMenu(window);
    const UINT state = menu != nullptr ? GetMenuState(menu, a.cmd, MF_BYCOMMAND) : kNoSuchMenuItem;
    if (state != kNoSuchMenuItem && (state & (MF_GRAYED | MF_DISABLED))) return 1;
    HMENU system = nullptr;
    WithWindow(window, 0, [&system](Desktop&, WindowState& w) {
      system = w.systemMenu;
      return 0;
    });
    const bool fromSystem = system != nullptr && GetMenuState(system, a.cmd, MF_BYCOMMAND) != kNoSuchMenuItem;
    // The high word 1 marks an accelerator: command 100 gives 0x00010064.
    SendMessage(window, fromSystem ? WM_SYSCOMMAND : WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}

}  // namespace platform
