/*
 * Runs the dialog pages that pick, name and configure a channel, plus the media-type editor opened
 * over one of them. CDecoratedPage receives the window messages, draws the shared decoration and
 * hands commands and remaining owner-drawn items to the derived page through OnCommand and
 * OnOwnerItem. Each page fills its controls in OnInitDialog, and its buttons check the input
 * before End is called, so a refused entry leaves the page open. List rows carry record pointers
 * as item data, and a deletion only marks the record's State. Pages with a SetChannel must be
 * given their channel before OnInitDialog runs, as that is where they read it.
 */
#include "Capture/Wizard/WizardPages.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Capture/Presets/WizardResources.h"

namespace Capture {

using namespace platform;

// The editor finds a value by its row index, both when it preselects and when it reads the choice
// back, so the combo box must show these rows in exactly this order.
const std::vector<BitRateRow> BitRateTable = {
    {7000, "9.6 kBit"},   {9000, "14.4 kBit"}, {20000, "28.8 kBit"}, {29000, "33-56.6 kBit"},
    {37000, "56+ kBit"},  {60000, "64 kBit"},  {96000, "128 kBit"},  {200000, "256 kBit"},
    {700000, "700 kBit"}, {1200000, "VCD"},    {2400000, "DVD"},
};

// Ids here are not row numbers: id 6 sits in row 2. The editor therefore keeps the id as each
// row's item data, and an id missing from the table falls back to row 0, "None".
const std::vector<CodecRow> VideoTypeTable = {
    {0, "None"}, {3, "MPEG4"}, {6, "SLIDESHOW"}, {7, "WAVEDIFF for Playback"}, {8, "OBMCDIFF for Playback"},
};

// Rows are in display order, not id order: id 7 is row 5 and id 6 is row 6. Only the item data
// links a row to its id.
const std::vector<CodecRow> AudioTypeTable = {
    {0, "None"},
    {1, "Voice (Normal)"},
    {2, "Uncompressed"},
    {3, "Voice (Silent room)"},
    {4, "Voice (Loudy room)"},
    {7, "Music 8kbps"},
    {6, "Music 16kbps"},
    {8, "Music 32kbps"},
};

// Width and height must both match for a stored size to be preselected; like the bit rates, the
// rows are read back by combo index.
const std::vector<ImageSizeRow> ImageSizeTable = {
    {160, 120, "Small (NTSC)"},
    {176, 144, "Small (PAL)"},
    {240, 180, "Large (NTSC)"},
    {352, 288, "Large (PAL)"},
};

namespace {

// Control ids of the pages.
constexpr int kLabelCommon = 1057;
constexpr int kChannelList = 1021;
constexpr int kDeleteButton = 1010;
constexpr int kNameEdit = 1033;
constexpr int kServerCombo = 1025;
constexpr int kProxyCheck = 1016;
constexpr int kProxyCombo = 1015;
constexpr int kPortEdit = 1026;
constexpr int kProxyLabel = 1027;
constexpr int kPortLabel = 1028;
constexpr int kMediaList = 1048;
constexpr int kNewButton = 1009;
constexpr int kEditButton = 1035;
// The three action buttons must keep consecutive ids, because the stored action is the id minus
// kFirstAction: 1042 gives 0, 1043 gives 1 and 1044 gives 2.
constexpr int kFirstAction = 1042;
constexpr int kLastAction = 1044;
constexpr int kActionDetail1 = 1045;
constexpr int kActionDetail2 = 1047;
constexpr int kTypeName = 1050;
constexpr int kFrameRateEdit = 1038;
constexpr int kBitRateCombo = 1054;
constexpr int kVideoCombo = 1040;
constexpr int kAudioCombo = 1041;
constexpr int kSizeCombo = 1053;
constexpr int kHistoryFolderString = 132;

constexpr const char* kChooseChannel = "Please, choose at least one Channel!";
constexpr const char* kSomeError = "Some error occure!!!";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Cuts the end first, then counts the leading blanks: "\t ab " becomes "\t ab", start stops at 2
// and "ab" is returned. Text of blanks alone is emptied by the first loop, and substr(0) of an
// empty string is valid. Blanks inside the text stay.
std::string Trim(std::string text) {
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.substr(start);
}

// Compares ranges instead of calling isalnum, so the result does not depend on the locale and
// bytes above 127 are refused whatever the sign of char.
bool IsLatinOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The size test comes first because strncasecmp looks at no more than a.size() characters; without
// it "Low" would equal "Lowest".
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

LRESULT Send(HWND page, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessage(page, id, message, wParam, lParam);
}

// Serves list boxes and combo boxes alike, as both take the text in lParam and answer with the new
// row's index. Callers use that index to attach item data.
int AddString(HWND page, int id, UINT message, const std::string& text) {
  return static_cast<int>(Send(page, id, message, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void Enable(HWND page, std::initializer_list<int> ids, bool on) {
  for (int id : ids) EnableWindow(GetDlgItem(page, id), on ? TRUE : FALSE);
}

}  // namespace

// Names are matched without regard to case against media types that are not deleted. A channel may
// still name a deleted type; such a name is left out of both the text and mediaNames. The names
// that remain keep the channel's own spelling, not the storage's.
ChannelItemLines DescribeChannel(const ChannelPreset& channel, const CPresetsStorage& storage) {
  ChannelItemLines lines;
  lines.server = "Server: " + channel.HostAddress + ";";
  // An empty proxy address is how a channel says it uses no proxy, so the port is not looked at in
  // that case.
  if (!channel.ProxyAddress.empty())
    lines.server += " Proxy: " + channel.ProxyAddress + ":" + ProxyPortText(channel.ProxyPort);
  lines.media = "Media:";
  for (const std::string& name : channel.MediaTypes) {
    const bool stored = std::any_of(
        storage.MediaTypes().begin(), storage.MediaTypes().end(), [&](const MediaTypePreset& type) {
          return type.State != kPresetDeleted && SameIgnoringCase(type.Name, name);
        });
    if (!stored) continue;
    lines.media += " " + name + ";";
    lines.mediaNames.push_back(name);
  }
  return lines;
}

// --- The decorated page ---

void CDecoratedPage::OnInitDialog() {
  m_Banner = std::make_unique<CBannerStatic>(Item(kBannerId));
  m_Labels.clear();
  for (int id : m_Decor.labels) {
    auto label = std::make_unique<CLabelStatic>(Item(id));
    label->SetBackgroundMode(TRANSPARENT);
    m_Labels.push_back(std::move(label));
  }
  m_Skinned.clear();
  for (int id : m_Decor.skinned) m_Skinned.push_back(std::make_unique<CSkinnedButton>(Item(id)));
}

// Lets go of the wrappers tied to this window's controls. A derived page that overrides this does
// its own work first and then calls here.
void CDecoratedPage::OnEnd() {
  m_Banner.reset();
  m_Labels.clear();
  m_Skinned.clear();
}

void CDecoratedPage::DrawBanner(const DRAWITEMSTRUCT& item) { DrawBannerItem(item, m_Decor.banner); }

// Banner and labels are tried first, then the derived page. Both owner-draw messages return its
// answer directly, while a command it declines with 0 goes on to CWizardPage.
INT_PTR CDecoratedPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (static_cast<int>(item.CtlID) == kBannerId) {
        DrawBanner(item);
        return 1;
      }
      for (const auto& label : m_Labels)
        if (label->Window() == item.hwndItem) {
          label->Draw(item);
          return 1;
        }
      return OnOwnerItem(message, lParam);
    }
    case WM_MEASUREITEM: return OnOwnerItem(message, lParam);
    case WM_CTLCOLORSTATIC: {
      // Plain labels leave the patterned page showing behind their text, as the decorated ones
      // do; edits and buttons that ask for the same colours keep the page's face.
      char name[16] = {};
      // The message also comes from read-only and disabled edits, so the window class decides. A
      // class name too long for the buffer is cut short and cannot match "Static", which sends it
      // to the base class.
      GetClassName(reinterpret_cast<HWND>(lParam), name, sizeof name);
      if (strcasecmp(name, WC_STATIC) != 0) break;
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      // A stock brush belongs to the system, so nothing has to be freed here. The hollow brush
      // paints nothing, which leaves the pattern visible.
      return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
    }
    case WM_COMMAND:
      // For a control, the low word is its id and the high word its notification code.
      if (OnCommand(LOWORD(wParam), HIWORD(wParam), lParam)) return 1;
      break;
    default: break;
  }
  return CWizardPage::OnMessage(message, wParam, lParam);
}

// The text is cut to the buffer before it is trimmed. A field with nothing but blanks comes back
// empty, which callers treat as not filled in.
std::string CDecoratedPage::TrimmedText(int id) const {
  char text[kMaxPresetTextLength + 1] = {};
  GetDlgItemText(m_hWnd, id, text, sizeof text);
  return Trim(text);
}

// --- Channel list ---

CChannelListPage::CChannelListPage(HWND parent, CPresetsStorage& storage)
    : CDecoratedPage(parent, 129, Decor{{129, 130, 131}, {kLabelCommon, 1058}, {}}), m_Storage(storage) {}

// Any earlier choice is dropped, so Chosen() is null until Choose succeeds on this showing.
void CChannelListPage::OnInitDialog() {
  CDecoratedPage::OnInitDialog();
  m_Forward = std::make_unique<CClickForwardList>(Item(kChannelList));
  m_Chosen = nullptr;
  m_ChosenName.clear();
  const int last = m_Storage.ReadLastChannel();
  // The loop variable has to be a reference: its address goes into the row, and the address of a
  // copy would not lead back to the record in the storage.
  for (ChannelPreset& channel : m_Storage.Channels()) {
    if (channel.State == kPresetDeleted) continue;
    const int index = AddString(m_hWnd, kChannelList, LB_ADDSTRING, channel.ChannelName);
    Send(m_hWnd, kChannelList, LB_SETITEMDATA, static_cast<WPARAM>(index),
         reinterpret_cast<LPARAM>(&channel));
  }
  // No item data is set for this row. The zero it keeps is what the rest of the page reads as "no
  // channel here".
  AddString(m_hWnd, kChannelList, LB_ADDSTRING, kCreateNewItem);
  // The remembered value is a row of this list, not an index into the storage, where deleted
  // channels still count. A value outside the list leaves no row selected.
  Send(m_hWnd, kChannelList, LB_SETCURSEL, static_cast<WPARAM>(last));
  UpdateButtons();
}

// Using and deleting need a real channel, so both buttons go off on "<Create New>", whose item
// data is zero. With nothing selected they stay as they are.
void CChannelListPage::UpdateButtons() {
  const LRESULT selected = Send(m_hWnd, kChannelList, LB_GETCURSEL);
  if (selected == LB_ERR) return;
  const bool channel = Send(m_hWnd, kChannelList, LB_GETITEMDATA, static_cast<WPARAM>(selected)) != 0;
  Enable(m_hWnd, {kForwardId, kDeleteButton}, channel);
}

// A failed write is reported but does not hold the user back: callers go on to end the page.
void CChannelListPage::StoreLastChannel(int position) {
  if (m_Storage.WriteLastChannel(position) != ERROR_SUCCESS)
    Message("Data not saved!!!", "Error", MB_OK | MB_ICONERROR);
}

// Success with a null m_Chosen is a normal result and means "<Create New>". Callers must test
// m_Chosen separately from the return value.
bool CChannelListPage::Choose(int position) {
  const LRESULT data = Send(m_hWnd, kChannelList, LB_GETITEMDATA, static_cast<WPARAM>(position));
  if (data == LB_ERR) return false;
  m_Chosen = reinterpret_cast<ChannelPreset*>(data);
  m_ChosenName = m_Chosen ? m_Chosen->ChannelName : "";
  return true;
}

// A double click does what suits the row: it ends with kForwardId on a channel and with kNextId on
// "<Create New>". The Next button takes either kind of row, while the forward button does nothing
// on the latter.
INT_PTR CChannelListPage::OnCommand(int id, int code, LPARAM) {
  const int selected = static_cast<int>(Send(m_hWnd, kChannelList, LB_GETCURSEL));
  if (id == kChannelList) {
    if (code == LBN_SELCHANGE) UpdateButtons();
    if (code == LBN_DBLCLK) {
      if (selected == LB_ERR) {
        Remind(kChooseChannel, kChannelList);
      } else if (!Choose(selected)) {
        Message(kSomeError, "Alert!", MB_OK | MB_ICONERROR);
      } else if (m_Chosen) {
        StoreLastChannel(selected);
        End(kForwardId);
      } else {
        End(kNextId);
      }
    }
    // A forwarded press is left to the list.
    return 1;
  }
  if (code != BN_CLICKED) return 0;
  switch (id) {
    case kNextId:
    case kForwardId:
      if (selected == LB_ERR) {
        Remind(kChooseChannel, kChannelList);
      } else if (!Choose(selected)) {
        Message(kSomeError, "Alert!", MB_OK | MB_ICONERROR);
      } else if (id == kNextId || m_Chosen) {
        // Using needs a channel: "<Create New>" has none to use.
        StoreLastChannel(selected);
        End(id);
      }
      return 1;
    case kDeleteButton: {
      // An absent selection is turned into LB_ERR here, so one test below covers both that and a
      // failed read.
      const LRESULT data = selected == LB_ERR
                               ? LB_ERR
                               : Send(m_hWnd, kChannelList, LB_GETITEMDATA, static_cast<WPARAM>(selected));
      if (data == LB_ERR) {
        Message(kSomeError, "Alert!", MB_OK | MB_ICONERROR);
        return 1;
      }
      if (data != 0) {
        // Only the mark is set and the record stays in the storage, so pointers held elsewhere
        // remain valid. Loops over the storage have to skip kPresetDeleted themselves.
        reinterpret_cast<ChannelPreset*>(data)->State = kPresetDeleted;
        Send(m_hWnd, kChannelList, LB_DELETESTRING, static_cast<WPARAM>(selected));
      }
      // The row that moved up takes the selection. With A, B and "<Create New>", deleting row 1
      // leaves "<Create New>" at 1, and UpdateButtons then turns the buttons off. A row is always
      // there, since "<Create New>" is added last and is not deleted.
      Send(m_hWnd, kChannelList, LB_SETCURSEL, static_cast<WPARAM>(selected));
      UpdateButtons();
      return 1;
    }
    default: return 0;
  }
}

// Handles both measuring and drawing, and answers 0 for other controls. The two lines below the
// name are worked out at every draw, so they follow the current state of the stored media types.
INT_PTR CChannelListPage::OnOwnerItem(UINT message, LPARAM lParam) {
  if (message == WM_MEASUREITEM) {
    auto& item = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (static_cast<int>(item.CtlID) != kChannelList) return 0;
    MeasureChannelItem(m_hWnd, item);
    return 1;
  }
  const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
  if (static_cast<int>(item.CtlID) != kChannelList) return 0;
  const auto* channel = reinterpret_cast<const ChannelPreset*>(item.itemData);
  if (channel) {
    const ChannelItemLines lines = DescribeChannel(*channel, m_Storage);
    DrawChannelItem(item, &lines);
  } else {
    DrawChannelItem(item, nullptr);
  }
  return 1;
}

// --- Channel name ---

CChannelNamePage::CChannelNamePage(HWND parent)
    : CDecoratedPage(parent, 134, Decor{{113, 114, 115}, {kLabelCommon, 1060}, {}}) {}

// m_Name holds either the initial name or the last one accepted by Next, so coming back to the
// page shows it again. Text typed before pressing Back is not kept.
void CChannelNamePage::OnInitDialog() {
  CDecoratedPage::OnInitDialog();
  if (!m_Name.empty()) SetDlgItemText(m_hWnd, kNameEdit, m_Name.c_str());
}

INT_PTR CChannelNamePage::OnCommand(int id, int code, LPARAM) {
  if (code != BN_CLICKED) return 0;
  if (id == kBackId) {
    End(kBackId);
    return 1;
  }
  if (id != kNextId) return 0;
  // Trimming comes before the character test, so " News24 " is accepted as "News24", whereas "News
  // 24" is refused for its inner blank.
  const std::string name = TrimmedText(kNameEdit);
  if (name.empty()) {
    Remind("Please enter a Channel Name!", kNameEdit);
  } else if (!std::all_of(name.begin(), name.end(), IsLatinOrDigit)) {
    Remind("The name of the Channel should contain\nonly latin alphabetic or digital symbols!", kNameEdit);
  } else {
    m_Name = name;
    End(kNextId);
  }
  return 1;
}

// --- Server ---

CServerPage::CServerPage(HWND parent, CPresetsStorage& storage)
    : CDecoratedPage(parent, 136,
                     Decor{{123, 124, 125}, {kLabelCommon, 1061, kProxyLabel, kPortLabel}, {kProxyCheck}}),
      m_Storage(storage) {}

void CServerPage::EnableProxy(bool on) {
  Enable(m_hWnd, {kPortLabel, kProxyCombo, kProxyLabel, kPortEdit}, on);
}

// Fills the boxes from the history first and then selects the channel's own server and proxy,
// adding them to the box and to m_History when they are not there yet. Without a channel no server
// is selected and the proxy fields are off.
void CServerPage::OnInitDialog() {
  CDecoratedPage::OnInitDialog();
  const HINSTANCE module = GetWizardResourceModule();
  m_HistoryFolder = HistoryFolder(module ? LoadStringText(module, kHistoryFolderString) : "");
  m_History = ReadHistoryFile(m_HistoryFolder);
  // A start index of -1 searches the whole box. The search ignores case, so servers that differ
  // only in case share one row, though m_History still holds each of them.
  for (const std::string& server : m_History.Servers)
    if (Send(m_hWnd, kServerCombo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
             reinterpret_cast<LPARAM>(server.c_str())) == CB_ERR)
      AddString(m_hWnd, kServerCombo, CB_ADDSTRING, server);
  // The proxy box's entry of a host and port, or CB_ERR as the box's own search answers; the same
  // host may come with several ports.
  auto findProxy = [this](const ProxyHistoryEntry& proxy) -> LRESULT {
    const int count = static_cast<int>(Send(m_hWnd, kProxyCombo, CB_GETCOUNT));
    for (int i = 0; i < count; ++i) {
      char text[kMaxHistoryText + 1] = {};
      // CB_GETLBTEXT takes no buffer size, so the length is asked for first and a row that would
      // not fit in text is passed over.
      if (Send(m_hWnd, kProxyCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i)) >
          static_cast<LRESULT>(kMaxHistoryText))
        continue;
      Send(m_hWnd, kProxyCombo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      const auto port =
          static_cast<uint16_t>(Send(m_hWnd, kProxyCombo, CB_GETITEMDATA, static_cast<WPARAM>(i)));
      // The port must match as well as the host: a host listed with ports 80 and 8080 has two
      // rows, which a search by text alone could not tell apart. Unlike the server search, this
      // one is case-sensitive.
      if (proxy.Host == text && ProxyPortNumber(proxy.Port) == port) return i;
    }
    return CB_ERR;
  };
  auto addProxy = [this](const ProxyHistoryEntry& proxy) {
    const int index = AddString(m_hWnd, kProxyCombo, CB_ADDSTRING, proxy.Host);
    // The port travels as item data because the row shows only the host. findProxy and the
    // selection handler in OnCommand both read it from there.
    Send(m_hWnd, kProxyCombo, CB_SETITEMDATA, static_cast<WPARAM>(index), ProxyPortNumber(proxy.Port));
    return index;
  };
  for (const ProxyHistoryEntry& proxy : m_History.Proxies)
    if (findProxy(proxy) == CB_ERR) addProxy(proxy);

  if (m_Channel && !m_Channel->HostAddress.empty()) {
    LRESULT index = Send(m_hWnd, kServerCombo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(m_Channel->HostAddress.c_str()));
    if (index == CB_ERR) {
      index = AddString(m_hWnd, kServerCombo, CB_ADDSTRING, m_Channel->HostAddress);
      // The history gets the server too, so that OnEnd writes it to the file along with the rest.
      m_History.Servers.push_back(m_Channel->HostAddress);
    }
    Send(m_hWnd, kServerCombo, CB_SETCURSEL, static_cast<WPARAM>(index));
  }
  const bool proxy = m_Channel && !m_Channel->ProxyAddress.empty();
  CheckDlgButton(m_hWnd, kProxyCheck, proxy ? BST_CHECKED : BST_UNCHECKED);
  EnableProxy(proxy);
  if (proxy) {
    const ProxyHistoryEntry entry{m_Channel->ProxyAddress, m_Channel->ProxyPort};
    LRESULT index = findProxy(entry);
    if (index == CB_ERR) {
      index = addProxy(entry);
      m_History.Proxies.push_back(entry);
    }
    Send(m_hWnd, kProxyCombo, CB_SETCURSEL, static_cast<WPARAM>(index));
    SetDlgItemText(m_hWnd, kPortEdit, ProxyPortText(m_Channel->ProxyPort).c_str());
  }
}

// The history is written whenever OnEnd runs, not just after Next, so entries added by
// OnInitDialog are saved as well. The wrappers are released last.
void CServerPage::OnEnd() {
  WriteHistoryFile(m_HistoryFolder, m_History);
  CDecoratedPage::OnEnd();
}

// Checks run in the order of the fields, and each reminder returns without ending the page. With
// no channel set, only the server name is required and nothing is stored.
void CServerPage::Next() {
  const std::string host = TrimmedText(kServerCombo);
  if (host.empty()) return Remind("Please, enter the Server Name!", kServerCombo);
  if (!m_Channel) return End(kNextId);
  m_Channel->HostAddress = host;
  PutServerFirst(m_History, host);
  if (IsDlgButtonChecked(m_hWnd, kProxyCheck) != BST_CHECKED) {
    // Clearing the address is what turns the proxy off: OnInitDialog and DescribeChannel both
    // judge by it being empty.
    m_Channel->ProxyAddress.clear();
    m_Channel->ProxyPort = 0;
    return End(kNextId);
  }
  const std::string proxy = TrimmedText(kProxyCombo);
  if (proxy.empty()) return Remind("Please, enter the Proxy Name!", kProxyCombo);
  m_Channel->ProxyAddress = proxy;
  const std::string port = TrimmedText(kPortEdit);
  if (port.empty()) return Remind("Please, enter the Proxy Port!", kPortEdit);
  m_Channel->ProxyPort = ProxyPortFromText(port.c_str());
  PutProxyFirst(m_History, ProxyHistoryEntry{proxy, m_Channel->ProxyPort});
  End(kNextId);
}

INT_PTR CServerPage::OnCommand(int id, int code, LPARAM) {
  // The selected row's index is used, not the box's text: the edit part still shows the old text
  // during CBN_SELCHANGE, and the same host can stand in several rows.
  if (id == kProxyCombo && code == CBN_SELCHANGE) {
    const LRESULT index = Send(m_hWnd, kProxyCombo, CB_GETCURSEL);
    if (index != CB_ERR) {
      const auto port =
          static_cast<uint16_t>(Send(m_hWnd, kProxyCombo, CB_GETITEMDATA, static_cast<WPARAM>(index)));
      SetDlgItemInt(m_hWnd, kPortEdit, port, FALSE);
    }
    return 1;
  }
  if (code != BN_CLICKED) return 0;
  switch (id) {
    case kProxyCheck: EnableProxy(IsDlgButtonChecked(m_hWnd, kProxyCheck) == BST_CHECKED); return 1;
    case kNextId: Next(); return 1;
    case kBackId: End(kBackId); return 1;
    default: return 0;
  }
}

// --- Media types ---

CMediaTypesPage::CMediaTypesPage(HWND parent, CPresetsStorage& storage)
    : CDecoratedPage(parent, 141, Decor{{116, 117, 118}, {kLabelCommon, 1062}, {}}), m_Storage(storage) {}

// Edit and Delete work on the caret row, so they need some row in the list but no checked one.
void CMediaTypesPage::UpdateButtons() {
  const bool any = Send(m_hWnd, kMediaList, LB_GETCOUNT) > 0;
  Enable(m_hWnd, {kEditButton, kDeleteButton}, any);
}

// The page serves two flows. With a channel, the marks come from its media types; without one,
// they come from m_CheckedNames, and the page is the last step, so Back is hidden and Next reads
// "Finish".
void CMediaTypesPage::OnInitDialog() {
  CDecoratedPage::OnInitDialog();
  m_Forward = std::make_unique<CClickForwardList>(Item(kMediaList));
  // The list's rows are as high as their check marks, not only as its font's line.
  Send(m_hWnd, kMediaList, LB_SETITEMHEIGHT, 0, MediaTypeItemHeight(Item(kMediaList)));
  if (!m_Channel) {
    EnableWindow(Item(kBackId), FALSE);
    ShowWindow(Item(kBackId), SW_HIDE);
    SetDlgItemText(m_hWnd, kNextId, "&Finish");
  }
  auto checked = [this](const std::string& name) {
    // This lookup is exact, as the names were taken from the storage by Next; the channel's list
    // below is compared without regard to case.
    if (!m_Channel) return m_CheckedNames.count(name) != 0;
    return std::any_of(m_Channel->MediaTypes.begin(), m_Channel->MediaTypes.end(),
                       [&](const std::string& entry) { return SameIgnoringCase(entry, name); });
  };
  for (MediaTypePreset& type : m_Storage.MediaTypes()) {
    if (type.State == kPresetDeleted) continue;
    const int index = AddString(m_hWnd, kMediaList, LB_ADDSTRING, type.Name);
    Send(m_hWnd, kMediaList, LB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&type));
    // LB_SETSEL takes the state in wParam and the row in lParam, the reverse of what the
    // neighbouring messages might suggest.
    if (checked(type.Name)) Send(m_hWnd, kMediaList, LB_SETSEL, TRUE, index);
  }
  // A caret on the first row gives Edit and Delete something to act on before the user has clicked
  // anywhere.
  if (Send(m_hWnd, kMediaList, LB_GETCOUNT) > 0) Send(m_hWnd, kMediaList, LB_SETCARETINDEX, 0);
  UpdateButtons();
}

