/*
 * Runs the main window: it logs in to the server, keeps one record per contact and mirrors the
 * records in a three-group tree. Links post a handle to the window, WindowProc fetches the
 * message, and HandleServerMessage passes it to a handler that changes a record first and its tree
 * item second. Menu commands act on the selected item, find its record by id and send through
 * m_pLink, which is null while off line. A link's end arrives as a message too, so reconnecting
 * and closing wait for it.
 */
#include "pocketlite/App/ContactListDialog.h"

#include <algorithm>
#include <atomic>
#include <ctime>

#include "platform/ce/HandheldScreen.h"
#include "platform/ce/InputPanel.h"
#include "platform/ce/Sound.h"
#include "platform/core/Clock.h"
#include "platform/registry/AppProfile.h"
#include "platform/ui/Ui.h"
#include "pocketlite/App/ChatDialog.h"
#include "pocketlite/App/ClientApp.h"
#include "pocketlite/App/HistoryDialog.h"
#include "pocketlite/App/OptionsSheet.h"
#include "pocketlite/App/ProfileText.h"
#include "pocketlite/App/ResourceIds.h"
#include "pocketlite/App/SearchUserDialog.h"
#include "pocketlite/App/SiteViewer.h"
#include "pocketlite/Link/ClientProfile.h"
#include "pocketlite/Store/OleDate.h"

namespace PocketLite {

using namespace platform;

namespace {

// The Group values index both this table and m_Groups, so the two orders must stay the same.
constexpr const char* kGroupNames[3] = {"Online", "Offline", "Others"};
enum Group { kOnline = 0, kOffline = 1, kOthers = 2 };

// The icons of the state-image list, in order (index 0 is never shown as a state).
constexpr unsigned kStateIcons[] = {IDI_ONLINE,       IDI_ONLINE,    IDI_NOT_AVAILABLE, IDI_MESSAGE,
                                    IDI_PRIVACY_TREE, IDI_STATUS_24, IDI_STATUS_32,     IDI_UNKNOWN};
// A position in kStateIcons, as are the numbers StateImage returns; inserting an icon there shifts
// them.
constexpr int kMessageStateImage = 3;

// Icon() finds only ids listed here and gives null for others, so an icon used by a menu, a button
// or the state list has to be added to this table.
constexpr unsigned kLoadedIcons[] = {
    IDI_APPLICATION_ICON, IDI_ONLINE,  IDI_PRIVACY_TREE, IDI_NOT_AVAILABLE, IDI_MESSAGE, IDI_STATUS_24,
    IDI_STATUS_32,        IDI_UNKNOWN, IDI_OPTIONS,      IDI_SEND,          IDI_ADD,     IDI_PROFILE,
    IDI_CAMERA,           IDI_DELETE,  IDI_PRIVACY,      IDI_SEARCH,        IDI_OFFLINE, IDI_VIDEO_MAIL,
    IDI_ARCHIVE,          IDI_CLEAR};

constexpr int kButtonHeight = 22;
constexpr int kOptionsButtonWidth = 26;

const char* kDeleteQuestion = "There are some unreaded messages.\nWould you like to delete contact anyway?";

std::string LoadText(unsigned id) { return LoadStringText(ClientModule(), id); }

// Set while the dialog's window exists: OnInitDialog stores the handle and WM_DESTROY clears it.
// Being atomic, it can be read from another thread without a lock.
std::atomic<HWND> g_contactList{nullptr};

}  // namespace

HWND ContactListWindow() { return g_contactList.load(); }

// The system gives the same number for the same string for the whole session, so the value is
// asked for once and kept.
UINT MakeActiveMessage() {
  static const UINT message = RegisterWindowMessage("TarvoLiteMakeActive");
  return message;
}

// Opens the contact menu on the press itself. Presses on a group line or on empty space go to the
// base class, which keeps the usual selecting and expanding.
LRESULT CContactTree::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    UINT flags = 0;
    HTREEITEM item = HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &flags);
    // Groups are the root items, so an item with a parent is a contact. The flags leave out the
    // indent and the expand button.
    const bool onContact =
        item != nullptr && GetParentItem(item) != nullptr &&
        (flags & (TVHT_ONITEMLABEL | TVHT_ONITEMICON | TVHT_ONITEMSTATEICON | TVHT_ONITEMRIGHT));
    if (onContact) {
      SetFocus();
      // The menu's commands look up the contact through SelectedContactId, so the item has to be
      // selected before the menu opens.
      SelectItem(item);
      m_Main.OpenContactMenu(item);
      return 0;
    }
  }
  return CTreeCtrl::WindowProc(message, wParam, lParam);
}

// Prepares what needs no window: the key given to each link, the icons and the options sheet. The
// sheet lives as long as the dialog, because its pages hold the account and server settings that
// connecting reads.
CContactListDialog::CContactListDialog(CWnd* parent) : CDialog(IDD_CONTACT_LIST, parent) {
  m_Key = ReadLinkKeySetting();
  for (unsigned id : kLoadedIcons)
    m_Icons[id] = static_cast<HICON>(
        LoadImage(ClientModule(), MAKEINTRESOURCE(static_cast<WORD>(id)), IMAGE_ICON, 16, 16, 0));
  m_pOptions = std::make_unique<COptionsSheet>(this);
}

// Takes things down from users to used. The link is closed first, then the call windows go, as
// their CallContext carries plain pointers to the own and contact records, then the chats and the
// search window, which refer back to this dialog, and the records last.
CContactListDialog::~CContactListDialog() {
  if (m_pLink) {
    m_pLink->SetInUse(false);
    m_pLink->CloseGracefully();
  }
  m_pMonitoring.reset();
  m_pConference.reset();
  m_pSiteOneStream.reset();
  m_pSiteAnyStreams.reset();
  m_Chats.clear();
  m_pSearch.reset();
  m_pOptions.reset();  // its user page writes "State"
  m_pOwnRecord.reset();
  m_Contacts.clear();  // each record saves its unread list
  if (m_StateImages != nullptr) ImageList_Destroy(m_StateImages);
  for (auto& [id, icon] : m_Icons)
    if (icon != nullptr) DestroyIcon(icon);
}

HICON CContactListDialog::Icon(unsigned id) const {
  auto it = m_Icons.find(id);
  return it != m_Icons.end() ? it->second : nullptr;
}

