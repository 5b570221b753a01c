#pragma once
// The per-contact messaging window: the conversation above, the input below and Send between
// them. Messages are sent by the main dialog, as it holds both the server link and the archive.
#include <cstdint>
#include <deque>
#include <string>

#include "platform/ui/framework/Framework.h"
#include "pocketlite/App/IconButton.h"
#include "pocketlite/App/WindowTypes.h"
#include "pocketlite/Store/MessageRecord.h"

namespace PocketLite {

class CContactListDialog;

class CChatDialog : public platform::CDialog {
 public:
  CChatDialog(CContactListDialog& main, CMessageList unread, std::string ownName, std::string contactName,
              uint32_t contactId);
  ~CChatDialog() override;

  // Creates the window (modeless, the main dialog its parent) and shows it.
  bool Open();
  void AddMessage(const CMessageRecord& message);
  void AddMessages(const CMessageList& messages);
  // Remembers the name and sets the title "<name> - Messaging.".
  void Retitle(const std::string& contactName);

  uint32_t ContactId() const { return m_nContactId; }
  // The conversation as the history control shows it.
  std::string HistoryText() const;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

 private:
  void LayOut();
  void Send();
  void Append(const CMessageRecord& message);

  CContactListDialog& m_Main;
  CMessageList m_Unread;
  std::string m_OwnName;
  std::string m_ContactName;
  uint32_t m_nContactId;
  CIconButton m_SendButton;
  // The lines shown, oldest first, at most kChatLineLimit of them.
  std::deque<std::string> m_Lines;
};

// One line of the conversation: "<date and time>, <name>> <text>".
std::string ChatLine(const CMessageRecord& message, const std::string& ownName,
                     const std::string& contactName);

}  // namespace PocketLite