// Names are collected in row order and go to the channel that way; the set kept in m_CheckedNames
// is for lookup. Both are replaced only after the checks pass, so a refusal changes neither.
void CMediaTypesPage::Next() {
  const int count = static_cast<int>(Send(m_hWnd, kMediaList, LB_GETCOUNT));
  if (Send(m_hWnd, kMediaList, LB_GETSELCOUNT) < 1)
    return Remind("Please, choose at least one MediaStream!", kMediaList);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i)
    if (Send(m_hWnd, kMediaList, LB_GETSEL, static_cast<WPARAM>(i)) > 0) {
      const auto* type =
          reinterpret_cast<const MediaTypePreset*>(Send(m_hWnd, kMediaList, LB_GETITEMDATA, i));
      if (type) names.push_back(type->Name);
    }
  // The channel's stored list is read back with a limit: a longer one would lose names.
  if (m_Channel && CheckNameList(names) != kPresetTextOk)
    return Remind("Too many Media Types are checked for one Channel!", kMediaList);
  m_CheckedNames = std::set<std::string>(names.begin(), names.end());
  if (m_Channel) m_Channel->MediaTypes = names;
  End(kNextId);
}

// The row must point at the record inside the storage, because the editor and its values are gone
// when this method returns. A cancelled editor adds nothing, and the new row starts unchecked.
void CMediaTypesPage::NewMediaType() {
  CMediaTypeDialog editor(m_hWnd, m_Storage, nullptr);
  if (editor.Show() != kOkId) return;
  MediaTypePreset& type = m_Storage.MediaTypes().emplace_back(editor.Values());
  type.StoredName.clear();
  type.State = kPresetNew;
  const int index = AddString(m_hWnd, kMediaList, LB_ADDSTRING, type.Name);
  Send(m_hWnd, kMediaList, LB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&type));
  UpdateButtons();
}