// The order matters. The controls are attached first, because RebuildTree and ShowStatus do
// nothing without their windows. GoOffline then serves as the starting state and creates the three
// groups. Connecting comes last, since it may run the options sheet modally and needs the finished
// window for the link's messages.
BOOL CContactListDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  g_contactList = GetSafeHwnd();
  m_Tree.SubclassDlgItem(IDC_CONTACT_TREE, this);
  m_OptionsButton.SubclassDlgItem(IDC_OPTIONS_BUTTON, this);
  m_StatusButton.SubclassDlgItem(IDC_STATUS_BUTTON, this);
  m_OptionsButton.SetIcon(Icon(IDI_OPTIONS));
  ce::SHINITDLGINFO info;
  info.dwMask = ce::SHIDIM_FLAGS;
  info.hDlg = m_hWnd;
  info.dwFlags = ce::SHIDIF_DONEBUTTON | ce::SHIDIF_SIPDOWN | ce::SHIDIF_SIZEDLGFULLSCREEN;
  ce::SHInitDialog(&info);
  GoOffline();
  SetIcon(Icon(IDI_APPLICATION_ICON), TRUE);
  SetIcon(Icon(IDI_APPLICATION_ICON), FALSE);
  m_StateImages = ImageList_Create(16, 16, ILC_MASK, 8, 0);
  // The position of each added icon becomes its state number, so this loop must keep the order of
  // kStateIcons.
  for (unsigned id : kStateIcons) ImageList_AddIcon(m_StateImages, Icon(id));
  m_Tree.SetImageList(m_StateImages, TVSIL_STATE);
  m_bBlinkOn = false;
  SetTimer(kBlinkTimer, kBlinkMs, nullptr);
  LayOut();
  ConnectAutomatically();
  return TRUE;
}

// Gives the tree all the space above a bottom row of two buttons. With a client area of 240 by 320
// the tree is 240 by 298, Options is 26 wide at y 298 and Status fills the remaining 214. WM_SIZE
// can arrive before the controls are attached, hence the early return.
void CContactListDialog::LayOut() {
  if (m_hWnd == nullptr || m_Tree.m_hWnd == nullptr) return;
  RECT client;
  GetClientRect(&client);
  const int buttons = client.bottom - kButtonHeight;
  // A client area lower than the button row would give a negative height; the tree then gets 0.
  m_Tree.MoveWindow(0, 0, client.right, std::max<LONG>(0, buttons));
  m_OptionsButton.MoveWindow(0, buttons, kOptionsButtonWidth, kButtonHeight);
  m_StatusButton.MoveWindow(kOptionsButtonWidth, buttons, client.right - kOptionsButtonWidth, kButtonHeight);
}

// --- Going on and off line ---

void CContactListDialog::GoOffline() {
  DestroySearch();
  RemoveAllContacts();
  RebuildTree();
  if (m_pLink) {
    m_pLink->SetInUse(false);
    m_pLink->CloseGracefully();
    m_pLink.reset();
  }
  m_bLoggedIn = false;
  m_nMonitorRequestedOf = 0;
  m_nChosenStatus = kStatusAvailable;
  if (m_pOptions) m_pOptions->m_UserPage.m_nState = m_nChosenStatus;
  ShowStatus(0, false);
}

// Connects when the settings ask for it or when the user just chose a status while off line.
// Stored credentials are used directly unless the page asks to be shown each time; otherwise the
// options sheet must be closed with OK.
void CContactListDialog::ConnectAutomatically() {
  CUserOptionsPage& user = m_pOptions->m_UserPage;
  if (!m_pOptions->m_ServerPage.m_nAutoConnect && !m_bConnectRequested) return;
  // Used up at once, so that one choice of status causes one attempt, even when the sheet is
  // cancelled.
  m_bConnectRequested = false;
  bool go = !user.m_Email.empty() && !user.m_Password.empty() && !user.m_nShowAlways;
  if (!go && !m_bOptionsOpen) {
    // A modal sheet keeps handling messages, so a second command can arrive meanwhile; this flag
    // keeps the same sheet from being run twice.
    m_bOptionsOpen = true;
    go = m_pOptions->DoModal() == IDOK;
    m_bOptionsOpen = false;
  }
  if (!go) return;
  // The login is sent later, when the link reports that it is connected. These copies keep the
  // account of this attempt apart from later edits on the page.
  m_LoginEmail = user.m_Email;
  m_LoginPassword = user.m_Password;
  Connect();
}

// Starts a link and returns; the outcome arrives as posted messages. There is one server link at a
// time, so the call does nothing while m_pLink is set, even if that link is still closing.
void CContactListDialog::Connect() {
  if (m_pLink) return;
  uint32_t address = 0;
  if (!ParseDottedAddress(m_pOptions->m_ServerPage.m_ServerAddress, address)) {
    Notify("Can't find server.", "Error...", MB_OK | MB_ICONSTOP);
    return;
  }
  std::shared_ptr<CPeerConnection> link = CPeerConnection::Create(m_Key);
  link->SetRemoteAddress(address);
  link->SetRemotePort(static_cast<uint16_t>(m_pOptions->m_ServerPage.m_nPort));
  HWND window = m_hWnd;
  // The callback captures the window handle and not the dialog, so it touches no member. It only
  // posts, which leaves the handling of the message to the window's own thread.
  link->SetOwner([window](LinkHandle handle) {
    platform::PostMessage(window, kLinkMessage, 0, static_cast<LPARAM>(handle));
  });
  m_pLink = link;
  if (!link->Connect()) m_pLink.reset();
}

// --- Messages of the links ---

void CContactListDialog::OnLinkMessage(LPARAM handle) {
  std::shared_ptr<CPeerConnection> link =
      std::dynamic_pointer_cast<CPeerConnection>(CLinkEndpoint::Find(static_cast<LinkHandle>(handle)));
  if (!link) return;
  std::unique_ptr<CSignalMessage> m = link->TakeMessage();
  if (!m) return;
  HandleServerMessage(link, *m);
}

void CContactListDialog::HandleServerMessage(const std::shared_ptr<CPeerConnection>& link,
                                             const CSignalMessage& m) {
  switch (m.Type()) {
    case kMsgConnected: {
      m_pLink = link;
      link->SetInUse(true);
      // The login states available whatever the user picked; OnLoginResult sends m_nChosenStatus
      // once the server has accepted the account.
      CSignalMessage login(kMsgLogin);
      login.SetNumber(LoginField::Status, kStatusAvailable);
      login.SetText(LoginField::Email, m_LoginEmail).SetText(LoginField::Password, m_LoginPassword);
      link->Send(login);
      break;
    }
    case kMsgClose:
      // Shows the reason only. The contacts and the button change when kMsgClosed follows, so that
      // the state is reset in one place.
      Notify("Disconnect: " + m.Text(CloseField::Reason) + ".", "Error...", MB_OK | MB_ICONSTOP);
      break;
    case kMsgClosed: OnLinkClosed(link); break;
    case kMsgError:
      // The code is shown as a signed number: 0xFFFFFFFF with Local set and the text "x" reads
      // "Error (-1, local): x".
      Notify("Error (" + std::to_string(static_cast<int32_t>(m.Number(ErrorField::Code))) +
                 (m.Number(ErrorField::Local) ? ", local" : "") + "): " + m.Text(ErrorField::Text),
             "Error...", MB_OK | MB_ICONSTOP);
      break;
    case kMsgLoginResult: OnLoginResult(m); break;
    case kMsgText: OnText(m); break;
    case kMsgStatus: OnStatus(m); break;
    case kMsgRequest: OnRequest(m); break;
    case kMsgDetails: OnDetails(m); break;
    default: break;
  }
}

