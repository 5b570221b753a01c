#pragma once
// The clip player's place on the desktop, made only when a user asks for it
// (`rvvplay --register-desktop`): an application entry that opens clips and "rvvp:" addresses,
// the "video/x-rvv" type for ".rvv" files, and the player as the default for both. Registering
// the browser library never does this.
#include <string>

namespace RvvPlay {

struct DesktopFiles {
  std::string entry;     // $DATA/applications/rvvplay.desktop
  std::string mimeType;  // $DATA/mime/packages/tarvox-rvv.xml
  std::string defaults;  // $CONFIG/mimeapps.list
};

// The files for the user running the program (XDG folders).
DesktopFiles UserDesktopFiles();

// Writes the entry (running playerPath with the clip), the type and the defaults; other
// associations already in the defaults file stay. False with the reason in *why.
bool RegisterDesktop(const std::string& playerPath, const DesktopFiles& files, std::string* why);

}  // namespace RvvPlay
