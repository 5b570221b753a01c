/*
 * Fills a combo box from stored entries, completes typing from them and stores the list again on
 * destruction. LoadProfile and LoadRegistry each record where the list came from in m_bProfile and
 * m_strName, and SaveHistory uses that to choose the matching save. Completion takes two steps:
 * PreTranslateMessage notes whether the key produces a character, then the edit-change
 * notification runs Complete.
 */
#include "zprlite/Skin/HistoryEdit.h"

#include <cstdlib>
#include <map>
#include <string>

#include "platform/registry/AppProfile.h"
#include "platform/ui/Ui.h"
#include "relay/Utils/RegistryKey.h"

namespace ZPRLite {

using namespace platform;

namespace {

// Changes ASCII letters only and keeps the length, so prefix lengths measured on the result also
// fit the original text.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

int CPgHistoryEdit::SetHistoryKey(const std::string& name) {
  m_strName = name;
  LoadHistoryKey();
  return 1;
}

void CPgHistoryEdit::LoadHistoryKey() {
  LoadRegistry(HKEY_CURRENT_USER, m_strName);
  if (EditText().empty() && GetCount() > 0) SetCurSel(0);
}

int CPgHistoryEdit::LoadProfile(const std::string& section) {
  ResetContent();
  const AppProfile profile = GetAppProfile();
  for (int i = 0; i < m_nMaxCount; ++i) {
    const std::string entry = profile.GetString(section, std::to_string(static_cast<unsigned>(i)), "");
    // The first empty or missing entry ends the list: with keys 0, 1 and 3 present, only 0 and 1
    // are loaded.
    if (entry.empty()) break;
    if (FindStringExact(-1, entry.c_str()) == CB_ERR) AddString(entry.c_str());
  }
  if (GetCount() > 0) SetCurSel(0);
  m_strName = section;
  m_bProfile = 1;
  return 1;
}

int CPgHistoryEdit::LoadRegistry(HKEY root, const std::string& name) {
  ResetContent();
  ZPRRelay::RegistryKey key;
  HKEY keyRoot = root;
  if (!key.Open(&keyRoot, name.c_str(), KEY_READ)) {
    // Open received keyRoot by pointer, so it is set afresh before the second attempt. If Create
    // fails too, the list is already empty but the remembered save target is unchanged.
    keyRoot = root;
    if (!key.Create(&keyRoot, name.c_str(), KEY_ALL_ACCESS)) return 0;
  }
  // Integer keys sort by number, so 2 comes before 10 whatever order the registry lists them in.
  std::map<int, std::string> entries;  // by index; a later value of an index wins
  uint32_t index = 0;
  std::string valueName;
  while (key.NextValue(&index, &valueName)) {
    const int at = std::atoi(valueName.c_str());
    if (at < 0 || at >= m_nMaxCount) continue;
    entries[at] = key.GetString(valueName.c_str(), "");
  }
  // Goes from the highest index down because AddToTop puts each entry first. For 0=a, 1=b, 2=c the
  // list grows as c, then b c, then a b c. Among duplicates, the one with the lowest index stays.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) AddToTop(it->second);
  if (GetCount() > 0) SetCurSel(0);
  m_hRoot = root;
  m_strName = name;
  m_bProfile = 0;
  key.Close();
  return 1;
}

void CPgHistoryEdit::AddToTop(const std::string& text) {
  if (text.empty()) return;
  const int existing = FindStringExact(-1, text.c_str());
  if (existing != CB_ERR) DeleteString(static_cast<UINT>(existing));
  InsertString(0, text.c_str());
  SetWindowText(text.c_str());
}

void CPgHistoryEdit::SaveHistory() {
  AddToTop(EditText());
  if (m_bProfile != 0)
    SaveProfile();
  else
    SaveRegistry();
}

void CPgHistoryEdit::SaveProfile() {
  const AppProfile profile = GetAppProfile();
  // Index 0 is the newest entry, so when the list exceeds m_nMaxCount it is the oldest ones that
  // are not written.
  for (int i = 0; i < GetCount() && i < m_nMaxCount; ++i)
    profile.WriteString(m_strName, std::to_string(i), GetLBText(i));
}

void CPgHistoryEdit::SaveRegistry() {
  ZPRRelay::RegistryKey key;
  HKEY root = m_hRoot;
  if (!key.Open(&root, m_strName.c_str(), KEY_READ | KEY_WRITE)) {
    root = m_hRoot;
    if (!key.Create(&root, m_strName.c_str(), KEY_ALL_ACCESS)) return;
  }
  // Every value goes first, so entries beyond the new list do not come back on the next load.
  uint32_t index = 0;
  std::string valueName;
  while (key.NextValue(&index, &valueName)) {
    RegDeleteValue(key.Handle(), valueName);
    // Deleting a value shifts the positions of those after it, so the enumeration starts over;
    // going on with the old index would skip some.
    index = 0;
  }
  for (int i = 0; i < GetCount() && i < m_nMaxCount; ++i)
    key.SetString(std::to_string(i).c_str(), GetLBText(i).c_str());
  key.Close();
}

BOOL CPgHistoryEdit::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    WORD character = 0;
    const UINT scan = static_cast<UINT>((msg->lParam >> 16) & 0xFF);
    // Backspace counts as not typed, otherwise completion would put back the text just erased.
    m_bTyped =
        ToAscii(static_cast<UINT>(msg->wParam), scan, state, &character, 0) >= 1 && msg->wParam != VK_BACK;
  }
  return CComboBox::PreTranslateMessage(msg);
}

BOOL CPgHistoryEdit::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND && HIWORD(wParam) == CBN_EDITCHANGE) Complete();
  return CComboBox::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CPgHistoryEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    const std::string text = EditText();
    if (!text.empty()) {
      const int existing = FindStringExact(-1, text.c_str());
      if (existing != CB_ERR) DeleteString(static_cast<UINT>(existing));
      InsertString(0, text.c_str());
    }
    // Must happen before the base class handles WM_DESTROY, while the edit text and the list can
    // still be read.
    SaveHistory();
  }
  return CComboBox::WindowProc(message, wParam, lParam);
}

void CPgHistoryEdit::Complete() {
  if (m_bTyped == 0) return;
  const std::string text = EditText();
  const std::string typed = Upper(text);
  for (int i = 0; i < GetCount(); ++i) {
    const std::string entry = GetLBText(i);
    if (Upper(entry).compare(0, typed.size(), typed) != 0) continue;
    SetWindowText(entry.c_str());
    // Selects only the added part. Typing "ho" with the entry "Home" shows "Home" with "me"
    // selected, so the next key replaces the guess. The first match is the newest one.
    SetEditSel(static_cast<int>(text.size()), -1);
    return;
  }
}

}  // namespace ZPRLite
