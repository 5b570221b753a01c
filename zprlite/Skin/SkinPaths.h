#pragma once
// Where the skin and the click sound lie (beside the program unless set otherwise, as a test or
// a second installation does), and the colour that skin buttons leave out when they draw. Used
// on the user-interface thread.
#include <string>

#include "platform/win32/Types.h"

namespace ZPRLite {

// The skin folder, ending in '/': "Skins/Default/" beside the program unless set.
std::string SkinFolder();
// The click sound: "btnclick.wav" beside the program unless set.
std::string ClickSoundPath();
// Empty texts go back to the places beside the program.
void SetSkinPaths(const std::string& folder, const std::string& clickSound);

// The control transparency colour of the skin's "Common"/"TransCtl" (black until a skin sets it).
platform::COLORREF ControlTransparencyColour();
void SetControlTransparencyColour(platform::COLORREF colour);

}  // namespace ZPRLite