void CContactListDialog::OnLinkClosed(const std::shared_ptr<CPeerConnection>& link) {
  link->SetInUse(false);
  // A link that was let go (going offline, a new account) may report its end after a fresh
  // link has logged in: only the current link's end changes the state.
  if (link != m_pLink) return;
  m_pLink.reset();
  m_nMonitorRequestedOf = 0;
  // The contacts stay listed and move to the offline group, so their unread messages and archives
  // remain in reach without a link.
  for (auto& [id, contact] : m_Contacts) contact->SetStatus(0);
  RebuildTree();
  ShowStatus(0, false);
  m_bLoggedIn = false;
  if (m_bReconnect) {
    // Cleared before the attempt, so a failing new link does not start an endless row of
    // reconnects. Connect works here because m_pLink has just been reset.
    m_bReconnect = false;
    Connect();
  }
}

// Creates a record, gives it to m_Contacts and returns a borrowed pointer, valid until the entry
// is erased. An entry already under that id would be replaced, so callers look for one first. When
// memory runs out the dialog is ended and null returned; callers must then stop.
CContactRecord* CContactListDialog::MakeContact(uint32_t id, const char* name, bool notInList) {
  try {
    auto record = std::make_unique<CContactRecord>(m_pFiles, id, name, notInList);
    CContactRecord* raw = record.get();
    m_Contacts[id] = std::move(record);
    return raw;
  } catch (const std::bad_alloc&) {
    EndDialog(IDCANCEL);
    return nullptr;
  }
}

// Takes over the account: own id, own record, then the server's contact list. Records already held
// are kept and only get the new status, so nothing collected in them is lost; the loop removes
// none. Incomplete profiles are asked for one by one, and OnDetails fills them in.
void CContactListDialog::OnLoginResult(const CSignalMessage& m) {
  m_bLoggedIn = true;
  const uint32_t own = m.Number(LoginResultField::UserId);
  // The file store must know the user before records are made, since each record is constructed
  // with it.
  m_pFiles->SetOwnUserId(own);
  // The old own record is destroyed before the new one is constructed; a plain assignment would
  // let both exist for a moment, the new one reading before the old one had finished.
  m_pOwnRecord.reset();
  m_pOwnRecord = std::make_unique<CContactRecord>(m_pFiles, own, "MySelf", false);
  m_nViewingLevel = 3;
  RenewMutexes();
  for (size_t i = 0; i < m.EntryCount(LoginResultField::Contacts); ++i) {
    const uint32_t id = m.EntryNumber(LoginResultField::Contacts, i, ContactEntry::UserId);
    const uint32_t status =
        m.EntryNumber(LoginResultField::Contacts, i, ContactEntry::Status) | kStatusReceivedBit;
    // The server's list may contain the user; the own record is held apart and never shown as a
    // contact.
    if (id == own) continue;
    CContactRecord* contact = nullptr;
    auto found = m_Contacts.find(id);
    if (found != m_Contacts.end())
      contact = found->second.get();
    else if ((contact = MakeContact(id, "New Entry...", false)) == nullptr)
      return;
    contact->SetStatus(status & kStatusMask);
    if (!contact->ProfileComplete()) RequestDetails(id);
  }
  // One rebuild after the loop replaces an update, with its search and sort, for each contact.
  RebuildTree();
  if (m_pOwnRecord->ProfileComplete())
    SetOwnTitle();
  else
    RequestDetails(own);
  if (m_pLink) {
    CSignalMessage status(kMsgStatus);
    status.SetNumber(StatusField::UserId, own).SetNumber(StatusField::Status, m_nChosenStatus);
    m_pLink->Send(status);
    // The server tells only the watchers; the button shows what was sent.
    m_pOwnRecord->SetStatus(m_nChosenStatus);
    ShowStatus(m_nChosenStatus, true);
  }
}

// Stores a received text in the archive and then in exactly one more place: the open chat, or the
// unread list, which makes the contact's icon blink until the chat is opened.
void CContactListDialog::OnText(const CSignalMessage& m) {
  const uint32_t from = m.Number(TextField::From);
  CContactRecord* contact = nullptr;
  auto found = m_Contacts.find(from);
  if (found != m_Contacts.end()) {
    contact = found->second.get();
  } else {
    // An unknown sender gets a placeholder under "Others". If the profile is not yet complete, the
    // tree item appears later, when OnDetails applies the answer to the request below.
    if ((contact = MakeContact(from, "New Entry...", true)) == nullptr) return;
    if (contact->ProfileComplete()) UpdateContactItem(*contact);
    RequestDetails(from);
  }
  const CMessageRecord record(m.Text(TextField::Text), static_cast<time_t>(m.Number(TextField::Time)),
                              kDirectionReceived);
  contact->AppendToArchive(record, kDirectionReceived);
  CChatDialog* chat = ChatOf(from);
  if (chat != nullptr) {
    chat->AddMessage(record);
  } else {
    contact->AddUnread(record);
    // A contact that never opens its chat keeps its newest lines only.
    if (contact->Unread().size() > kChatLineLimit) {
      // The newest lines are copied out first, because ClearUnread empties the list they come
      // from. With one line more than the limit, just the oldest is dropped. The size test above
      // keeps the start of the range inside the list.
      CMessageList keep(contact->Unread().end() - static_cast<long>(kChatLineLimit), contact->Unread().end());
      contact->ClearUnread();
      for (const CMessageRecord& r : keep) contact->AddUnread(r);
    }
  }
  // Plays in the background, so a burst of messages does not hold up the window. A sound already
  // playing is left to finish, and nothing is played if the resource cannot be.
  ce::PlaySound(MAKEINTRESOURCE(static_cast<WORD>(IDR_MESSAGE_SOUND)), ClientModule(),
                ce::SND_RESOURCE | ce::SND_ASYNC | ce::SND_NOSTOP | ce::SND_NOWAIT | ce::SND_NODEFAULT);
}

// The server's word on a status, either the user's own or a contact's. The own status also updates
// the options page and the button; a contact's may move its item between the online and offline
// groups.
void CContactListDialog::OnStatus(const CSignalMessage& m) {
  const uint32_t id = m.Number(StatusField::UserId);
  const uint32_t status = (m.Number(StatusField::Status) | kStatusReceivedBit) & kStatusMask;
  // An id of 0 is never taken as the user's own.
  if (id == OwnUserId() && id != 0) {
    m_nViewingLevel = 3;
    RenewMutexes();
    if (!m_pOwnRecord) {
      EndDialog(IDCANCEL);
      return;
    }
    m_pOwnRecord->SetStatus(status);
    m_nChosenStatus = status;
    m_pOptions->m_UserPage.m_nState = status;
    ShowStatus(status, true);
    return;
  }
  auto found = m_Contacts.find(id);
  // Strangers are ignored, and an unchanged status ends here, which spares the tree a needless
  // sort.
  if (found == m_Contacts.end() || found->second->Status() == status) return;
  found->second->SetStatus(status);
  UpdateContactItem(*found->second);
}

