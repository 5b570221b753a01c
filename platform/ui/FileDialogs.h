#pragma once
// The open and save file dialogs, shaped as the platform's common dialogs. As with message
// boxes, a process-wide responder (the scripted user of tests installs one) answers instead of a
// person; without one the dialog is ours when a backend presents the windows, and is cancelled
// at once when nothing is presented.
//
// Rules reproduced:
// - lpstrFilter holds pairs of texts (a label, then patterns separated by ';'), each ended by a
//   zero, the list by another zero; nFilterIndex counts them from 1.
// - On OK lpstrFile gets the full path (with '/'), nFileOffset the start of the file name,
//   nFileExtension the start of its extension (0 for none), lpstrFileTitle the file name; a name
//   without an extension gets lpstrDefExt (a leading '.' in it is ignored). A path that does not
//   fit nMaxFile fails with FNERR_BUFFERTOOSMALL, its size in the buffer's first two bytes.
// - Our dialog refuses, with a message box, a missing file with OFN_FILEMUSTEXIST, a missing
//   folder with OFN_PATHMUSTEXIST, and asks before replacing a file with OFN_OVERWRITEPROMPT.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Types.h"

namespace platform {

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

// CommDlgExtendedError's answer after a failure.
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;

struct OPENFILENAME {
  DWORD lStructSize = sizeof(OPENFILENAME);
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  LPCSTR lpstrFilter = nullptr;
  char* lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;
  char* lpstrFile = nullptr;  // in: the file to start with (may be empty); out: the path chosen
  DWORD nMaxFile = 0;
  char* lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  LPCSTR lpstrInitialDir = nullptr;
  LPCSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  LPCSTR lpstrDefExt = nullptr;
  LPARAM lCustData = 0;
  void* lpfnHook = nullptr;
  LPCSTR lpTemplateName = nullptr;
};

// TRUE when the user chose a file (ofn filled as above); FALSE when cancelled (extended error
// 0) or on failure.
BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);
DWORD CommDlgExtendedError();

// One dialog as it was asked for.
struct FileDialogRequest {
  HWND owner = nullptr;
  bool save = false;
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;  // label, patterns
  int filterIndex = 1;
  std::string initialFile;
  std::string initialDir;
  std::string defaultExtension;
  DWORD flags = 0;
};

// The path chosen, or none for Cancel.
using FileDialogResponder = std::function<std::optional<std::string>(const FileDialogRequest&)>;
// Installs the process's responder (null removes it); the former one.
FileDialogResponder SetFileDialogResponder(FileDialogResponder responder);

// The dialog of ours, whatever backend and responder there are.
std::optional<std::string> ShowFileDialog(const FileDialogRequest& request);

}  // namespace platform