// Acts on the caret row, whether it is checked or not. Channels that name the type are not touched
// here; DescribeChannel leaves the name out once the type is marked deleted.
void CMediaTypesPage::DeleteMediaType() {
  const LRESULT caret = Send(m_hWnd, kMediaList, LB_GETCARETINDEX);
  const LRESULT data =
      caret < 0 ? LB_ERR : Send(m_hWnd, kMediaList, LB_GETITEMDATA, static_cast<WPARAM>(caret));
  if (data == LB_ERR || data == 0) {
    Message(kSomeError, "Alert!", MB_OK | MB_ICONERROR);
    return;
  }
  reinterpret_cast<MediaTypePreset*>(data)->State = kPresetDeleted;
  Send(m_hWnd, kMediaList, LB_DELETESTRING, static_cast<WPARAM>(caret));
  UpdateButtons();
}

void CMediaTypesPage::EditMediaType() {
  const LRESULT caret = Send(m_hWnd, kMediaList, LB_GETCARETINDEX);
  const LRESULT data =
      caret < 0 ? LB_ERR : Send(m_hWnd, kMediaList, LB_GETITEMDATA, static_cast<WPARAM>(caret));
  if (data == LB_ERR || data == 0) return;
  auto* type = reinterpret_cast<MediaTypePreset*>(data);
  CMediaTypeDialog editor(m_hWnd, m_Storage, type);
  if (editor.Show() != kOkId) return;
  const MediaTypePreset& values = editor.Values();
  // Fields are copied one at a time, not as a whole record, so that the record keeps its
  // StoredName and its State is decided separately below.
  type->Name = values.Name;
  type->BitRate = values.BitRate;
  type->FrameRate = values.FrameRate;
  type->VCT = values.VCT;
  type->ACT = values.ACT;
  type->SizeX = values.SizeX;
  type->SizeY = values.SizeY;
  // A record that is still new stays new after editing; turning it into a changed one would lose
  // the mark NewMediaType gave it.
  if (type->State != kPresetNew) type->State = kPresetChanged;
  const WPARAM at = static_cast<WPARAM>(caret);
  // The check mark has to be read before the row is removed, since it goes with the row.
  const bool wasChecked = Send(m_hWnd, kMediaList, LB_GETSEL, at) > 0;
  Send(m_hWnd, kMediaList, LB_DELETESTRING, at);
  // A list box cannot change a row's text in place, so the row is removed and inserted again.
  // LB_INSERTSTRING keeps the given position even in a sorted list. Item data, check mark and
  // caret belong to the old row and must be set again.
  Send(m_hWnd, kMediaList, LB_INSERTSTRING, at, reinterpret_cast<LPARAM>(type->Name.c_str()));
  Send(m_hWnd, kMediaList, LB_SETITEMDATA, at, data);
  Send(m_hWnd, kMediaList, LB_SETSEL, wasChecked ? TRUE : FALSE, static_cast<LPARAM>(caret));
  Send(m_hWnd, kMediaList, LB_SETCARETINDEX, at);
}

