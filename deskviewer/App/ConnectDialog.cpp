/*
 * Asks for a channel, its relay address, a buffer time and a password, and keeps the accepted
 * answers in two places: registry values that prefill the next dialog, and one process-wide
 * settings struct. Connect runs its checks in turn, and the values are stored and the dialog
 * closed only after the last one passes. With automatic addressing one check is an HTTP lookup,
 * whose answer is parsed as a parameter list. Each registry read or write opens and closes the key
 * itself.
 */
#include "deskviewer/App/ConnectDialog.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "deskviewer/App/ViewerProfile.h"
#include "deskviewer/Engine/TcpNetworkLayer.h"
#include "platform/http/HttpClient.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Ui.h"
#include "transport/Utils/ParamList.h"

namespace DeskViewer {

using namespace platform;

namespace {

constexpr size_t kLookupBodyBytes = 1024;
constexpr const char* kWarningTitle = "Warning!";

// The key is created only when it cannot be opened, as on a first run. The caller closes it; null
// means that neither call succeeded.
HKEY OpenSettingsKey() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) return key;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKey, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) return key;
  return nullptr;
}

// A stored value that is empty, or too long for the buffer with its terminator, gives the fallback
// as a missing one does.
std::string ReadText(const char* name, const char* fallback) {
  char buffer[2048];
  return ReadSetting(name, buffer, sizeof buffer) ? std::string(buffer) : std::string(fallback);
}

void Warn(HWND dialog, const char* text, int focus) {
  MessageBox(dialog, text, kWarningTitle, MB_OK | MB_ICONWARNING);
  if (focus != 0) SetFocus(GetDlgItem(dialog, focus));
}

// At most nine digits keep the later atoi within int: 999999999 fits. Signs, spaces and empty text
// are refused, so the buffer time is never negative.
bool IsUnsignedNumber(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The checks of Connect, in order; true when the settings were stored and copied.
bool AcceptConnect(HWND dialog) {
  const std::string email = GetDlgItemString(dialog, IDC_EMAIL).substr(0, 2047);
  if (email.empty() || email.find('@') == std::string::npos) {
    Warn(dialog, "E-Mail must be selected.", IDC_EMAIL);
    return false;
  }
  // The e-mail names the channel in the media request's header, which has no escapes.
  if (email.size() >= sizeof(ConnectionSettings{}.email) ||
      !CTCPNetworkLayer::IsSafeHeaderText(email.c_str())) {
    Warn(dialog, "E-Mail must consists of 1..129 symbols without quotes or line breaks.", IDC_EMAIL);
    return false;
  }
  const bool automatic = IsDlgButtonChecked(dialog, IDC_AUTO_ADDRESS) == BST_CHECKED;
  std::string address;
  if (automatic) {
    char found[1024];
    // The lookup is made from within the dialog's procedure and may take up to its time limit,
    // hence the wait cursor around it.
    BeginWaitCursor();
    const int looked = LookUpChannelAddress(email.c_str(), found, sizeof found);
    EndWaitCursor();
    if (looked != 0) {
      Warn(dialog, "Can't connect to specified location.\nTry to enter address manually.", 0);
      return false;
    }
    address = found;
  } else {
    address = GetDlgItemString(dialog, IDC_ADDRESS).substr(0, 127);
    if (address.empty()) {
      Warn(dialog, "Address must consists of 1..128 symbols.", IDC_ADDRESS);
      return false;
    }
  }
  const std::string buffer = GetDlgItemString(dialog, IDC_BUFFER);
  if (!IsUnsignedNumber(buffer)) {
    Warn(dialog, "Please select buffer time.", IDC_BUFFER);
    return false;
  }
  const std::string password = GetDlgItemString(dialog, IDC_PASSWORD).substr(0, 62);
  if (password.empty() || !CTCPNetworkLayer::IsSafeHeaderText(password.c_str())) {
    Warn(dialog, "Password must consists of 1..63 symbols.", IDC_PASSWORD);
    return false;
  }
  const bool save = IsDlgButtonChecked(dialog, IDC_SAVE_PASSWORD) == BST_CHECKED;
  ConnectionSettings& settings = TheConnectionSettings();
  // A refusal above returns before this point, so the registry and the settings then keep their
  // earlier values. Without the save box, an empty text replaces a password stored by an earlier
  // run.
  WriteSetting("Password", save ? password.c_str() : "");
  settings.bandwidth = kConnectBandwidth;
  settings.connectionType = 1;
  WriteSetting("Channel", email.c_str());
  WriteSetting("ConnectType", "1");
  WriteSetting("Address", address.c_str());
  WriteSetting("SavePass", save ? "1" : "0");
  WriteSetting("AutoAddress", automatic ? "1" : "0");
  WriteSetting("BufferTime", buffer.c_str());
  settings.bufferTime = std::atoi(buffer.c_str());
  CopyBounded(settings.address, sizeof settings.address, address.c_str());
  CopyBounded(settings.password, sizeof settings.password, password.c_str());
  CopyBounded(settings.email, sizeof settings.email, email.c_str());
  return true;
}

INT_PTR ConnectDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      SetDlgItemText(dialog, IDC_ADDRESS, ReadText("Address", kDefaultAddress).c_str());
      SetDlgItemText(dialog, IDC_EMAIL, ReadText("Channel", "<enter e-mail here>").c_str());
      SetDlgItemText(dialog, IDC_PASSWORD, ReadText("Password", "").c_str());
      // A missing value counts as checked, so a first run starts with both boxes on and the
      // address field disabled.
      CheckDlgButton(dialog, IDC_SAVE_PASSWORD,
                     ReadText("SavePass", "1") != "0" ? BST_CHECKED : BST_UNCHECKED);
      const bool automatic = ReadText("AutoAddress", "1") != "0";
      CheckDlgButton(dialog, IDC_AUTO_ADDRESS, automatic ? BST_CHECKED : BST_UNCHECKED);
      EnableWindow(GetDlgItem(dialog, IDC_ADDRESS), !automatic);
      SetDlgItemText(dialog, IDC_BUFFER, ReadText("BufferTime", kDefaultBufferTime).c_str());
      // The hook runs after the fields are filled, so it finds the stored values in place and can
      // change them.
      if (Profile().onConnectDialogInit) Profile().onConnectDialogInit(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_CONNECT:
        case IDOK:
          // A failed check leaves the dialog open with what the user typed. Enter and the button
          // both end it with IDC_CONNECT, the result callers compare with.
          if (AcceptConnect(dialog)) EndDialog(dialog, IDC_CONNECT);
          return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case IDC_AUTO_ADDRESS:
          EnableWindow(GetDlgItem(dialog, IDC_ADDRESS),
                       IsDlgButtonChecked(dialog, IDC_AUTO_ADDRESS) != BST_CHECKED);
          return TRUE;
      }
      break;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
  }
  return FALSE;
}

}  // namespace

