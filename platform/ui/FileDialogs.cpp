// The open and save file dialogs: the request, its answer put back into OPENFILENAME, and our own
// dialog listing a folder.
#include "platform/ui/FileDialogs.h"

#include <fnmatch.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/core/Paths.h"
#include "platform/ui/Backend.h"
#include "platform/ui/DialogCalls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/WindowCalls.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Holds the process-wide responder; the lock guards it, since any thread may install one while
// another opens a dialog.
struct Slot {
  std::mutex lock;
  FileDialogResponder responder;
};

// The slot is allocated once and never deleted, so it stays usable even while other static objects
// are being destroyed at exit.
Slot& TheSlot() {
  static auto* slot = new Slot;
  return *slot;
}

// Kept per thread, so a dialog on one thread does not overwrite the error another thread is about
// to read.
thread_local DWORD t_lastError = 0;

// The pairs of a filter list: label, zero, patterns, zero, ..., and a final zero.
std::vector<std::pair<std::string, std::string>> Filters(LPCSTR list) {
  // Each text is copied up to its zero and p steps past it: for "Text\0*.txt\0\0" p moves 5 to the
  // patterns, then 6 to the final zero, giving one pair. A null list gives no pairs.
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* p = list; p != nullptr && *p != '\0';) {
    std::string label = p;
    p += label.size() + 1;
    // A last label with no patterns after it is dropped; reading on would run past the zero that
    // ends the list.
    if (*p == '\0') break;
    std::string patterns = p;
    p += patterns.size() + 1;
    out.emplace_back(std::move(label), std::move(patterns));
  }
  return out;
}

// The part after the last '/', or the whole text without one; a path ending in '/' gives an empty
// name.
std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The dot is looked for in the file name alone, so "/v1.2/notes" with "txt" becomes
// "/v1.2/notes.txt", while "notes." already has a dot and stays as it is. Applying this twice
// changes nothing more.
std::string WithDefaultExtension(std::string path, const std::string& extension) {
  std::string ext = extension;
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (!ext.empty() && FileName(path).find('.') == std::string::npos) path += "." + ext;
  return path;
}