// Splits a press between two purposes. On the check mark it returns with Handled untouched, so the
// list does its own toggling; elsewhere on a row it marks the press as handled and moves the focus
// and caret itself.
void CMediaTypesPage::Press(ForwardedPress& press) {
  const LRESULT found = SendMessage(press.List, LB_ITEMFROMPOINT, 0, press.lParam);
  // The low word is the nearest row; the high word only tells whether the point was outside the
  // client area. The count test then covers an empty list, where there is no such row.
  const int index = LOWORD(static_cast<uintptr_t>(found));
  if (SendMessage(press.List, LB_GETCOUNT, 0, 0) <= index) return;
  RECT r;
  if (SendMessage(press.List, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) ==
      LB_ERR)
    return;
  if (OnCheckMark(r, GET_X_LPARAM(press.lParam), GET_Y_LPARAM(press.lParam))) return;
  // Elsewhere on the item the press only moves the focus; checking is the mark's alone.
  press.Handled = 1;
  if (GetFocus() != press.List) SetFocus(press.List);
  SendMessage(press.List, LB_SETCARETINDEX, static_cast<WPARAM>(index), 0);
}

INT_PTR CMediaTypesPage::OnCommand(int id, int code, LPARAM lParam) {
  if (id == kMediaList) {
    // For this code lParam carries a pointer to a ForwardedPress, not a control's window handle as
    // in an ordinary notification.
    if (code == kForwardedPress && lParam)
      Press(*reinterpret_cast<ForwardedPress*>(lParam));
    else if (code == LBN_SELCHANGE)
      EnableWindow(Item(kEditButton), TRUE);
    else if (code == LBN_DBLCLK)
      EditMediaType();
    return 1;
  }
  if (code != BN_CLICKED) return 0;
  switch (id) {
    case kNextId: Next(); return 1;
    case kBackId: End(kBackId); return 1;
    case kNewButton: NewMediaType(); return 1;
    case kDeleteButton: DeleteMediaType(); return 1;
    case kEditButton: EditMediaType(); return 1;
    default: return 0;
  }
}