// Handles requests passed on from other users. The record of the sender is looked up once; apart
// from a call, which can create one, the kinds that open something here need the sender to be a
// contact already.
void CContactListDialog::OnRequest(const CSignalMessage& m) {
  const uint32_t from = m.Number(RequestField::From);
  const uint32_t kind = m.Number(RequestField::Kind);
  auto found = m_Contacts.find(from);
  CContactRecord* contact = found != m_Contacts.end() ? found->second.get() : nullptr;
  switch (kind) {
    case kRequestCall: {
      if (contact == nullptr) {
        // The call window needs a record for its title before the details can arrive: the
        // caller gets a placeholder record, under "Others", until they do.
        RequestDetails(from);
        if ((contact = MakeContact(from, "New Entry...", true)) == nullptr) return;
        UpdateContactItem(*contact);
      }
      // Call windows come from installed functions; without one, or without a link, the request is
      // dropped.
      if (!m_pLink || !GetCallWindowMakers().incomingCall) return;
      m_pConference = GetCallWindowMakers().incomingCall(MakeCallContext(contact), m);
      break;
    }
    case kRequestMonitorAnswer: {
      // The answer counts only while our own request to that user waits: another user cannot
      // open a monitoring window here by naming an address of its choosing.
      if (contact == nullptr || !m_pOwnRecord || m_nMonitorRequestedOf != from) return;
      // Cleared before anything is opened, so one request admits one answer. The monitoring window
      // gets a link of its own to the address in the answer, separate from the server link.
      m_nMonitorRequestedOf = 0;
      if (!GetCallWindowMakers().monitoring) return;
      std::shared_ptr<CPeerConnection> link = CPeerConnection::Create(m_Key);
      link->SetRemoteAddress(m.Number(RequestField::Address));
      link->SetRemotePort(static_cast<uint16_t>(m.Number(RequestField::Port)));
      m_pMonitoring = GetCallWindowMakers().monitoring(MakeCallContext(contact), link, m);
      break;
    }
    case kRequestMonitor: {
      HWND target = reinterpret_cast<HWND>(SendMessage(kFindWindowMessage, 11, 2));
      if (target != nullptr) {
        // The record holds the sender's id in bytes 0 to 3, lowest byte first, and a 1 in byte 10;
        // the rest is zero. An id of 0x01020304 is stored as 04 03 02 01. It can live on the stack
        // because SendMessage returns only after the target has handled it, so the target must not
        // keep the pointer.
        uint8_t record[16] = {};
        record[0] = static_cast<uint8_t>(from);
        record[1] = static_cast<uint8_t>(from >> 8);
        record[2] = static_cast<uint8_t>(from >> 16);
        record[3] = static_cast<uint8_t>(from >> 24);
        record[10] = 1;
        platform::SendMessage(target, kMonitorRequestMessage, 0, reinterpret_cast<LPARAM>(record));
      }
      break;
    }
    case kRequestSite:
      // As for the monitoring answer: only an answer to our own waiting request starts the
      // viewer, so another user cannot point it at an address of its choosing.
      if (contact == nullptr || !m_pOwnRecord || m_nMonitorRequestedOf != from) return;
      // The same field serves both kinds of answer, so whichever comes first uses up the waiting
      // request.
      m_nMonitorRequestedOf = 0;
      StartSiteViewer(m.Number(RequestField::Address), static_cast<uint16_t>(m.Number(RequestField::Port)),
                      m_pOwnRecord->DisplayName());
      break;
    default: break;
  }
}

// Serves two askers. An answer always refreshes a record already held, unless its result is 3 or
// 4, and is also shown in the search window when the request flag is set, as SearchUser does.
// RequestDetails leaves the flag unset, so its answers only update records.
void CContactListDialog::OnDetails(const CSignalMessage& m) {
  const uint32_t id = m.Number(DetailsField::UserId);
  const uint32_t result = m.Number(DetailsField::Result);
  const bool requested = m.Number(DetailsField::RequestFlag) != 0;
  if (id == OwnUserId() && id != 0 && m_pOwnRecord) {
    m_pOwnRecord->ApplyDetails(m);
    SetOwnTitle();
    if (requested && m_pSearch && m_pSearch->m_hWnd != nullptr)
      m_pSearch->ShowResult(m_pOwnRecord.get(), false);
    return;
  }
  auto found = m_Contacts.find(id);
  if (found != m_Contacts.end() && result != 3 && result != 4) {
    found->second->ApplyDetails(m);
    UpdateContactItem(*found->second);
    if (CChatDialog* chat = ChatOf(id)) chat->Retitle(found->second->DisplayName());
  }
  if (!requested) return;
  // Result 3 reaches the search window as a null record.
  if (result == 3) {
    if (m_pSearch) m_pSearch->ShowResult(nullptr, false);
    return;
  }
  if (found != m_Contacts.end()) {
    if (m_pSearch) m_pSearch->ShowResult(found->second.get(), false);
    return;
  }
  // A user found by a search is not a contact yet, so the record stays out of m_Contacts. The
  // search window receives it by release(), with true marking that it now owns it; if that window
  // is gone, the unique pointer deletes the record here.
  auto record = std::make_unique<CContactRecord>(m_pFiles, id, "New User...", false);
  record->ApplyDetails(m);
  if (m_pSearch) m_pSearch->ShowResult(record.release(), true);
}

// Brings the mutexes in line with m_nViewingLevel: level 3 holds both, level 2 only the first, 1
// and 0 none. Both are let go first, so a lowered level also removes what it no longer allows.
void CContactListDialog::RenewMutexes() {
  // The named mutexes tell the handheld viewer how many streams it may open.
  m_pSiteOneStream.reset();
  m_pSiteAnyStreams.reset();
  if (m_nViewingLevel > 1) m_pSiteOneStream = NamedMutex::Create("SiteOneStream", true);
  if (m_nViewingLevel > 2) m_pSiteAnyStreams = NamedMutex::Create("SiteAnyStreams", true);
}

void CContactListDialog::SetOwnTitle() {
  if (!m_pOwnRecord) return;
  if (CWnd* frame = GetParent()) frame->SetWindowText((m_pOwnRecord->DisplayName() + " - TarvoCam.").c_str());
  ce::RefreshTitleStrip();
}

// Chats go before the records they belong to. The tree is not touched, so callers follow with
// RebuildTree; until then its items carry ids that have no record.
void CContactListDialog::RemoveAllContacts() {
  m_Chats.clear();
  m_Contacts.clear();
}

void CContactListDialog::DestroySearch() {
  // The window is destroyed while its object is still whole, because destruction sends it
  // messages.
  if (m_pSearch && m_pSearch->m_hWnd != nullptr) m_pSearch->DestroyWindow();
  m_pSearch.reset();
}

void CContactListDialog::RequestDetails(uint32_t userId) {
  if (!m_pLink) return;
  CSignalMessage details(kMsgDetails);
  details.SetNumber(DetailsField::UserId, userId);
  m_pLink->Send(details);
}

