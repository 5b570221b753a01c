#pragma once
// The main dialog of the conferencing client: the contact list as a tree of three groups
// ("Online", "Offline", "Others"), the Options and Status buttons, and the reaction to every
// message the server link delivers. It owns the server link, the contacts, the chat dialogs, the
// settings sheet, the search dialog and the current call and monitoring windows.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/NamedObjects.h"
#include "platform/ui/framework/Framework.h"
#include "pocketlite/App/CallWindows.h"
#include "pocketlite/App/IconButton.h"
#include "pocketlite/App/IconMenu.h"
#include "pocketlite/App/WindowTypes.h"
#include "pocketlite/Calls/RemovalMessages.h"
#include "pocketlite/Link/LinkKey.h"
#include "pocketlite/Link/PeerConnection.h"
#include "pocketlite/Store/ContactRecord.h"

namespace PocketLite {

class CChatDialog;
class CContactListDialog;
class COptionsSheet;
class CSearchUserDialog;

// The contact tree. Tapping a contact (its text, either icon, or the blank space to its right)
// selects it and pops the contact menu up at that spot; any other tap is the tree's own.
class CContactTree : public platform::CTreeCtrl {
 public:
  explicit CContactTree(CContactListDialog& main) : m_Main(main) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CContactListDialog& m_Main;
};

// Status values (only the bits of kStatusMask count).
inline constexpr uint32_t kStatusPrivacy = 0;
inline constexpr uint32_t kStatusAvailable = 8;
inline constexpr uint32_t kStatusNotAvailable = 16;
inline constexpr uint32_t kStatusMask = 0x38;
inline constexpr uint32_t kStatusReceivedBit = 0x02;

// Timers and their periods.
inline constexpr UINT_PTR kBlinkTimer = 1;
inline constexpr UINT kBlinkMs = 750;
inline constexpr UINT_PTR kCloseTimer = 2;
inline constexpr UINT kCloseCheckMs = 50;
inline constexpr uint32_t kCloseSettleMs = 100;

// The message a window sends the main dialog to have a user's details requested (wParam non-zero,
// lParam the user id).
inline constexpr UINT kRequestDetailsMessage = 0x506;
inline constexpr UINT kFindWindowMessage = 0x503;
inline constexpr UINT kMonitorRequestMessage = 0x528;

// Results of SendText.
inline constexpr int kTextSent = 1;
inline constexpr int kTextNotConnected = 0;  // the user was told (string 108)
inline constexpr int kTextTooLong = -1;      // the user was told; nothing was sent

// The most lines a contact's unread list and a chat keep (older ones are dropped first).
inline constexpr size_t kChatLineLimit = 500;

// The default server: an installation value (the messaging server of this system).
inline constexpr const char* kDefaultServerAddress = "127.0.0.1";
inline constexpr int kDefaultServerPort = 1972;

// The main dialog while it is open (its close ends the client), else nullptr; any thread may ask.
HWND ContactListWindow();

class CContactListDialog : public platform::CDialog {
 public:
  explicit CContactListDialog(platform::CWnd* parent = nullptr);
  ~CContactListDialog() override;

  // --- For the other windows ---
  // Sends a text message to a contact and archives it as sent; tells the user when it cannot.
  int SendText(uint32_t contactId, const CMessageRecord& record);
  // Asks the server for a user's details.
  void RequestDetails(uint32_t userId);
  // Searches for a user by e-mail; false (the user told) without a server link.
  bool SearchUser(const std::string& email);
  // Adds a found user to the own list, taking the record among the contacts when it is new
  // (record non-null) and making one when the user is no contact (any more); false (the user
  // told) without a server link, and then the caller keeps the record.
  bool AddFoundUser(uint32_t id, std::unique_ptr<CContactRecord>& record);
  HICON Icon(unsigned id) const;
  HFONT AppFont() const { return GetFont(); }

  // --- State, for tests and the automation endpoint ---
  const std::map<uint32_t, std::unique_ptr<CContactRecord>>& Contacts() const { return m_Contacts; }
  const CContactRecord* OwnRecord() const { return m_pOwnRecord.get(); }
  uint32_t OwnUserId() const { return m_pFiles->OwnUserId(); }
  bool LoggedIn() const { return m_bLoggedIn; }
  bool HasServerLink() const { return m_pLink != nullptr; }
  std::shared_ptr<CPeerConnection> ServerLink() const { return m_pLink; }
  uint32_t ChosenStatus() const { return m_nChosenStatus; }
  int ViewingLevel() const { return m_nViewingLevel; }
  bool BlinkOn() const { return m_bBlinkOn; }
  CChatDialog* ChatOf(uint32_t contactId) const;
  CSearchUserDialog* SearchDialog() const { return m_pSearch.get(); }
  COptionsSheet* OptionsSheet() const { return m_pOptions.get(); }
  CContactTree& Tree() { return m_Tree; }
  // The tree as text: each group and, indented, its contacts, with their state image index.
  std::string TreeText();
  // The state image index the tree shows for a contact.
  int StateImageOf(uint32_t contactId);

