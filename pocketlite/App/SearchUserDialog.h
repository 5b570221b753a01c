#pragma once
// The search-user dialog: asks the messaging server for the user with a given e-mail address and
// puts whoever it finds on the contact list.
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
  // Only the record's id is kept beyond the call: the main dialog may remove an existing
  // contact at any time.
  void ShowResult(CContactRecord* record, bool isNew);
  // The user found and kept for Add (0: none).
  uint32_t FoundId() const { return m_nFoundId; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The result keeps its place from the template but ends above a raised input panel.
  void LayOut();
  void Search();
  void Add();
  void ForgetFound();

  CContactListDialog& m_Main;
  CIconButton m_SearchButton;
  CIconButton m_AddButton;
  uint32_t m_nFoundId = 0;
  std::unique_ptr<CContactRecord> m_pOwned;  // the found record when it is new
  platform::LONG m_nResultBottom = 0;  // the result's bottom as the template places it (client coordinates)
};

}  // namespace PocketLite