// --- Tree ---

HTREEITEM CContactListDialog::GroupOf(const CContactRecord& c) const {
  if (c.NotInList()) return m_Groups[kOthers];
  return c.Status() != 0 ? m_Groups[kOnline] : m_Groups[kOffline];
}

// Maps a status to a position in kStateIcons: status 8 gives 1, the online icon, and an unknown
// value gives 7. In the lit half of the blink, a contact with unread messages shows the message
// icon instead.
int CContactListDialog::StateImage(const CContactRecord& c) const {
  if (m_bBlinkOn && !c.Unread().empty()) return kMessageStateImage;
  switch (c.Status()) {
    case 0: return 4;
    case 8: return 1;
    case 16: return 2;
    case 24: return 5;
    case 32: return 6;
    default: return 7;
  }
}

// Each contact item stores its user id as item data, so items are found by a walk over the groups.
// Handles are not kept in the records, as a rebuild or a change of group would leave them stale.
HTREEITEM CContactListDialog::FindItem(uint32_t contactId) {
  for (HTREEITEM group : m_Groups)
    for (HTREEITEM item = m_Tree.GetChildItem(group); item != nullptr; item = m_Tree.GetNextSiblingItem(item))
      if (m_Tree.GetItemData(item) == contactId) return item;
  return nullptr;
}

// Also expands each group that has contacts, so a group the user collapsed opens again with the
// next update.
void CContactListDialog::SortGroups() {
  for (HTREEITEM group : m_Groups) {
    m_Tree.SortChildren(group);
    if (m_Tree.ItemHasChildren(group)) m_Tree.Expand(group, TVE_EXPAND);
  }
}

// Builds the whole tree anew from m_Contacts. Drawing is off meanwhile to avoid flicker. Deleting
// the items makes the old group handles invalid, so m_Groups is filled again before contacts are
// inserted under it.
void CContactListDialog::RebuildTree() {
  if (m_Tree.m_hWnd == nullptr) return;
  m_Tree.SendMessage(WM_SETREDRAW, FALSE);
  m_Tree.DeleteAllItems();
  for (int g = 0; g < 3; ++g) {
    m_Groups[g] = m_Tree.InsertItem(kGroupNames[g]);
    m_Tree.SetItemState(m_Groups[g], TVIS_BOLD, TVIS_BOLD);
  }
  for (auto& [id, contact] : m_Contacts) {
    HTREEITEM item = m_Tree.InsertItem(contact->DisplayName().c_str(), GroupOf(*contact));
    m_Tree.SetItemData(item, id);
    // The state image number sits in bits 12 to 15 of the item state; image 1 becomes 0x1000.
    m_Tree.SetItemState(item, INDEXTOSTATEIMAGEMASK(static_cast<UINT>(StateImage(*contact))),
                        TVIS_STATEIMAGEMASK);
  }
  SortGroups();
  m_Tree.EnsureVisible(m_Groups[kOnline]);
  m_Tree.SendMessage(WM_SETREDRAW, TRUE);
  m_Tree.Invalidate();
  RefreshStateIcons();
}

// Makes one item match its record, inserting it if absent. Name and icon are written only when
// they differ, which keeps unchanged items from being redrawn.
void CContactListDialog::UpdateContactItem(const CContactRecord& c) {
  if (m_Tree.m_hWnd == nullptr) return;
  HTREEITEM item = FindItem(c.UserId());
  if (item != nullptr && m_Tree.GetParentItem(item) != GroupOf(c)) {
    // A tree item cannot be given another parent, so a contact that changes its group is deleted
    // and inserted again.
    m_Tree.DeleteItem(item);
    item = nullptr;
  }
  if (item == nullptr) {
    item = m_Tree.InsertItem(c.DisplayName().c_str(), GroupOf(c));
    m_Tree.SetItemData(item, c.UserId());
  } else if (m_Tree.GetItemText(item) != c.DisplayName()) {
    m_Tree.SetItemText(item, c.DisplayName().c_str());
  }
  const UINT state = INDEXTOSTATEIMAGEMASK(static_cast<UINT>(StateImage(c)));
  if (m_Tree.GetItemState(item, TVIS_STATEIMAGEMASK) != state)
    m_Tree.SetItemState(item, state, TVIS_STATEIMAGEMASK);
  SortGroups();
}

// Runs at each blink tick, so it compares first and touches only items whose icon changes.
void CContactListDialog::RefreshStateIcons() {
  if (m_Tree.m_hWnd == nullptr) return;
  for (auto& [id, contact] : m_Contacts) {
    HTREEITEM item = FindItem(id);
    if (item == nullptr) continue;
    const UINT state = INDEXTOSTATEIMAGEMASK(static_cast<UINT>(StateImage(*contact)));
    if (m_Tree.GetItemState(item, TVIS_STATEIMAGEMASK) != state)
      m_Tree.SetItemState(item, state, TVIS_STATEIMAGEMASK);
  }
}

// Gives 0 when nothing or a group is selected; callers treat 0 as no contact.
uint32_t CContactListDialog::SelectedContactId() {
  HTREEITEM item = m_Tree.GetSelectedItem();
  if (item == nullptr || m_Tree.GetParentItem(item) == nullptr) return 0;
  return static_cast<uint32_t>(m_Tree.GetItemData(item));
}

// Lists the groups with their contacts indented below and the state image in brackets. A contact
// "Guest" with status 8 gives "Online", then "  Guest [1]" on the next line.
std::string CContactListDialog::TreeText() {
  std::string out;
  for (HTREEITEM group = m_Tree.GetRootItem(); group != nullptr; group = m_Tree.GetNextSiblingItem(group)) {
    out += m_Tree.GetItemText(group) + "\n";
    for (HTREEITEM item = m_Tree.GetChildItem(group); item != nullptr; item = m_Tree.GetNextSiblingItem(item))
      out += "  " + m_Tree.GetItemText(item) + " [" +
             std::to_string(m_Tree.GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) + "]\n";
  }
  return out;
}

// Gives -1 for a contact that has no item, as 0 already means an item without a state image.
int CContactListDialog::StateImageOf(uint32_t contactId) {
  HTREEITEM item = FindItem(contactId);
  return item != nullptr ? static_cast<int>(m_Tree.GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) : -1;
}

// A closed chat can stay in m_Chats with no window; it counts as not open, so callers never add
// text to it.
CChatDialog* CContactListDialog::ChatOf(uint32_t contactId) const {
  auto it = m_Chats.find(contactId);
  return it != m_Chats.end() && it->second->m_hWnd != nullptr ? it->second.get() : nullptr;
}

// --- Status ---