  // --- Dialog ---
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Opens the contact menu at a tree item (the tree's tap handler calls it).
  void OpenContactMenu(HTREEITEM item);

 private:
  void LayOut();
  void GoOffline();
  void ConnectAutomatically();
  void Connect();
  void OnLinkMessage(LPARAM handle);
  void HandleServerMessage(const std::shared_ptr<CPeerConnection>& link, const CSignalMessage& m);
  void OnLoginResult(const CSignalMessage& m);
  void OnText(const CSignalMessage& m);
  void OnStatus(const CSignalMessage& m);
  void OnRequest(const CSignalMessage& m);
  void OnDetails(const CSignalMessage& m);
  void OnLinkClosed(const std::shared_ptr<CPeerConnection>& link);
  void RenewMutexes();
  void SetOwnTitle();
  // A contact record, or null when it cannot be made (the dialog then ends with IDCANCEL).
  CContactRecord* MakeContact(uint32_t id, const char* name, bool notInList);
  void RemoveAllContacts();
  void DestroySearch();

  // Tree.
  void RebuildTree();
  void UpdateContactItem(const CContactRecord& contact);
  HTREEITEM FindItem(uint32_t contactId);
  HTREEITEM GroupOf(const CContactRecord& contact) const;
  int StateImage(const CContactRecord& contact) const;
  void RefreshStateIcons();
  void SortGroups();
  uint32_t SelectedContactId();

  // Commands.
  void ChooseStatus(uint32_t status);
  void ShowStatus(uint32_t status, bool connected);
  void OpenChat();
  void OpenArchive();
  void ShowProfile(bool own);
  void DeleteContact();
  void AddContact(uint32_t id);
  void RemoveContact(uint32_t id);
  void RequestMonitoring();
  void StartCall();
  void OpenSearch();
  void OpenVideoMail();
  void OpenPreferences();
  void ShowOptionsMenu();
  void ShowStatusMenu();
  void Notify(const std::string& text, const char* title, UINT flags);
  void NotConnected();
  CallContext MakeCallContext(const CContactRecord* contact) const;

  CContactTree m_Tree{*this};
  CIconButton m_OptionsButton;
  CIconButton m_StatusButton;
  std::map<unsigned, HICON> m_Icons;
  HIMAGELIST m_StateImages = nullptr;
  HTREEITEM m_Groups[3] = {nullptr, nullptr, nullptr};
  CIconMenu m_Menu;

  std::shared_ptr<ContactFiles> m_pFiles = std::make_shared<ContactFiles>();
  std::map<uint32_t, std::unique_ptr<CContactRecord>> m_Contacts;
  std::unique_ptr<CContactRecord> m_pOwnRecord;
  std::shared_ptr<CPeerConnection> m_pLink;
  LinkKey m_Key;

  bool m_bLoggedIn = false;
  bool m_bConnectRequested = false;
  bool m_bReconnect = false;
  bool m_bBlinkOn = false;
  uint32_t m_nChosenStatus = kStatusAvailable;
  int m_nViewingLevel = 0;
  // Held while the viewing level allows site streams; the handheld viewer looks for them.
  std::unique_ptr<platform::NamedMutex> m_pSiteOneStream;
  std::unique_ptr<platform::NamedMutex> m_pSiteAnyStreams;
  std::string m_LoginEmail;
  std::string m_LoginPassword;

  std::unique_ptr<COptionsSheet> m_pOptions;
  bool m_bOptionsOpen = false;
  std::unique_ptr<CSearchUserDialog> m_pSearch;
  std::map<uint32_t, std::unique_ptr<CChatDialog>> m_Chats;
  std::unique_ptr<CKeptCallWindow> m_pConference;
  std::unique_ptr<CKeptCallWindow> m_pMonitoring;
  // The user whose monitoring this client asked for and has not been answered yet (0: none).
  uint32_t m_nMonitorRequestedOf = 0;
};

// The registered message of the frame, registered once (the call windows' own are in
// RemovalMessages.h).
UINT MakeActiveMessage();

}  // namespace PocketLite
