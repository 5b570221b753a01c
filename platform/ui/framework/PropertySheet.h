#pragma once
// The class framework's property sheet: a modal dialog that shows one of several pages at a time,
// with a tab for each along its bottom and OK and Cancel beside them.
//
// Rules reproduced:
// - A page is a child dialog from its own template (style WS_CHILD), made the first time it is
//   shown; its title is its template's caption. Pages never shown are never made.
// - Leaving a page (another tab) first asks it: OnKillActive saves and validates its controls
//   (UpdateData(TRUE)); a page that refuses keeps the sheet on it.
// - OK asks every page that was made, in order: OnKillActive, then OnApply. The first that
//   refuses is shown and the sheet stays open; otherwise each page's OnOK runs and the sheet ends
//   with IDOK. Cancel runs each made page's OnCancel and ends with IDCANCEL.
#include <string>
#include <vector>

#include "platform/ui/framework/Dialog.h"

namespace platform {

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId) { m_nIDTemplate = templateId; }

  // The title on its tab (the template's caption, read when the page is added).
  const std::string& Title() const { return title_; }
  // Marks the page as changed since it was last applied.
  void SetModified(BOOL changed = TRUE) { modified_ = changed != FALSE; }
  bool IsModified() const { return modified_; }

  virtual BOOL OnSetActive() { return TRUE; }
  // Saves and validates the controls; FALSE keeps the page shown.
  virtual BOOL OnKillActive() { return UpdateData(TRUE); }
  // The sheet's OK: FALSE keeps the sheet open on this page.
  virtual BOOL OnApply() {
    modified_ = false;
    return TRUE;
  }
  void OnOK() override {}
  void OnCancel() override {}
  // A page in a sheet leaves the dialog keys to the sheet, whose navigation takes in the page's
  // controls: Enter presses the sheet's default button (OK), Tab moves on to the tabs and buttons.
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  friend class CPropertySheet;
  std::string title_;
  bool modified_ = false;
  CPropertySheet* sheet_ = nullptr;
};

class CPropertySheet : public CDialog {
 public:
  explicit CPropertySheet(std::string caption, CWnd* parent = nullptr);

  // Adds a page (owned by the caller, living as long as the sheet); tabs follow this order.
  void AddPage(CPropertyPage* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return active_; }
  // Shows a page (asking the current one to let go first); FALSE when it refused or the index
  // is out of range.
  BOOL SetActivePage(int index);

  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The ids of the sheet's own buttons: the tabs are kFirstTabId + page index.
  static constexpr UINT kFirstTabId = 0x3020;

 protected:
  // Places the pages, tabs and buttons in the client area (also on WM_SIZE).
  virtual void LayOut();

 private:
  bool MakePage(int index);

  std::string caption_;
  std::vector<CPropertyPage*> pages_;
  std::vector<HWND> tabs_;
  int active_ = -1;
};

}  // namespace platform
