#pragma once
// The skinned dialog: every dialog of the program but the About box. It takes its background
// picture, its buttons' pictures, places and shapes and other controls' places from the skin
// file "skin.gui" in the skin folder, and moves when dragged anywhere on its background. Without
// a skin it keeps its template's plain look.
#include <string>

#include "platform/ui/framework/Dialog.h"

namespace ZPRLite {

inline constexpr const char* kSkinFileName = "skin.gui";

class CSkinDlg : public platform::CDialog {
 public:
  // menuId -1: no menu.
  CSkinDlg(platform::UINT templateId, int menuId, platform::CWnd* parent);
  ~CSkinDlg() override;

  platform::BOOL OnInitDialog() override;
  // Runs SkinLoader on the skin folder, then LoadBackground.
  void LoadSkin();
  // 1 when the picture m_strBackground of the skin folder loaded and replaced the background.
  int LoadBackground();

  platform::HBITMAP Background() const { return m_bmpBackground; }
  const std::string& SkinDir() const { return m_strSkinDir; }

 protected:
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                               platform::LPARAM lParam) override;

 private:
  friend int SkinLoader(CSkinDlg* dialog, const std::string& folder);

  std::string m_strSkinDir;
  std::string m_strBackground;
  platform::HBITMAP m_bmpBackground = nullptr;
  int m_nTemplate;
  int m_nMenu;
};

// Applies the skin file of folder (ending in '/') to the dialog: 0 when there is no skin file
// (the dialog is left as it was), else 1. Entries that name no suitable control, or whose
// pictures do not all load, are passed over.
int SkinLoader(CSkinDlg* dialog, const std::string& folder);

// A skin picture (a JPEG file) as a bitmap; null when it does not load.
platform::HBITMAP LoadSkinPicture(const std::string& path);

}  // namespace ZPRLite