void CContactListDialog::ShowStatus(uint32_t status, bool connected) {
  if (m_StatusButton.m_hWnd == nullptr) return;
  if (!connected) {
    m_StatusButton.SetIconAndText(Icon(IDI_OFFLINE), LoadText(IDS_OFFLINE));
    return;
  }
  switch (status) {
    case kStatusPrivacy: m_StatusButton.SetIconAndText(Icon(IDI_PRIVACY), LoadText(IDS_PRIVACY)); break;
    case kStatusAvailable: m_StatusButton.SetIconAndText(Icon(IDI_ONLINE), LoadText(IDS_ONLINE)); break;
    case kStatusNotAvailable:
      m_StatusButton.SetIconAndText(Icon(IDI_NOT_AVAILABLE), LoadText(IDS_NOT_AVAILABLE));
      break;
    default: m_StatusButton.SetIconAndText(Icon(IDI_UNKNOWN), "Unknown"); break;
  }
}

void CContactListDialog::ChooseStatus(uint32_t status) {
  if (m_pLink) {
    m_nChosenStatus = status;
    m_pOptions->m_UserPage.m_nState = status;
    if (m_pOwnRecord && m_pOwnRecord->Status() != status) {
      CSignalMessage message(kMsgStatus);
      message.SetNumber(StatusField::UserId, OwnUserId()).SetNumber(StatusField::Status, status);
      m_pLink->Send(message);
    }
    ShowStatus(status, true);
    return;
  }
  // Without a link the choice is only remembered. The request flag makes ConnectAutomatically go
  // on even if connecting at start is switched off, and OnLoginResult sends the status after the
  // login.
  m_nChosenStatus = status;
  m_pOptions->m_UserPage.m_nState = status;
  m_bConnectRequested = true;
  ConnectAutomatically();
}

// --- Menus ---

void CContactListDialog::OpenContactMenu(HTREEITEM item) {
  const uint32_t id = static_cast<uint32_t>(m_Tree.GetItemData(item));
  auto found = m_Contacts.find(id);
  if (found == m_Contacts.end()) return;
  // One menu object serves all three menus, so the previous entries are removed before each use.
  m_Menu.Destroy();
  m_Menu.Create();
  m_Menu.Append(ID_CONTACT_MESSAGES, "Messages", Icon(IDI_SEND));
  if (!m_pConference && !m_pMonitoring) {
    m_Menu.Append(ID_CONTACT_MONITOR, "Request for Monitoring", Icon(IDI_CAMERA));
    m_Menu.Append(ID_CONTACT_CALL, "Call", Icon(IDI_CAMERA));
  }
  m_Menu.Append(ID_CONTACT_ARCHIVE, "Message Archive", Icon(IDI_ARCHIVE));
  m_Menu.Append(ID_CONTACT_PROFILE, "User Profile", Icon(IDI_PROFILE));
  m_Menu.Append(ID_CONTACT_DELETE, "Delete Contact", Icon(IDI_DELETE));
  if (found->second->NotInList()) m_Menu.Append(ID_CONTACT_ADD, "Add to Contact List", Icon(IDI_ADD));
  RECT r;
  m_Tree.GetItemRect(item, &r, TRUE);
  // The item's rectangle is relative to the tree, while the menu is placed relative to the dialog;
  // going through screen coordinates converts one to the other.
  m_Tree.ClientToScreen(&r);
  ScreenToClient(&r);
  m_Menu.Track(m_hWnd, r);
}

void CContactListDialog::ShowStatusMenu() {
  m_Menu.Destroy();
  m_Menu.Create();
  m_Menu.Append(ID_STATUS_AVAILABLE, "Available/Connect", Icon(IDI_ONLINE));
  m_Menu.Append(ID_STATUS_NOT_AVAILABLE, "Non-available (N/A)", Icon(IDI_NOT_AVAILABLE));
  m_Menu.Append(ID_STATUS_PRIVACY, "Privacy (Invisible)", Icon(IDI_PRIVACY));
  m_Menu.Append(ID_STATUS_OFFLINE, "Offline/Disconnect", Icon(IDI_OFFLINE));
  RECT r;
  m_StatusButton.GetWindowRect(&r);
  ScreenToClient(&r);
  m_Menu.Track(m_hWnd, r);
}

void CContactListDialog::ShowOptionsMenu() {
  m_Menu.Destroy();
  m_Menu.Create();
  m_Menu.Append(ID_OPTIONS_MY_DETAILS, "View My Details", Icon(IDI_PROFILE));
  m_Menu.Append(ID_OPTIONS_SEARCH, "Search User...", Icon(IDI_SEARCH));
  m_Menu.Append(ID_OPTIONS_VIDEO_MAIL, "Video Mail", Icon(IDI_VIDEO_MAIL));
  // The menu lists "View My Details" twice; both run the same command.
  m_Menu.Append(ID_OPTIONS_MY_DETAILS, "View My Details", Icon(IDI_PROFILE));
  m_Menu.Append(ID_OPTIONS_PREFERENCES, "Preferences", Icon(IDI_OPTIONS));
  RECT r;
  m_OptionsButton.GetWindowRect(&r);
  ScreenToClient(&r);
  m_Menu.Track(m_hWnd, r);
}

// --- Commands ---

void CContactListDialog::Notify(const std::string& text, const char* title, UINT flags) {
  platform::MessageBox(m_hWnd, text.c_str(), title, flags);
}

void CContactListDialog::NotConnected() {
  Notify(LoadText(IDS_NOT_CONNECTED), AfxGetAppName(), MB_OK | MB_ICONSTOP);
}

// Brings the contact's chat to the front or creates one, and moves the unread messages into it.
void CContactListDialog::OpenChat() {
  const uint32_t id = SelectedContactId();
  auto found = m_Contacts.find(id);
  if (found == m_Contacts.end()) return;
  CContactRecord& contact = *found->second;
  auto chat = m_Chats.find(id);
  // A dialog left over from a closed chat is removed first, so that a fresh one takes its place.
  if (chat != m_Chats.end() && chat->second->m_hWnd == nullptr) m_Chats.erase(chat);
  if (CChatDialog* open = ChatOf(id)) {
    open->AddMessages(contact.Unread());
    open->SetFocus();
  } else {
    // The chat takes the unread list by value, so clearing the contact's list below does not
    // affect it.
    auto dialog = std::make_unique<CChatDialog>(*this, contact.Unread(),
                                                m_pOwnRecord ? m_pOwnRecord->DisplayName() : "MySelf...",
                                                contact.DisplayName(), id);
    CChatDialog* raw = dialog.get();
    m_Chats[id] = std::move(dialog);
    raw->Open();
  }
  // With the list empty, the update below puts the status icon back and the blinking stops.
  contact.ClearUnread();
  UpdateContactItem(contact);
}

void CContactListDialog::OpenArchive() {
  const uint32_t id = SelectedContactId();
  auto found = m_Contacts.find(id);
  if (found == m_Contacts.end()) return;
  // Clearing ends the history dialog with its own result; the archive is then deleted and a new
  // dialog shows what is left. Other results leave the loop.
  while (true) {
    CHistoryDialog history(*found->second, m_pOwnRecord.get(), this, Icon(IDI_CLEAR));
    if (history.DoModal() != kHistoryCleared) break;
    found->second->DeleteArchive();
  }
}

