#pragma once
// The search-user dialog: looks a user up on the messaging server by e-mail address and adds the
// found user to the contact list.
#include <memory>
#include <string>

#include "platform/ui/framework/Framework.h"
#include "pocketlite/App/IconButton.h"
#include "pocketlite/App/WindowTypes.h"
#include "pocketlite/Store/ContactRecord.h"

namespace PocketLite {

class CContactListDialog;

// Whether the two parts make an e-mail address the dialog accepts; the part at fault otherwise.
enum class EmailFault { None, UserPart, DomainPart };
EmailFault CheckEmailParts(const std::string& user, const std::string& domain);

class CSearchUserDialog : public platform::CDialog {
 public:
  explicit CSearchUserDialog(CContactListDialog& main);
  ~CSearchUserDialog() override;

  bool Open();
  // The main dialog's answer to a search: a record (owned by the dialog when isNew) or none.
  void ShowResult(CContactRecord* record, bool isNew);
  // The record found and kept for Add.
  const CContactRecord* Found() const { return m_pFound; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  void Search();
  void Add();
  void ForgetFound();

  CContactListDialog& m_Main;
  CIconButton m_SearchButton;
  CIconButton m_AddButton;
  CContactRecord* m_pFound = nullptr;
  std::unique_ptr<CContactRecord> m_pOwned;  // the found record when it is new
};

}  // namespace PocketLite