// Measuring is declined, because OnInitDialog sets the row height with LB_SETITEMHEIGHT.
INT_PTR CMediaTypesPage::OnOwnerItem(UINT message, LPARAM lParam) {
  if (message != WM_DRAWITEM) return 0;
  const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
  if (static_cast<int>(item.CtlID) != kMediaList) return 0;
  DrawMediaTypeItem(item);
  return 1;
}

// --- Action ---

CActionPage::CActionPage(HWND parent)
    : CDecoratedPage(parent, 144, Decor{{126, 127, 128}, {kLabelCommon}, {1042, 1043, 1044}}) {}

void CActionPage::EnableDetails(bool on) { Enable(m_hWnd, {kActionDetail2, kActionDetail1}, on); }

// The stored action is turned back into a button id: action 2 gives 1042 + 2 = 1044. Without a
// channel, action 0 is preselected. The detail controls are off only for action 0.
void CActionPage::OnInitDialog() {
  CDecoratedPage::OnInitDialog();
  const int action = m_Channel ? m_Channel->ActionType : 0;
  // A stored action outside 0..2 checks nothing, so Finish waits for the user's choice.
  if (action >= 0 && action <= kLastAction - kFirstAction) {
    CheckRadioButton(m_hWnd, kFirstAction, kLastAction, kFirstAction + action);
    Send(m_hWnd, kFirstAction + action, BM_SETSTATE, TRUE);
  }
  EnableDetails(action != 0);
}