// The one instance is zeroed at first use, so its texts are empty until a connection is accepted.
// Callers share it by reference, with no lock here.
ConnectionSettings& TheConnectionSettings() {
  static ConnectionSettings settings{};
  return settings;
}

// Copies at most size - 1 bytes and terminates them: "abcdef" in a 4-byte field becomes "abc". A
// size of 0 writes nothing.
void CopyBounded(char* field, size_t size, const char* text) {
  if (size == 0) return;
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// The buffer is emptied first, so a failed read leaves no old text in it. A value that does not
// fit counts as absent instead of being cut: with size 4, "abc" is returned and "abcd" is not.
int ReadSetting(const char* name, char* buffer, size_t size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  HKEY key = OpenSettingsKey();
  if (key == nullptr) return 0;
  std::string text;
  const bool present =
      RegQueryString(key, name, &text) == ERROR_SUCCESS && !text.empty() && text.size() < size;
  RegCloseKey(key);
  if (present) CopyBounded(buffer, size, text.c_str());
  return present ? 1 : 0;
}

void WriteSetting(const char* name, const char* text) {
  HKEY key = OpenSettingsKey();
  if (key == nullptr) return;
  RegSetString(key, name, text);
  RegCloseKey(key);
}

// A failed request and a status other than 200 give the same result, and both leave the buffer
// untouched.
int FetchChannelAddressBody(const char* channel, char* buffer, size_t size) {
  if (size == 0) return kFetchNoStream;
  // The channel is an e-mail: escaped, so that no character of it changes the query.
  const std::string url = "http://" + ReadText(kDirectoryHostValue, kDefaultDirectoryHost) +
                          "/asp/address.asp?action=get&channel=" + PercentEncode(channel);
  HttpLimits limits;
  limits.totalTimeoutMs = kLookupTimeoutMs;
  limits.connectTimeoutMs = std::min(limits.connectTimeoutMs, kLookupTimeoutMs);
  HttpResponse response;
  if (HttpGet(url, &response, limits) != kHttpOk || response.status != 200) return kFetchUrlFailed;
  // Zeroing the buffer and copying at most size - 1 bytes is what terminates the text: a body of
  // 2000 bytes in a 1024-byte buffer is cut to 1023.
  std::memset(buffer, 0, size);
  const size_t n = std::min(response.body.size(), size - 1);
  // An empty body has no bytes to copy (nor an address to copy from).
  if (n > 0) std::memcpy(buffer, response.body.data(), n);
  return 0;
}

int LookUpChannelAddress(const char* channel, char* address, size_t size) {
  char body[kLookupBodyBytes];
  if (FetchChannelAddressBody(channel, body, sizeof body) != 0) return kLookupDownloadFailed;
  body[sizeof body - 1] = '\0';
  Transport::CParamList list;
  list.Parse(body);
  if (list.Find("result") == nullptr || list.GetInt("result", 0) != 1) return kLookupRefused;
  const char* found = list.Find("address");
  if (found == nullptr) return kLookupNoAddress;
  // The terminator needs a byte too: with size 16, 15 characters fit and 16 are refused. A cut
  // address would name another place, so nothing is copied.
  if (std::strlen(found) >= size) return kLookupTooLong;
  std::memcpy(address, found, std::strlen(found) + 1);
  return 0;
}

int ShowConnectDialog(HWND owner) {
  const INT_PTR result = DialogBox(nullptr, MAKEINTRESOURCE(IDD_CONNECT), owner, ConnectDialogProc);
  // UpdateWindow paints before it returns, so the area the dialog covered is redrawn before the
  // caller goes on to longer work.
  InvalidateRect(owner, nullptr, TRUE);
  UpdateWindow(owner);
  return static_cast<int>(result);
}

}  // namespace DeskViewer
