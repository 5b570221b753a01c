#pragma once
// A contact's message archive shown as a page in the HTML view, with a Clear button that has the
// main dialog delete the archive and open the dialog again.
#include <string>

#include "platform/ui/framework/Framework.h"
#include "pocketlite/App/IconButton.h"
#include "pocketlite/App/WindowTypes.h"
#include "pocketlite/Store/ContactRecord.h"

namespace PocketLite {

// The result of Clear.
inline constexpr int kHistoryCleared = 7;

class CHistoryDialog : public platform::CDialog {
 public:
  // own may be null (its messages then carry no name).
  CHistoryDialog(const CContactRecord& contact, const CContactRecord* own, platform::CWnd* parent,
                 HICON clearIcon);

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  HWND View() const { return m_hView; }

 private:
  void LayOut();

  const CContactRecord& m_Contact;
  const CContactRecord* m_pOwn;
  HICON m_hClearIcon;
  CIconButton m_ClearButton;
  HWND m_hView = nullptr;
};

// Escapes text for the page: '&', '<' and '>' become entities, so the page shows them as written.
std::string EscapeForPage(const std::string& text);
// The whole page for a list of messages, as it is handed to the view.
std::string HistoryPage(const CMessageList& messages, const std::string& contactName,
                        const std::string& ownName);

}  // namespace PocketLite