void CContactListDialog::ShowProfile(bool own) {
  const CContactRecord* record = nullptr;
  std::unique_ptr<CContactRecord> temporary;
  if (own) {
    record = m_pOwnRecord.get();
    if (record == nullptr) {
      temporary = std::make_unique<CContactRecord>(m_pFiles, OwnUserId(), "Myself", false);
      record = temporary.get();
    }
  } else {
    auto found = m_Contacts.find(SelectedContactId());
    if (found == m_Contacts.end()) return;
    record = found->second.get();
  }
  Notify(ProfileText(*record), record->DisplayName().c_str(), MB_OK);
}

void CContactListDialog::DeleteContact() {
  const uint32_t id = SelectedContactId();
  auto found = m_Contacts.find(id);
  if (found == m_Contacts.end()) return;
  if (!found->second->Unread().empty() &&
      platform::MessageBox(m_hWnd, kDeleteQuestion, "Removing contact list item...",
                           MB_YESNO | MB_ICONEXCLAMATION) == IDNO)
    return;
  // Passes the id and not the iterator: messages are handled while the question is open, so
  // RemoveContact looks the contact up again.
  RemoveContact(id);
}

void CContactListDialog::AddContact(uint32_t id) {
  auto found = m_Contacts.find(id);
  if (found == m_Contacts.end()) return;
  // Changes of the own list go to the server; without a link nothing would reach it.
  if (!m_pLink) {
    NotConnected();
    return;
  }
  CSignalMessage message(kMsgContact);
  message.SetNumber(ContactField::OwnId, OwnUserId())
      .SetNumber(ContactField::ContactId, id)
      .SetNumber(ContactField::Add, 1);
  m_pLink->Send(message);
  // The local record changes at once, without waiting for the server, which moves the contact from
  // "Others" to the group of its status.
  found->second->SetNotInList(false);
  UpdateContactItem(*found->second);
  if (HTREEITEM item = FindItem(id)) m_Tree.EnsureVisible(item);
  if (!found->second->ProfileComplete()) RequestDetails(id);
}

// Removes a contact from the server's list, the tree, the chats and the records. A user outside
// the list is known only here, so that case needs no link.
void CContactListDialog::RemoveContact(uint32_t id) {
  auto found = m_Contacts.find(id);
  if (found == m_Contacts.end()) return;
  // Without a link a listed contact is kept, because the server would send it again at the next
  // login.
  if (!found->second->NotInList()) {
    if (!m_pLink) {
      NotConnected();
      return;
    }
    CSignalMessage message(kMsgContact);
    message.SetNumber(ContactField::OwnId, OwnUserId())
        .SetNumber(ContactField::ContactId, id)
        .SetNumber(ContactField::Add, 0);
    m_pLink->Send(message);
    found->second->SetNotInList(true);
  }
  if (HTREEITEM item = FindItem(id)) m_Tree.DeleteItem(item);
  m_Chats.erase(id);
  m_Contacts.erase(found);
}

// Asks a user for monitoring and remembers whom, so that OnRequest can match the answer. A later
// request replaces the earlier one, and only the last user asked can then answer.
void CContactListDialog::RequestMonitoring() {
  const uint32_t id = SelectedContactId();
  if (!m_pLink || id == 0) return;
  const uint32_t local = m_pLink->LocalAddress();
  if (local == 0) return;
  CSignalMessage message(kMsgRequest);
  message.SetNumber(RequestField::From, OwnUserId()).SetNumber(RequestField::To, id);
  message.SetNumber(RequestField::Address, local).SetNumber(RequestField::Port, 0);
  message.SetNumber(RequestField::Kind, kRequestMonitor);
  // Only a queued request can be answered; after a failed send there is nothing to wait for.
  if (m_pLink->Send(message) == kSendQueued) m_nMonitorRequestedOf = id;
}