INT_PTR CActionPage::OnCommand(int id, int code, LPARAM) {
  if (code != BN_CLICKED) return 0;
  if (id >= kFirstAction && id <= kLastAction) {
    if (IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) EnableDetails(id != kFirstAction);
    return 1;
  }
  if (id == kBackId) {
    End(kBackId);
    return 1;
  }
  if (id != kForwardId) return 0;
  // The first checked button decides, and its distance from kFirstAction is stored. If none is
  // checked, End is not called and the page stays open.
  for (int button = kFirstAction; button <= kLastAction; ++button)
    if (IsDlgButtonChecked(m_hWnd, button) == BST_CHECKED) {
      if (m_Channel) m_Channel->ActionType = button - kFirstAction;
      End(kForwardId);
      break;
    }
  return 1;
}

// --- Media-type editor ---

CMediaTypeDialog::CMediaTypeDialog(HWND parent, const CPresetsStorage& storage,
                                   const MediaTypePreset* editing)
    : CDecoratedPage(
          parent, 142,
          Decor{{120, 121, 122}, {kLabelCommon, 1049, 1066, 1067, 1068, 1069, 1070}, {1063, 1064, 1065}}),
      m_Storage(storage),
      m_Editing(editing) {
  // For a new type the default values and row 0 of both tables stay in force. When editing, the
  // matching rows are looked up: a bit rate of 96000 gives index 6 and a size of 352 by 288 gives
  // index 3. A value found in neither table leaves its index at 0.
  if (!editing) return;
  m_Values = *editing;
  for (size_t i = 0; i < BitRateTable.size(); ++i)
    if (BitRateTable[i].Value == editing->BitRate) {
      m_BitRateIndex = static_cast<int>(i);
      break;
    }
  for (size_t i = 0; i < ImageSizeTable.size(); ++i)
    if (ImageSizeTable[i].Width == editing->SizeX && ImageSizeTable[i].Height == editing->SizeY) {
      m_SizeIndex = static_cast<int>(i);
      break;
    }
}

