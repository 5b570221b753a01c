#pragma once
// A drop-down combo box with a memory: earlier entries, newest first, complete what is typed, and
// the list is saved when the window is destroyed, to a registry key or to one section of the
// application's profile (keys "0", "1", ...).
#include <string>

#include "platform/registry/Registry.h"
#include "platform/ui/framework/Controls.h"

namespace ZPRLite {

inline constexpr int kHistoryDefaultMaxCount = 30;

class CPgHistoryEdit : public platform::CComboBox {
 public:
  CPgHistoryEdit() = default;

  virtual int SetHistoryKey(const std::string& name);
  virtual void LoadHistoryKey();

  void SetMaxCount(int n) { m_nMaxCount = n; }
  int MaxCount() const { return m_nMaxCount; }
  // Fills the list from the profile section: 1 (failures leave the list empty).
  int LoadProfile(const std::string& section);
  // Loads the entries from a registry key (a null root means the program's profile key). Returns
  // 1, or 0 if the key could not be opened and could not be made either.
  int LoadRegistry(platform::HKEY root, const std::string& name);
  // Moves text (when not empty) to the top, replacing an entry that differs only in case, and
  // shows it in the edit field.
  void AddToTop(const std::string& text);
  // The edit text to the top, then the list to the profile or the registry.
  void SaveHistory();
  void SaveProfile();
  void SaveRegistry();

  platform::BOOL PreTranslateMessage(platform::MSG* msg) override;

 protected:
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                               platform::LPARAM lParam) override;
  platform::BOOL OnChildNotify(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                               platform::LRESULT* result) override;

 private:
  void Complete();
  std::string EditText() const { return GetWindowText(); }

  int m_bTyped = 0;
  int m_nMaxCount = kHistoryDefaultMaxCount;
  int m_bProfile = 0;
  platform::HKEY m_hRoot = nullptr;
  std::string m_strName;
};

}  // namespace ZPRLite