// Both public calls go through here: the structure becomes a request, the responder or our dialog
// answers it, and the answer is written back. The caller's buffers are written only once a path
// has been chosen.
BOOL Run(OPENFILENAME* ofn, bool save) {
  // Cleared first, so that a cancelled dialog, which also returns FALSE, reads as error 0.
  t_lastError = 0;
  // The size is checked before any other field is used, since a structure of another size may have
  // another layout.
  if (ofn == nullptr || ofn->lStructSize != sizeof(OPENFILENAME)) {
    t_lastError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  FileDialogRequest request;
  request.owner = ofn->hwndOwner;
  request.save = save;
  request.title = ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  request.filters = Filters(ofn->lpstrFilter);
  // An index of 0 is taken as the first filter.
  request.filterIndex = ofn->nFilterIndex > 0 ? static_cast<int>(ofn->nFilterIndex) : 1;
  request.initialFile = ofn->lpstrFile != nullptr ? ToSlashes(ofn->lpstrFile) : "";
  request.initialDir = ofn->lpstrInitialDir != nullptr ? ToSlashes(ofn->lpstrInitialDir) : "";
  request.defaultExtension = ofn->lpstrDefExt != nullptr ? ofn->lpstrDefExt : "";
  request.flags = ofn->Flags;
  FileDialogResponder responder;
  {
    // The responder is copied under the lock and called after it is released, so it may itself
    // install another responder without deadlock, and a long answer holds up no other thread.
    std::lock_guard<std::mutex> lock(TheSlot().lock);
    responder = TheSlot().responder;
  }
  std::optional<std::string> chosen;
  // With neither a responder nor a presenting backend, chosen stays empty and the call ends as a
  // cancel.
  if (responder)
    chosen = responder(request);
  else if (CurrentBackend().Presents())
    chosen = ShowFileDialog(request);
  if (!chosen) return FALSE;
  // A responder's answer may use backslashes or lack an extension, so it is put in the same form
  // here; a path accepted by our dialog comes through its extension step unchanged.
  const std::string path = WithDefaultExtension(ToSlashes(*chosen), request.defaultExtension);
  // The ending zero counts too: a path of 10 characters needs nMaxFile of at least 11.
  if (ofn->lpstrFile == nullptr || path.size() + 1 > ofn->nMaxFile) {
    if (ofn->lpstrFile != nullptr && ofn->nMaxFile >= 2) {
      // The size has to fit two bytes, so it is capped at 65535. It is copied bytewise because a
      // char buffer need not be aligned for a 16-bit value.
      const uint16_t needed = static_cast<uint16_t>(std::min<size_t>(path.size() + 1, 0xFFFF));
      std::memcpy(ofn->lpstrFile, &needed, sizeof needed);
    }
    t_lastError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  const std::string name = FileName(path);
  // For "/a/b.txt" the name "b.txt" starts at 8 - 5 = 3, and its dot at 1 puts the extension at 3
  // + 1 + 1 = 5.
  ofn->nFileOffset = static_cast<WORD>(path.size() - name.size());
  const size_t dot = name.rfind('.');
  ofn->nFileExtension = dot == std::string::npos ? 0 : static_cast<WORD>(ofn->nFileOffset + dot + 1);
  // The test for a size above 0 also keeps the unsigned subtraction below from wrapping. A longer
  // title is cut without an error: "b.txt" with room for 4 becomes "b.t".
  if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
    const std::string title = name.substr(0, ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, title.c_str(), title.size() + 1);
  }
  return TRUE;
}

// --- Our dialog ---

constexpr int kFolderLabel = 1091;
constexpr int kList = 1120;
constexpr int kName = 1152;
constexpr int kTypes = 1136;
// Stored as each list item's data, because the text cannot tell a folder from a file that is
// really named "[x]".
constexpr LPARAM kFolderItem = 1;
constexpr LPARAM kFileItem = 0;

// Lives on ShowFileDialog's stack for as long as the modal dialog runs; the dialog procedure
// reaches it through DWLP_USER. The request is borrowed, and result is set only by Accept.
struct Browse {
  const FileDialogRequest* request = nullptr;
  std::string folder;
  std::optional<std::string> result;
};

// Tries the patterns between semicolons in turn, ignoring case: with "*.cpp; *.h" the name
// "Main.H" fails the first and matches the second once its leading space is gone.
bool Matches(const std::string& name, const std::string& patterns) {
  size_t start = 0;
  while (start <= patterns.size()) {
    const size_t end = patterns.find(';', start);
    std::string pattern = patterns.substr(start, end == std::string::npos ? std::string::npos : end - start);
    pattern.erase(0, pattern.find_first_not_of(' '));
    // "*.*" means every file, but fnmatch would insist on a dot and leave out a name such as
    // "Makefile".
    if (pattern == "*.*" || fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Rebuilds the list from the folder and the selected file type, so it has to run after either of
// them changes.
void Fill(HWND dialog, Browse* b) {
  HWND list = GetDlgItem(dialog, kList);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  SetDlgItemText(dialog, kFolderLabel, b->folder.c_str());
  const int type = static_cast<int>(SendDlgItemMessage(dialog, kTypes, CB_GETCURSEL, 0, 0));
  const auto& filters = b->request->filters;
  // With no type selected, as when the request has no filters, every file is listed.
  const std::string patterns = type >= 0 && static_cast<size_t>(type) < filters.size()
                                   ? filters[static_cast<size_t>(type)].second
                                   : "*";
  std::vector<std::string> folders, files;
  // A folder that cannot be opened gives an empty iteration instead of an exception, leaving just
  // the way back up.
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(b->folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // Folders are listed whatever the filter, or there would be no way to reach matching files
    // inside them.
    if (e.is_directory(ec))
      folders.push_back(name);
    else if (Matches(name, patterns))
      files.push_back(name);
  }
  const auto byName = [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  };
  // The list box is created without LBS_SORT, so the order of adding is the order shown: the
  // parent, then folders, then files.
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  const auto add = [&](const std::string& text, LPARAM kind) {
    const LRESULT i = SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(i), kind);
  };
  if (b->folder != "/") add("[..]", kFolderItem);
  for (const std::string& f : folders) add("[" + f + "]", kFolderItem);
  for (const std::string& f : files) add(f, kFileItem);
}

// Resolving the path turns "/a/b" joined with ".." into "/a", which keeps the label short and lets
// Fill recognise the root. The name is cleared so that a folder just typed is not taken as the
// next choice.
void Enter(HWND dialog, Browse* b, const std::string& folder) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(folder, ec);
  b->folder = ec ? folder : canonical.string();
  SetDlgItemText(dialog, kName, "");
  Fill(dialog, b);
}

// The item's folder or file name (without the brackets of a folder).
std::string ItemName(HWND dialog, int index, bool* folder) {
  HWND list = GetDlgItem(dialog, kList);
  const LRESULT n = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return std::string();
  // One more character than the text, for the zero LB_GETTEXT writes; the resize below removes it
  // again.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  *folder = SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0) == kFolderItem;
  // "[src]" has 5 characters, so 3 are taken from index 1, giving "src"; the parent item gives
  // "..".
  return *folder ? text.substr(1, text.size() - 2) : text;
}

// An absolute name replaces the folder, and the root is special so that "/" and "etc" do not make
// "//etc".
std::string Join(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Handles OK and a double click on a file. It either moves to another folder, refuses and leaves
// the dialog open, or stores the path and ends the dialog.
void Accept(HWND dialog, Browse* b) {
  const FileDialogRequest& r = *b->request;
  std::string name = ToSlashes(GetDlgItemString(dialog, kName));
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  // With no name typed, OK opens the selected folder, if there is one, and otherwise does nothing.
  if (name.empty()) {
    bool folder;
    const int index = static_cast<int>(SendDlgItemMessage(dialog, kList, LB_GETCURSEL, 0, 0));
    const std::string item = index >= 0 ? ItemName(dialog, index, &folder) : std::string();
    if (index >= 0 && folder) Enter(dialog, b, Join(b->folder, item));
    return;
  }
  const std::string path = WithDefaultExtension(Join(b->folder, name), r.defaultExtension);
  std::error_code ec;
  // Tested without the default extension: typing "docs" opens the folder docs instead of choosing
  // "docs.txt".
  if (fs::is_directory(Join(b->folder, name), ec)) {
    Enter(dialog, b, Join(b->folder, name));
    return;
  }
  const std::string caption = r.title;
  const std::string shown = FileName(path);
  if ((r.flags & OFN_PATHMUSTEXIST) && !fs::is_directory(fs::path(path).parent_path(), ec)) {
    MessageBox(dialog, (shown + "\nPath does not exist.\nCheck the path and try again.").c_str(),
               caption.c_str(), MB_OK | MB_ICONWARNING);
    return;
  }
  const bool exists = fs::exists(path, ec);
  if (!r.save && (r.flags & OFN_FILEMUSTEXIST) && !exists) {
    MessageBox(dialog, (shown + "\nFile not found.\nCheck the file name and try again.").c_str(),
               caption.c_str(), MB_OK | MB_ICONWARNING);
    return;
  }
  // Any answer but Yes returns to the dialog with the name still in place.
  if (r.save && (r.flags & OFN_OVERWRITEPROMPT) && exists &&
      MessageBox(dialog, (shown + " already exists.\nDo you want to replace it?").c_str(), caption.c_str(),
                 MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  b->result = path;
  EndDialog(dialog, IDOK);
}

INT_PTR BrowseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* b = reinterpret_cast<Browse*>(lParam);
    // Kept for the later messages, which do not carry the Browse pointer.
    SetWindowLongPtr(dialog, DWLP_USER, lParam);
    for (const auto& f : b->request->filters)
      SendDlgItemMessage(dialog, kTypes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
    // The request counts filters from 1, the combo box from 0. The selection is made before Fill,
    // which reads it.
    SendDlgItemMessage(dialog, kTypes, CB_SETCURSEL, static_cast<WPARAM>(b->request->filterIndex - 1), 0);
    Fill(dialog, b);
    SetDlgItemText(dialog, kName, FileName(b->request->initialFile).c_str());
    return TRUE;
  }
  auto* b = reinterpret_cast<Browse*>(GetWindowLongPtr(dialog, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG find no pointer stored yet and are left to the
  // default handling.
  if (b == nullptr || message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  if (id == IDOK && code == BN_CLICKED) {
    Accept(dialog, b);
  } else if (id == IDCANCEL && code == BN_CLICKED) {
    EndDialog(dialog, IDCANCEL);
  } else if (id == kTypes && code == CBN_SELCHANGE) {
    Fill(dialog, b);
  } else if (id == kList && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
    bool folder;
    const int index = static_cast<int>(SendDlgItemMessage(dialog, kList, LB_GETCURSEL, 0, 0));
    const std::string name = ItemName(dialog, index, &folder);
    // A single click copies just a file's name to the edit; clicking a folder leaves what was
    // typed.
    if (code == LBN_SELCHANGE && !folder) SetDlgItemText(dialog, kName, name.c_str());
    // A folder is entered directly, while for a file Accept reads the name from the edit, not from
    // the list.
    if (code == LBN_DBLCLK && folder)
      Enter(dialog, b, Join(b->folder, name));
    else if (code == LBN_DBLCLK)
      Accept(dialog, b);
  } else {
    return FALSE;
  }
  return TRUE;
}

// Position and size are in dialog units, which the dialog's font turns into pixels.
DialogItemTemplate Item(const char* cls, int id, const char* text, DWORD style, int x, int y, int cx,
                        int cy) {
  DialogItemTemplate i;
  i.className = cls;
  i.id = id;
  i.text = text;
  i.style = WS_CHILD | WS_VISIBLE | style;
  i.x = x, i.y = y, i.cx = cx, i.cy = cy;
  return i;
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) { return Run(ofn, false); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return Run(ofn, true); }
DWORD CommDlgExtendedError() { return t_lastError; }

// Returns the former responder so that a caller can put it back afterwards.
FileDialogResponder SetFileDialogResponder(FileDialogResponder responder) {
  std::lock_guard<std::mutex> lock(TheSlot().lock);
  FileDialogResponder previous = std::move(TheSlot().responder);
  TheSlot().responder = std::move(responder);
  return previous;
}

std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) {
  Browse b;
  b.request = &request;
  std::error_code ec;
  // The starting folder is the one asked for, else that of an initial file given with a '/', else
  // the current one; "notes.txt" alone starts in the current folder.
  const std::string start = !request.initialDir.empty() ? request.initialDir
                            : request.initialFile.find('/') != std::string::npos
                                ? fs::path(request.initialFile).parent_path().string()
                                : fs::current_path(ec).string();
  // A starting folder that does not exist falls back to the current one.
  b.folder = fs::is_directory(start, ec) ? start : fs::current_path(ec).string();
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  t.caption = request.title;
  t.cx = 260, t.cy = 156;
  // The order of the items is the tab order, and a label's mnemonic goes to the control after it.
  // The rotation below turns list, name label, edit into name label, edit, list, so the label
  // stays just before its edit.
  t.items = {
      Item(WC_STATIC, -1, "Look in:", SS_LEFT, 7, 8, 40, 8),
      Item(WC_STATIC, kFolderLabel, "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 50, 8, 203, 8),
      Item(WC_LISTBOX, kList, "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 20, 246, 90),
      Item(WC_STATIC, -1, "File &name:", SS_LEFT, 7, 118, 50, 8),
      Item(WC_EDIT, kName, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 116, 140, 12),
      Item(WC_STATIC, -1, "Files of &type:", SS_LEFT, 7, 136, 50, 8),
      Item(WC_COMBOBOX, kTypes, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 60, 134, 140, 80),
      Item(WC_BUTTON, IDOK, request.save ? "&Save" : "&Open", BS_DEFPUSHBUTTON | WS_TABSTOP, 206, 115, 47,
           14),
      Item(WC_BUTTON, IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 206, 133, 47, 14),
  };
  // The name edit comes first in the tab order, as the place to type.
  std::rotate(t.items.begin() + 2, t.items.begin() + 3, t.items.begin() + 5);
  // The call returns only when the dialog has ended, so b and request outlive every use by
  // BrowseProc. Anything but IDOK, a failure to open included, counts as a cancel.
  if (DialogBoxIndirectParam(nullptr, &t, request.owner, BrowseProc, reinterpret_cast<LPARAM>(&b)) != IDOK)
    return std::nullopt;
  return b.result;
}

}  // namespace platform