void CMediaTypeDialog::OnInitDialog() {
  CDecoratedPage::OnInitDialog();
  SetDlgItemText(m_hWnd, kTypeName, m_Values.Name.c_str());
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(m_Values.FrameRate));
  SetDlgItemText(m_hWnd, kFrameRateEdit, rate);
  for (const BitRateRow& row : BitRateTable) AddString(m_hWnd, kBitRateCombo, CB_ADDSTRING, row.Label);
  Send(m_hWnd, kBitRateCombo, CB_SETCURSEL, static_cast<WPARAM>(m_BitRateIndex));
  // Fills one codec box and selects the row whose id is current. Audio id 7, for example, selects
  // row 5. The selection uses the table index, so the box has to keep the order in which rows are
  // added.
  auto fillCodecs = [this](int id, const std::vector<CodecRow>& table, int32_t current) {
    int chosen = 0;
    for (size_t i = 0; i < table.size(); ++i) {
      const int index = AddString(m_hWnd, id, CB_ADDSTRING, table[i].Label);
      Send(m_hWnd, id, CB_SETITEMDATA, static_cast<WPARAM>(index), table[i].Id);
      if (table[i].Id == current && chosen == 0) chosen = static_cast<int>(i);
    }
    Send(m_hWnd, id, CB_SETCURSEL, static_cast<WPARAM>(chosen));
  };
  fillCodecs(kVideoCombo, VideoTypeTable, m_Values.VCT);
  fillCodecs(kAudioCombo, AudioTypeTable, m_Values.ACT);
  for (const ImageSizeRow& row : ImageSizeTable) AddString(m_hWnd, kSizeCombo, CB_ADDSTRING, row.Label);
  Send(m_hWnd, kSizeCombo, CB_SETCURSEL, static_cast<WPARAM>(m_SizeIndex));
}

