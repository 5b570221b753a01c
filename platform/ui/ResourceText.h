#pragma once
// The resources file: one text per deliverable that describes its resources as data. Blocks
// start with a keyword line and end with "end"; '#' starts a comment outside quotes; commas and
// '|' separate like blanks; texts are in double quotes with the escapes \n \t \" and \\.
//
//   strings
//     101 "&About..."
//   end
//   menu 129
//     popup "&File"
//       item 32771 "E&xit"
//     end
//     item 32776 "&Devices"
//     separator
//     item 16 "&About" grayed checked radio default
//   end
//   accelerators 3
//     40003 ctrl A          # a virtual key: a letter, a digit or a key name (F1, Delete...)
//     32772 F1
//     7 "q"                 # a character
//   end
//   dialog 136 0 0 203 79   # position and size in dialog units
//     caption "Login"
//     style WS_POPUP | WS_CAPTION | DS_MODALFRAME   # replaces the default style
//     exstyle WS_EX_TOOLWINDOW
//     font 8 "MS Shell Dlg"
//     menu 129
//     label -1 "E-Mail:" 7, 9, 52, 8
//     combo 2009 "" 64, 7, 132, 110 CBS_AUTOHSCROLL
//     edit 2010 "" 64, 33, 131, 12 ES_PASSWORD not WS_BORDER WS_EX_CLIENTEDGE
//     control 2000 "" "msctls_trackbar32" 7, 50, 100, 15 TBS_AUTOTICKS
//   end
//   bitmap 110 16 16 scale 2     # a picture; or: bitmap 110 file "start.bmp"
//     colors
//       . FFFFFF
//       x none
//     end
//     "................"
//   end
//   icon 128                     # one image per size
//     image 32 32  ...colors and rows as above...  end
//   end
//   cursor 200 4 4               # the hot spot, then its image block
//   data SHOTLABEL RARARERAZUZ file "label.bin"   # or: hex "00 FF"
//
// Control kinds and the styles they start with (WS_CHILD | WS_VISIBLE besides): label (SS_LEFT),
// label-center, label-right, icon (SS_ICON; the text names the icon), edit (WS_BORDER |
// WS_TABSTOP), button, default-button, checkbox (auto), radio (auto), group, combo (drop-down),
// combo-list (drop-down list), listbox (LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP), and
// control with a class name after the text. Style names after the size are added, those after
// "not" removed; WS_EX_ names go to the extended style.
//
// The build compiles each resources file: pictures and files become binary assets embedded in
// the program, and their blocks become "asset N" in the text it embeds ("bitmap 110 asset 0",
// "image asset 1", "data SHOTLABEL RARARERAZUZ asset 2").
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ResourceSet.h"

namespace platform {

struct ResourceInputs {
  // Reads a file named by a "file" clause; false when it cannot. Without it "file" is an error.
  std::function<bool(const std::string& path, std::vector<uint8_t>* bytes)> readFile;
  // The assets "asset N" names.
  std::vector<std::pair<const uint8_t*, size_t>> assets;
};

// A block that the build turns into an asset: lines firstLine to lastLine (counted from 0) are
// replaced by the line `head` followed by " asset N", indented as the first one.
struct AssetBlock {
  int firstLine = 0;
  int lastLine = 0;
  std::string head;
  std::vector<uint8_t> bytes;
};

// Reads a resources text into *out. False with a message naming the line on the first error.
// blocks, when given, receives the blocks that become assets.
bool ParseResourceText(std::string_view text, const ResourceInputs& inputs, ResourceSet* out,
                       std::vector<AssetBlock>* blocks, std::string* error);

// The text with the blocks replaced by their asset lines, assets numbered in block order from
// firstAsset.
std::string ReplaceAssetBlocks(std::string_view text, const std::vector<AssetBlock>& blocks,
                               int firstAsset = 0);

}  // namespace platform