void CContactListDialog::StartCall() {
  const uint32_t id = SelectedContactId();
  auto found = m_Contacts.find(id);
  if (!m_pLink || found == m_Contacts.end()) return;
  if (m_nViewingLevel == 0) {
    Notify("You could not create your own conference, cause you got only viewing capabilities.", "Invite",
           MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (GetCallWindowMakers().outgoingCall)
    m_pConference = GetCallWindowMakers().outgoingCall(MakeCallContext(found->second.get()));
}

// The records are lent as plain pointers and may be used only as long as they exist; own is null
// before the first login.
CallContext CContactListDialog::MakeCallContext(const CContactRecord* contact) const {
  CallContext context;
  context.mainDialog = m_hWnd;
  context.serverLink = m_pLink;
  context.own = m_pOwnRecord.get();
  context.contact = contact;
  context.font = GetFont();
  return context;
}

void CContactListDialog::OpenSearch() {
  if (m_pSearch && m_pSearch->m_hWnd != nullptr) {
    m_pSearch->ShowWindow(SW_SHOW);
    return;
  }
  // Reached when there is no search window or its window was closed; the old object is replaced.
  m_pSearch = std::make_unique<CSearchUserDialog>(*this);
  if (!m_pSearch->Open()) {
    m_pSearch.reset();
    EndDialog(IDCANCEL);
  }
}

void CContactListDialog::OpenVideoMail() { OpenVideoMailPage(m_pOptions->m_ServerPage.m_VideoMail); }

// Shows the options and logs in again only if the account, the server or the port changed during a
// login. Other changes leave the connection as it is.
void CContactListDialog::OpenPreferences() {
  if (m_bOptionsOpen) return;
  // Copied before the sheet opens, because its pages write straight into the members compared
  // below.
  const std::string email = m_pOptions->m_UserPage.m_Email, password = m_pOptions->m_UserPage.m_Password;
  const std::string server = m_pOptions->m_ServerPage.m_ServerAddress;
  const int port = m_pOptions->m_ServerPage.m_nPort;
  m_bOptionsOpen = true;
  const INT_PTR result = m_pOptions->DoModal();
  m_bOptionsOpen = false;
  if (result != IDOK || !m_bLoggedIn || !m_pOwnRecord) return;
  const CUserOptionsPage& user = m_pOptions->m_UserPage;
  const CServerOptionsPage& srv = m_pOptions->m_ServerPage;
  if (email == user.m_Email && password == user.m_Password && server == srv.m_ServerAddress &&
      port == srv.m_nPort)
    return;
  m_LoginEmail = user.m_Email;
  m_LoginPassword = user.m_Password;
  DestroySearch();
  RemoveAllContacts();
  RebuildTree();
  if (m_pLink) {
    // m_pLink is kept on purpose: OnLinkClosed must recognise this link's end to start the new
    // one. That report is posted, so the flag set next is in place before it is handled.
    m_pLink->CloseGracefully();
    m_bReconnect = true;
  }
}

// Sends a text and tells the caller how it went, after showing the user any failure. The message
// enters the archive only once the link has queued it, so the archive holds no text that was
// refused.
int CContactListDialog::SendText(uint32_t contactId, const CMessageRecord& record) {
  if (!m_pLink) {
    NotConnected();
    return kTextNotConnected;
  }
  CSignalMessage message(kMsgText);
  message.SetNumber(TextField::From, OwnUserId())
      .SetNumber(TextField::To, contactId)
      .SetNumber(TextField::Zero, 0);
  message.SetNumber(TextField::Time, static_cast<uint32_t>(ClientTimeNow()));
  message.SetText(TextField::Text, record.Text());
  const int sent = m_pLink->Send(message);
  if (sent == kSendTooLong) {
    Notify("The message is too long to be sent.", AfxGetAppName(), MB_OK | MB_ICONSTOP);
    return kTextTooLong;
  }
  if (sent != kSendQueued) {
    NotConnected();
    return kTextNotConnected;
  }
  auto found = m_Contacts.find(contactId);
  if (found != m_Contacts.end()) found->second->AppendToArchive(record, kDirectionSent);
  return kTextSent;
}

bool CContactListDialog::SearchUser(const std::string& email) {
  if (!m_pLink) {
    NotConnected();
    return false;
  }
  CSignalMessage message(kMsgDetails);
  // The user is asked for by e-mail, so the id is 0. The flag is what lets OnDetails show the
  // answer in the search window.
  message.SetNumber(DetailsField::UserId, 0)
      .SetText(DetailsField::Email, email)
      .SetNumber(DetailsField::RequestFlag, 1);
  m_pLink->Send(message);
  return true;
}

// Adds a user from the search window. On true the caller's pointer is empty: the record was moved
// into m_Contacts, or dropped because the contact was already known. On false the pointer is as it
// was, so the caller can try again.
bool CContactListDialog::AddFoundUser(uint32_t id, std::unique_ptr<CContactRecord>& record) {
  if (!m_pLink) {
    NotConnected();
    return false;
  }
  if (m_Contacts.find(id) == m_Contacts.end()) {
    if (record)
      m_Contacts[id] = std::move(record);
    else if (MakeContact(id, "New User...", false) == nullptr)
      return false;
  }
  record.reset();
  AddContact(id);
  return true;
}

// --- Dialog ---

void CContactListDialog::OnOK() { EndDialog(IDOK); }
void CContactListDialog::OnCancel() { EndDialog(IDCANCEL); }

// Buttons and menus arrive here alike. The low word is the control or command, the high word the
// button's notification, and only a click opens a menu.
BOOL CContactListDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case IDC_OPTIONS_BUTTON:
      if (HIWORD(wParam) == BN_CLICKED) ShowOptionsMenu();
      return TRUE;
    case IDC_STATUS_BUTTON:
      if (HIWORD(wParam) == BN_CLICKED) ShowStatusMenu();
      return TRUE;
    case ID_STATUS_AVAILABLE: ChooseStatus(kStatusAvailable); return TRUE;
    case ID_STATUS_NOT_AVAILABLE: ChooseStatus(kStatusNotAvailable); return TRUE;
    case ID_STATUS_PRIVACY: ChooseStatus(kStatusPrivacy); return TRUE;
    case ID_STATUS_OFFLINE: GoOffline(); return TRUE;
    case ID_CONTACT_MESSAGES: OpenChat(); return TRUE;
    case ID_CONTACT_ARCHIVE: OpenArchive(); return TRUE;
    case ID_CONTACT_PROFILE: ShowProfile(false); return TRUE;
    case ID_OPTIONS_MY_DETAILS: ShowProfile(true); return TRUE;
    case ID_CONTACT_DELETE: DeleteContact(); return TRUE;
    case ID_CONTACT_ADD: AddContact(SelectedContactId()); return TRUE;
    case ID_CONTACT_MONITOR:
      if (SelectedContactId() != 0) RequestMonitoring();
      return TRUE;
    case ID_CONTACT_CALL:
      if (SelectedContactId() != 0) StartCall();
      return TRUE;
    case ID_OPTIONS_SEARCH: OpenSearch(); return TRUE;
    case ID_OPTIONS_VIDEO_MAIL: OpenVideoMail(); return TRUE;
    case ID_OPTIONS_PREFERENCES: OpenPreferences(); return TRUE;
    default: return CDialog::OnCommand(wParam, lParam);
  }
}

BOOL CContactListDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // A double-click on a group gets here too; OpenChat then finds no selected contact and returns.
  if (header != nullptr && header->idFrom == IDC_CONTACT_TREE && header->code == NM_DBLCLK) {
    OpenChat();
    *result = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

// The two removal messages are registered at run time, so they cannot be case labels and are
// compared before the switch.
LRESULT CContactListDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kLinkMessage) {
    OnLinkMessage(lParam);
    return 0;
  }
  if (message == RemoveConferenceMessage()) {
    // The window is let go only if it recognises lParam as its own post; a late message from an
    // earlier window leaves the present one alone.
    if (m_pConference && m_pConference->PostedRemoval(lParam)) m_pConference.reset();
    return 0;
  }
  if (message == RemoveMonitoringMessage()) {
    if (m_pMonitoring && m_pMonitoring->PostedRemoval(lParam)) m_pMonitoring.reset();
    return 0;
  }
  switch (message) {
    case WM_SIZE: LayOut(); break;
    case WM_SETTINGCHANGE:
      // The input panel rose or fell: the Options and Status buttons stay above it.
      if (wParam != ce::SPI_SETSIPINFO) return 1;
      ce::FitAboveInputPanel(m_hWnd);
      return 0;
    case WM_TIMER:
      if (wParam == kBlinkTimer) {
        // Each tick swaps between the message icon and the status icon for contacts with unread
        // messages.
        m_bBlinkOn = !m_bBlinkOn;
        RefreshStateIcons();
        return 0;
      }
      if (wParam == kCloseTimer) {
        // Polls until OnLinkClosed has reset m_pLink, and only then lets the dialog end.
        if (m_pLink) return 0;
        KillTimer(kCloseTimer);
        SleepMs(kCloseSettleMs);
        EndDialog(IDOK);
        return 0;
      }
      break;
    case kRequestDetailsMessage:
      if (wParam != 0) RequestDetails(static_cast<uint32_t>(lParam));
      return 0;
    case WM_CLOSE:
      if (!m_pLink) {
        EndDialog(IDOK);
        return 0;
      }
      // Wait for the link to report its end before the dialog goes.
      m_pLink->Abort();
      ShowWindow(SW_HIDE);
      // The hidden window must live on, since the link's end report is posted to it; ending the
      // dialog now would lose that message.
      SetTimer(kCloseTimer, kCloseCheckMs, nullptr);
      return 0;
    case WM_DESTROY:
      g_contactList = nullptr;
      // Closing through OnOK or OnCancel does not wait for the link, so it may still be held here
      // and is let go while the window is being destroyed.
      if (m_pLink) {
        m_pLink->SetInUse(false);
        m_pLink->CloseGracefully();
        m_pLink.reset();
      }
      break;
    default: break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace PocketLite