// Every control is checked before m_Values is touched, so a refused entry leaves the values as
// they were. Remind returns nothing, hence the comma: it shows the message and the whole
// expression yields false.
bool CMediaTypeDialog::Check() {
  char name[kMaxMediaTypeNameLength + 1] = {};
  GetDlgItemText(m_hWnd, kTypeName, name, sizeof name);
  const std::string typed = name;
  if (typed.empty()) return Remind("Please, enter a valid Name", kTypeName), false;
  switch (m_Storage.CheckMediaTypeName(typed, m_Editing)) {
    case kPresetTextOk: break;
    case kPresetNameTaken: return Remind("A Media Type of this Name exists already!", kTypeName), false;
    default: return Remind("Please, enter a valid Name", kTypeName), false;
  }
  const LRESULT bitRate = Send(m_hWnd, kBitRateCombo, CB_GETCURSEL);
  if (bitRate == CB_ERR) return Remind("Please, enter a valid Bit Rate", kBitRateCombo), false;
  char rateText[64] = {};
  GetDlgItemText(m_hWnd, kFrameRateEdit, rateText, sizeof rateText);
  float rate = 0.0f;
  // Written as !(rate > 0) so that a parsed NaN is refused too, since any comparison with it is
  // false. The upper limit itself is allowed: 60 passes and 60.5 does not.
  if (std::sscanf(rateText, "%f", &rate) != 1 || !(rate > 0.0f) || rate > kMaxFrameRate)
    return Remind("Please, enter a valid Frame Rate", kFrameRateEdit), false;
  const LRESULT video = Send(m_hWnd, kVideoCombo, CB_GETCURSEL);
  if (video == CB_ERR) return Remind("Please, choose a valid Video Type", kVideoCombo), false;
  const LRESULT audio = Send(m_hWnd, kAudioCombo, CB_GETCURSEL);
  if (audio == CB_ERR) return Remind("Please, choose a valid Audio Type", kAudioCombo), false;
  const LRESULT size = Send(m_hWnd, kSizeCombo, CB_GETCURSEL);
  if (size == CB_ERR) return Remind("Please, choose a valid Image Size", kSizeCombo), false;

  m_Values.Name = typed;
  m_Values.BitRate = BitRateTable[static_cast<size_t>(bitRate)].Value;
  m_Values.FrameRate = rate;
  // Codecs are read from the item data, as their ids differ from the row numbers; bit rate and
  // size come straight from the tables by row.
  m_Values.VCT = static_cast<int32_t>(Send(m_hWnd, kVideoCombo, CB_GETITEMDATA, static_cast<WPARAM>(video)));
  m_Values.ACT = static_cast<int32_t>(Send(m_hWnd, kAudioCombo, CB_GETITEMDATA, static_cast<WPARAM>(audio)));
  m_Values.SizeX = ImageSizeTable[static_cast<size_t>(size)].Width;
  m_Values.SizeY = ImageSizeTable[static_cast<size_t>(size)].Height;
  return true;
}

// Handles the OK button alone. Anything else, Cancel included, returns 0 and is passed on to
// CWizardPage.
INT_PTR CMediaTypeDialog::OnCommand(int id, int code, LPARAM) {
  if (code != BN_CLICKED || id != kOkId) return 0;
  if (Check()) End(kOkId);
  return 1;
}

}  // namespace Capture
